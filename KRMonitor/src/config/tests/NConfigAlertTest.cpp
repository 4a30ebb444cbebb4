// A Preferences folder that cannot be read and written: the open fails with
// 0xC0000003 after the alert (offscreen, answered from a timer) and asks the
// application to end, with the hub's error-exit flag set first. The offscreen
// QApplication comes from kr_alert_test_app.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <vector>

#include "KRConfigHooks.h"
#include "KRUIControllerBase.h"
#include "KrBundleCore.h"
#include "KrFolders.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace {

namespace fs = std::filesystem;

struct Seen {
  QString title, message;
  QStringList buttons;
  int windowType = -1;
};

// Presses "OK" on every modal message box that shows up, recording it.
class Answerer {
 public:
  Answerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      Seen s{box->text(), box->informativeText(), {}, g_pUIController->getScanIntValueWithType(11)};
      QAbstractButton* ok = nullptr;
      for (QAbstractButton* b : box->buttons()) {
        s.buttons << b->text();
        if (b->text() == "OK") ok = b;
      }
      seen.push_back(s);
      if (ok)
        ok->click();
      else
        box->done(0);
    });
    timer_.start(20);
  }
  std::vector<Seen> seen;

 private:
  QTimer timer_;
};

class NConfigPreferencesFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    hub.construct();
    hub.setWindowTypeWhenWindowOpen(5);
    KRConfigSetTerminateHook([this](bool releaseEngine) {
      ends.push_back(releaseEngine);
      flagWhenEnding.push_back(hub.m_bAppExitError);
    });
    folder = kr::folders::path(kr::folders::Folder::UserPreferences);
  }
  void TearDown() override {
    KRConfigSetTerminateHook({});
    std::error_code ec;
    fs::remove(folder, ec);
    NConfigMethods::CloseConfig();
  }
  // A file where the folder should be: no user, root included, can use it.
  void makeUnusable() {
    std::error_code ec;
    fs::remove_all(folder, ec);
    kr::test::writeFile(folder, "not a folder");
  }

  KRUIControllerBase hub;
  std::string folder;
  std::vector<bool> ends;
  std::vector<bool> flagWhenEnding;
};

}  // namespace

TEST_F(NConfigPreferencesFolder, AnUnusableFolderFailsTheOpenAfterTheAlertAndEndsTheApplication) {
  EXPECT_TRUE(NConfigMethods::IsPreferenceFolderAccessible());
  makeUnusable();
  EXPECT_FALSE(NConfigMethods::IsPreferenceFolderAccessible());
  Answerer answer;
  EXPECT_EQ(NConfigMethods::OpenConfig(16), kKRConfigPrefsFolder);
  ASSERT_EQ(answer.seen.size(), 1u);
  EXPECT_EQ(answer.seen[0].title, "Korrivan Manager");
  EXPECT_TRUE(answer.seen[0].message.contains("0xC0000003")) << answer.seen[0].message.toStdString();
  EXPECT_EQ(answer.seen[0].buttons.size(), 2);  // "OK" and the help button
  EXPECT_EQ(answer.seen[0].windowType, 20);
  EXPECT_EQ(hub.getScanIntValueWithType(11), 5);
  EXPECT_EQ(ends, std::vector<bool>{false});
  EXPECT_EQ(flagWhenEnding, std::vector<bool>{true});
  EXPECT_EQ(gPropertyList, nullptr);
}

TEST_F(NConfigPreferencesFolder, TheSavingOfTheApplicationAndTheCropReportShowTheSameAlert) {
  makeUnusable();
  Answerer answer;
  EXPECT_EQ(NConfigMethods::SaveApplicationID(), kKRConfigPrefsFolder);
  EXPECT_EQ(NConfigMethods::SetCropReport(1), 0);
  ASSERT_EQ(answer.seen.size(), 2u);
  EXPECT_EQ(answer.seen[1].title, "Korrivan Manager");
  EXPECT_EQ(ends, (std::vector<bool>{true, false}));  // the first also releases the OCR engine
  EXPECT_TRUE(hub.m_bAppExitError);
}

TEST_F(NConfigPreferencesFolder, AMissingFolderIsMadeAndUsable) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  EXPECT_TRUE(NConfigMethods::IsPreferenceFolderAccessible());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(ends.empty());
}
