// main() of every test program: a private sandbox root for the process.
#include <gtest/gtest.h>

#include "KrTestSandbox.h"

#ifdef KR_TEST_WITH_QT
#include <QCoreApplication>
#endif

int main(int argc, char** argv) {
  kr::test::setUpSandbox();
  ::testing::InitGoogleTest(&argc, argv);
#ifdef KR_TEST_WITH_QT
  QCoreApplication app(argc, argv);
#endif
  int rc = RUN_ALL_TESTS();
  kr::test::tearDownSandbox();
  return rc;
}
