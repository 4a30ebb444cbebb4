// The viewer program, run offscreen: each window it opens is written as a
// PNG of that window's size.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include "KrTestSandbox.h"

namespace {

// exitCode keeps -1 for a run that was killed, crashed or did not start, so it matches none of the
// codes 0, 1 and 2 that the tests expect.
struct ViewerRun {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs the viewer to its end with these arguments. KR_ROOT is set here, so the viewer uses this
// folder and does not make a temporary one of its own.
ViewerRun runViewer(const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("KR_ROOT"), QString::fromStdString(kr::test::freshDir("viewer-root").string()));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KRMV_VIEWER_BIN), args);
  ViewerRun r;
  // Also false when the program could not be started. After kill() the second wait collects the
  // ended process before the QProcess is destroyed.
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  // QProcess gives a meaningful exit code only after a normal exit, so a crash is reported as -1.
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

TEST(KRMVViewerTest, EachWindowIsWrittenAtItsOwnSize) {
  struct Case {
    QStringList args;
    const char* artifact;
  };
  const Case cases[] = {
      {{"--popover", "0"}, "viewer-popover-0"},
      {{"--popover", "1"}, "viewer-popover-1"},
      {{"--settings"}, "viewer-settings"},
  };
  QDir().mkpath(QStringLiteral(KR_TEST_ARTIFACTS_DIR));
  // Indexed by the popover mode, which the loop takes from the case's second argument.
  QSize popoverSize[2];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.artifact);
    const QString file = QStringLiteral(KR_TEST_ARTIFACTS_DIR "/") + QString::fromLatin1(c.artifact) + ".png";
    // A picture left by an earlier run would otherwise still load if this run wrote none.
    QFile::remove(file);
    const ViewerRun r = runViewer(QStringList(c.args) << "--screenshot" << file);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // "window 600x576" gives the captures 600 and 576.
    const auto m = QRegularExpression(QStringLiteral(R"(window (\d+)x(\d+))")).match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    const QSize reported(m.captured(1).toInt(), m.captured(2).toInt());
    QImage image;
    ASSERT_TRUE(image.load(file, "PNG"));
    // The viewer prints the widget's size and saves what grab() returns, so the two agree as long
    // as the display scale is 1.
    EXPECT_EQ(image.size(), reported);
    EXPECT_GT(reported.width(), 100);
    EXPECT_GT(reported.height(), 50);
    if (c.args[0] == "--popover") popoverSize[c.args[1].toInt()] = reported;
  }
  // The two modes show different views.
  EXPECT_NE(popoverSize[0], popoverSize[1]);
}

TEST(KRMVViewerTest, OpensTheGeneralPaneWithItsAdvancedSettings) {
  const QString file = QStringLiteral(KR_TEST_ARTIFACTS_DIR "/viewer-settings-general-advanced.png");
  QDir().mkpath(QStringLiteral(KR_TEST_ARTIFACTS_DIR));
  // The viewer clicks the toolbar item before the disclosure button, so the button it looks for is
  // the one on the pane just shown.
  const ViewerRun r = runViewer({"--settings", "--pane", "0", "--advanced", "--screenshot", file});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The toolbar (56) above the expanded General pane (520).
  EXPECT_TRUE(r.out.contains(QStringLiteral("window 600x576"))) << r.out.toStdString();
  // No --screenshot is needed to make this run end: the viewer returns 1 for an unknown pane
  // before it enters its event loop.
  const ViewerRun bad = runViewer({"--settings", "--pane", "9"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_TRUE(bad.err.contains(QStringLiteral("no pane 9"))) << bad.err.toStdString();
}

TEST(KRMVViewerTest, OpensTheDocumentAndInformationPanesAtTheirHeights) {
  // The toolbar (56) above each pane: documents and receipts 360, cards and
  // photographs 300, information 330.
  struct Case {
    QStringList args;
    const char* size;
    const char* artifact;
  };
  const Case cases[] = {
      {{"--pane", "1"}, "600x416", "viewer-settings-documents"},
      {{"--pane", "2"}, "600x356", "viewer-settings-business-cards"},
      {{"--pane", "3"}, "600x416", "viewer-settings-receipts"},
      {{"--pane", "4"}, "600x356", "viewer-settings-photographs"},
      {{"--pane", "5", "--scanner"}, "600x386", "viewer-settings-information"},
  };
  QDir().mkpath(QStringLiteral(KR_TEST_ARTIFACTS_DIR));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.artifact);
    const QString file = QStringLiteral(KR_TEST_ARTIFACTS_DIR "/") + QString::fromLatin1(c.artifact) + ".png";
    QFile::remove(file);
    // For the last case this gives --settings --pane 5 --scanner --screenshot and the file.
    const ViewerRun r = runViewer(QStringList{"--settings"} << c.args << "--screenshot" << file);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The documents pane, for example, must report 56 + 360 = 416 as its height.
    EXPECT_TRUE(r.out.contains(QStringLiteral("window ") + QString::fromLatin1(c.size))) << r.out.toStdString();
    EXPECT_FALSE(QImage(file).isNull());
  }
}

TEST(KRMVViewerTest, OpensTheWiFiPaneOnAStandInNetwork) {
  // The toolbar (56) above the Wi-Fi pane (195). The scanner on USB is not
  // enabled, so the pane offers to enable it on the computer's network, by name.
  const char* const networks[] = {"Home", "Office Guest Network"};
  QImage shots[2];
  QDir().mkpath(QStringLiteral(KR_TEST_ARTIFACTS_DIR));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(networks[i]);
    const QString file = QStringLiteral(KR_TEST_ARTIFACTS_DIR "/viewer-settings-wifi-%1.png").arg(i);
    QFile::remove(file);
    // With --wifi-network the viewer waits 1200 ms before the picture, not 600, so that the pane's
    // delayed network poll and request are over.
    const ViewerRun r = runViewer(
        {"--settings", "--pane", "6", "--scanner", "--wifi-network", networks[i], "--screenshot", file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("window 600x251"))) << r.out.toStdString();
    // Both pictures must load, since two null images would say nothing about the name.
    ASSERT_TRUE(shots[i].load(file, "PNG"));
  }
  // The network's name reached the pane: the two pictures differ.
  EXPECT_NE(shots[0], shots[1]);
}

TEST(KRMVViewerTest, RefusesAmbiguousOrMissingChoices) {
  // No option and both options fail the same test, which wants exactly one of the two; mode 2
  // fails the range check. The viewer returns 2 before it loads the plug-in.
  for (const QStringList& args : {QStringList{}, QStringList{"--popover", "2"}, QStringList{"--popover", "0", "--settings"}}) {
    EXPECT_EQ(runViewer(args).exitCode, 2) << args.join(' ').toStdString();
  }
}

}  // namespace
