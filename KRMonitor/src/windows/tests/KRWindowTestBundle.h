// A copy of the staged manager bundle for the window tests that need a
// bundle lacking a text or the pictures: its Info.plist, its string table
// without the keys given, and (when asked) its Pictures folder, in a fresh
// folder of the sandbox. Header only; the test links kr_plist_qt.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <filesystem>
#include <string>

#include "KrPlistQt.h"
#include "KrTestSandbox.h"

namespace kr::test {

inline std::string copyManagerBundle(const QStringList& droppedKeys, bool withPictures) {
  const QString from = QString::fromStdString(managerApp().string());
  const QString to = QString::fromStdString((freshDir("bundle") / "Manager.app").string());
  EXPECT_TRUE(QDir().mkpath(to + "/Contents/Resources/en.lproj"));
  EXPECT_TRUE(QFile::copy(from + "/Contents/Info.plist", to + "/Contents/Info.plist"));
  QVariantMap table;
  EXPECT_EQ(kr::plist::readPlistDictionary(from + "/Contents/Resources/en.lproj/Localizable.strings", &table),
            kr::plist::PlistStatus::Ok);
  for (const QString& key : droppedKeys) EXPECT_EQ(table.remove(key), 1) << key.toStdString();
  EXPECT_EQ(kr::plist::writePlistFile(to + "/Contents/Resources/en.lproj/Localizable.strings", table,
                                      kr::plist::PlistFormat::Xml),
            kr::plist::PlistStatus::Ok);
  if (withPictures) {
    const QDir pictures(from + "/Contents/Resources/Pictures");
    EXPECT_TRUE(QDir().mkpath(to + "/Contents/Resources/Pictures"));
    for (const QString& name : pictures.entryList(QDir::Files))
      EXPECT_TRUE(QFile::copy(pictures.filePath(name), to + "/Contents/Resources/Pictures/" + name));
  }
  return to.toStdString();
}

}  // namespace kr::test
