// The manager's string table: look-up, and an entry for every key the code uses.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include "KRLocalizedString.h"
#include "KrBundleCore.h"
#include "KrTestSandbox.h"

TEST(KRLocalizedString, ShippedTextsAndTheKeyForAMissingOne) {
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  EXPECT_EQ(KRLocalizedString("SheetWindowYesText"), "Yes");
  EXPECT_EQ(KRLocalizedString("SheetWindowNoText"), "No");
  EXPECT_EQ(KRLocalizedString("NoSuchKeyAnywhere"), "NoSuchKeyAnywhere");
  EXPECT_EQ(KRLocalizedStringIfPresent("NoSuchKeyAnywhere"), std::nullopt);
  EXPECT_EQ(KRLocalizedString("SheetWindowYesText", "NoSuchTable"), "SheetWindowYesText");
}

// Every literal key passed to KRLocalizedString or KRLocalizedStringIfPresent
// in the manager's sources (tests left out) has a text in the shipped table.
TEST(KRLocalizedString, EveryKeyTheCodeUsesHasAnEntry) {
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  const QRegularExpression call(
      QStringLiteral(R"re(KRLocalizedString(?:IfPresent)?\(\s*(?:QStringLiteral\()?"([^"]+)"\)?\s*(?:,\s*(?:QStringLiteral\()?"([^"]+)")?)re"));
  QDirIterator it(QStringLiteral(KR_TEST_MONITOR_SOURCE_DIR), {"*.cpp", "*.h"}, QDir::Files,
                  QDirIterator::Subdirectories);
  int keys = 0;
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.contains(QStringLiteral("/tests/"))) continue;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString text = QString::fromUtf8(f.readAll());
    for (auto m = call.globalMatch(text); m.hasNext();) {
      const auto match = m.next();
      const QString key = match.captured(1);
      const QString table = match.captured(2).isEmpty() ? QStringLiteral("Localizable") : match.captured(2);
      ++keys;
      EXPECT_TRUE(KRLocalizedStringIfPresent(key, table).has_value())
          << key.toStdString() << " (" << table.toStdString() << ") used in " << path.toStdString();
    }
  }
  EXPECT_GE(keys, 6);  // the scan found the alert helpers' keys
}
