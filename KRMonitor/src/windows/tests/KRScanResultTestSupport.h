// What the scan-result file and quick-launch tests share: reading a property
// list file, and the expected file written as a property list body and parsed
// by the same reader, so that types (string, integer, true/false) are
// compared as well as values. Header only; the test links kr_plist_qt.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QVariantMap>

#include "KrPlistQt.h"
#include "KrTestSandbox.h"

namespace kr::test {

inline QVariantMap readPlistDictionaryFile(const QString& path) {
  QVariantMap dict;
  EXPECT_EQ(kr::plist::readPlistDictionary(path, &dict), kr::plist::PlistStatus::Ok) << path.toStdString();
  return dict;
}

// `body` is the XML of the top dictionary ("<dict>...</dict>").
inline QVariantMap expectedPlistDictionary(const QString& body) {
  const QString path = QString::fromStdString((freshDir("expected") / "expected.plist").string());
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n").toUtf8());
  f.close();
  return readPlistDictionaryFile(path);
}

}  // namespace kr::test
