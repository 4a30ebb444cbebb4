// KRAlert's sheet: window-modal on its window, one OK button, an optional help
// button that keeps the sheet up, and the end callback once.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QUrl>

#include <vector>

#include "KRAlert.h"
#include "KRHelpPage.h"
#include "KrBundleCore.h"
#include "KrTestSandbox.h"

namespace {

// Each test begins a sheet on the fixture's shown window, takes the returned object as a
// QMessageBox and clicks or types into it directly. The help opener set here stores each URL in
// `opened` instead of showing a page, so a Help click can be checked by its address. The end
// callback writes into a local of the test, so the sheet must not end after that test has
// returned.
class KRAlertSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    KRSetHelpOpener([this](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    window.resize(400, 300);
    window.show();
  }
  // The opener captures `this`; left in place, a later Help click would write into a destroyed
  // fixture.
  void TearDown() override { KRSetHelpOpener({}); }
  static QAbstractButton* button(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
      if (b->text() == text) return b;
    return nullptr;
  }
  QWidget window;
  std::vector<QUrl> opened;
};

}  // namespace

TEST_F(KRAlertSheet, TheSheetEndsOnlyThroughItsButtonAndReportsOnce) {
  std::vector<int> ends;
  // QPointer turns null when the box is destroyed, so its deletion can be checked at the end; a
  // raw pointer would dangle there.
  QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(KRAlert::beginSheetWithWindow(
      &window, "Scanner not found", "Check the network.", "DlgCropURL", kKRAlertStyleCritical,
      [&](int code) { ends.push_back(code); }));
  ASSERT_TRUE(box);
  // Begun, not run: the call came back with the sheet up on the window.
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->parentWidget(), &window);
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  EXPECT_EQ(box->text(), "Scanner not found");
  EXPECT_EQ(box->informativeText(), "Check the network.");
  EXPECT_EQ(box->icon(), QMessageBox::Critical);
  QStringList texts;
  for (QAbstractButton* b : box->buttons()) texts << b->text();
  // Sorted so that the comparison doesn't depend on the order in which buttons() lists them.
  texts.sort();
  EXPECT_EQ(texts, (QStringList{"Help", "OK"}));
  EXPECT_TRUE(ends.empty());

  ASSERT_NE(button(box, "Help"), nullptr);
  button(box, "Help")->click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].toString().endsWith("/crop-message.html"));
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(ends.empty());

  button(box, "OK")->click();
  EXPECT_EQ(ends, std::vector<int>{kKRAlertFirstButtonReturn});
  // A deleteLater() takes effect only when its DeferredDelete event is delivered. No event loop
  // runs here, so those events are sent by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(box);  // the alert went away with its end
  EXPECT_EQ(ends.size(), 1u);
}

TEST_F(KRAlertSheet, WithoutAHelpNameThereIsOnlyTheOkButtonAndEscapeEndsIt) {
  int ends = 0;
  auto* box = qobject_cast<QMessageBox*>(KRAlert::beginSheetWithWindow(
      &window, "T", "C", QString(), kKRAlertStyleInformational, [&](int code) {
        EXPECT_EQ(code, kKRAlertFirstButtonReturn);
        ++ends;
      }));
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->buttons().size(), 1);
  EXPECT_EQ(box->buttons()[0]->text(), "OK");
  EXPECT_EQ(box->icon(), QMessageBox::Information);
  // A QMessageBox with a single button treats it as the escape button, so the key ends the sheet
  // with the same code as a click on OK.
  QTest::keyClick(box, Qt::Key_Escape);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(opened.empty());
}
