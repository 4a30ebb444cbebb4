// The plug-in's alerts, seen through a presenter that records each request.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QRegularExpression>

#include "KRMVMessage.h"
#include "KRMVTestBundles.h"

using namespace krmv::test;

namespace {

class KRMVMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KRMVMessage::setAlertPresenter([this](const KRMVAlertRequest& r) {
      shown.push_back(r);
      if (r.kind == KRMVAlertRequest::Kind::Sheet && r.didEnd) r.didEnd(answer);
      return answer;
    });
  }
  void TearDown() override { KRMVMessage::setAlertPresenter({}); }

  void useStrings(const QVariantMap& extra) {
    strings_ = {{"IDS_ALERT_MSG_TITLE", "Title"},   {"IDS_BUTTON_MSG_OK", "OK!"},
                {"IDS_BUTTON_MSG_CANCEL", "Cancel!"}, {"IDS_BUTTON_MSG_YES", "Yes!"},
                {"IDS_BUTTON_MSG_NO", "No!"},        {"IDS_MSG_ERR_0006", "no text"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) strings_.insert(it.key(), it.value());
    usePluginBundle(&strings_);
  }

  std::vector<KRMVAlertRequest> shown;
  int answer = kKRMVAlertDefaultReturn;
  QVariantMap strings_;
};

TEST(KRMVFormat, TableTextsTakeTheirArgumentsSafely) {
  struct Case {
    const char* format;
    QVariantList args;
    const char* out;
  } cases[] = {
      {"%d %@ scanned", {3, "pages"}, "3 pages scanned"},
      {"Undefined Err:%04d", {7}, "Undefined Err:0007"},
      {"%s|%5s|%-5s|%.2s", {"a", "b", "c", "xyz"}, "a|    b|c    |xy"},
      {"%x %X %u %ld %lld", {255, 255, 7, 8, 9}, "ff FF 7 8 9"},
      {"%.1f%%", {12.34}, "12.3%"},
      {"%2$@ before %1$@", {"one", "two"}, "two before one"},
      {"%d and %d", {1}, "1 and %d"},      // no argument left: kept as written
      {"%n %*d %", {1, 2}, "%n %*d %"},    // unknown conversions are not run
      {"100%% sure", {}, "100% sure"},
  };
  for (const Case& c : cases) EXPECT_EQ(krmv::formatMessage(c.format, c.args), c.out) << c.format;
}

TEST_F(KRMVMessageTest, ErrorMessagesByNumber) {
  useStrings({{"IDS_MSG_ERR_0002", "Folder %@ is not writable."}, {"IDS_MSG_ERR_0010", ""}});
  struct Case {
    int number;
    QVariantList args;
    const char* text;
  } cases[] = {
      {2, {"/x"}, "Folder /x is not writable."},
      {7, {}, "IDS_MSG_ERR_0007"},  // the table lacks the key: the key itself
      {10, {}, "Undefined Err:0010"},  // an empty text
      {0, {}, "Undefined Err:0000"},
      {101, {}, "Undefined Err:0101"},
      {-3, {}, "Undefined Err:-003"},
  };
  for (const Case& c : cases) {
    shown.clear();
    EXPECT_EQ(KRMVMessage::ShowErrorMessage(c.number, c.args), kKRMVAlertDefaultReturn);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, KRMVAlertRequest::Kind::Modal);
    EXPECT_EQ(shown[0].title, "Title");
    EXPECT_EQ(shown[0].informativeText, c.text) << c.number;
    EXPECT_TRUE(shown[0].defaultButton.isEmpty());  // the system's default button
    EXPECT_TRUE(shown[0].alternateButton.isEmpty());
  }
  // Without the plug-in's bundle.
  krmv::setPluginBundlePath(QString());
  EXPECT_EQ(KRMVMessage::errorMessageText(2), "No Resource");
  EXPECT_EQ(KRMVMessage::errorMessageText(200), "Undefined Err:0200");
}

