// main() of every test program: a private sandbox root for the process, and
// with KR_TEST_WITH_QT a QCoreApplication, with KR_TEST_WITH_WIDGETS an
// offscreen QApplication for the whole run.
#include <gtest/gtest.h>

#include "KrTestSandbox.h"

#if defined(KR_TEST_WITH_WIDGETS)
#include <QApplication>
#elif defined(KR_TEST_WITH_QT)
#include <QCoreApplication>
#endif

int main(int argc, char** argv) {
  kr::test::setUpSandbox();
  ::testing::InitGoogleTest(&argc, argv);
#if defined(KR_TEST_WITH_WIDGETS)
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
#elif defined(KR_TEST_WITH_QT)
  QCoreApplication app(argc, argv);
#endif
  int rc = RUN_ALL_TESTS();
  kr::test::tearDownSandbox();
  return rc;
}