TEST_F(KRMVMessageTest, InformationMessagesAndTheirButtons) {
  useStrings({{"IDS_Q", "Reset %d?"}, {"IDS_EMPTY", ""}});
  struct Case {
    int def, alt;
    const char* defTitle;
    const char* altTitle;
  } cases[] = {{0, 0, "OK!", "OK!"},     {1, 1, "Cancel!", "Cancel!"}, {2, 3, "Yes!", "No!"},
               {3, 2, "No!", "Yes!"},    {9, 9, "OK!", "Cancel!"},     {-1, 4, "OK!", "Cancel!"}};
  for (const Case& c : cases) {
    shown.clear();
    answer = kKRMVAlertAlternateReturn;
    EXPECT_EQ(KRMVMessage::ShowInfoMessage("IDS_Q", c.def, c.alt, "Later", {5}), kKRMVAlertAlternateReturn);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].informativeText, "Reset 5?");
    EXPECT_EQ(shown[0].defaultButton, c.defTitle) << c.def;
    EXPECT_EQ(shown[0].alternateButton, c.altTitle) << c.alt;
    EXPECT_EQ(shown[0].otherButton, "Later");
  }
  // No key, or a key without text: error message 6 instead.
  for (const QString& key : {QString(), QStringLiteral("IDS_EMPTY")}) {
    shown.clear();
    answer = kKRMVAlertDefaultReturn;
    EXPECT_EQ(KRMVMessage::ShowInfoMessage(key, 2, 3, QString()), kKRMVAlertDefaultReturn);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].informativeText, "no text");
  }
}

TEST_F(KRMVMessageTest, SheetMessages) {
  useStrings({{"IDS_MSG_CONFIRM_RESET_ROLLER", "Reset?"}});
  int ended = 99;
  answer = kKRMVAlertAlternateReturn;
  EXPECT_EQ(KRMVMessage::ShowCMInfoMessageAlertSheet(nullptr, [&](int r) { ended = r; },
                                                     "IDS_MSG_CONFIRM_RESET_ROLLER", 2, 3, "ignored"),
            0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, KRMVAlertRequest::Kind::Sheet);
  EXPECT_EQ(shown[0].defaultButton, "Yes!");
  EXPECT_EQ(shown[0].alternateButton, "No!");
  EXPECT_TRUE(shown[0].otherButton.isEmpty());  // no third button on a sheet
  EXPECT_EQ(ended, kKRMVAlertAlternateReturn);

  shown.clear();
  EXPECT_EQ(KRMVMessage::ShowCMInfoMessageAlertSheet(nullptr, nullptr, "IDS_MISSING_TEXT_KEY_IS_ITS_TEXT", 0, 0, {}), 0);
  shown.clear();
  useStrings({{"IDS_EMPTY", ""}});
  EXPECT_EQ(KRMVMessage::ShowCMInfoMessageAlertSheet(nullptr, nullptr, "IDS_EMPTY", 0, 0, {}), -50);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, KRMVAlertRequest::Kind::Modal);
  EXPECT_EQ(shown[0].informativeText, "no text");
}

TEST(KRMVMessageNoWindowSystem, NothingCountsAsConfirmed) {
  // A test program has no QApplication: the default presenter answers at once.
  KRMVMessage::setAlertPresenter({});
  EXPECT_EQ(KRMVMessage::ShowInfoMessage("IDS_Q", 2, 3, QString()), kKRMVAlertAlternateReturn);
}

// Every literal key the plug-in's sources look up (localizedString, or a
// localized() wrapper of it) has an English text, and so
// have the keys formed from numbers and button ids.
TEST(KRMVStrings, EveryKeyThePlugInUsesHasAnEntry) {
  usePluginBundle(nullptr);
  const kr::bundle::KrBundle* b = krmv::pluginBundle();
  ASSERT_NE(b, nullptr);
  QStringList keys = {"IDS_ALERT_MSG_TITLE", "IDS_MSG_ERR_0002", "IDS_MSG_ERR_0006", "IDS_MSG_ERR_0007",
                      "IDS_MSG_ERR_0010",    "HELP_LINK",        "IDS_RESOURCE_LANG_ID"};
  for (int id = 0; id < 4; ++id) keys << KRMVMessage::defaultButtonKey(id) << KRMVMessage::alternateButtonKey(id);
  const QRegularExpression call(
      QStringLiteral(R"re(\blocalized(?:String)?\(\s*(?:QStringLiteral\()?"([^"]+)")re"));
  QDirIterator it(QStringLiteral(KR_PLUGIN_SOURCE_DIR), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.contains(QStringLiteral("/tests/"))) continue;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    for (auto m = call.globalMatch(QString::fromUtf8(f.readAll())); m.hasNext();) {
      const QString key = m.next().captured(1);
      if (!key.contains(u'%')) keys << key;  // formed keys are listed above
    }
  }
  for (const QString& k : keys)
    EXPECT_TRUE(b->localizedString(k.toStdString()).has_value()) << k.toStdString();
}

}  // namespace
