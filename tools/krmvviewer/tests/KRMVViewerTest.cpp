// The viewer program, run offscreen: each window it opens is written as a
// PNG of that window's size.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include "KrTestSandbox.h"

namespace {

struct ViewerRun {
  int exitCode = -1;
  QString out;
  QString err;
};

ViewerRun runViewer(const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("KR_ROOT"), QString::fromStdString(kr::test::freshDir("viewer-root").string()));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KRMV_VIEWER_BIN), args);
  ViewerRun r;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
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
  QSize popoverSize[2];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.artifact);
    const QString file = QStringLiteral(KR_TEST_ARTIFACTS_DIR "/") + QString::fromLatin1(c.artifact) + ".png";
    QFile::remove(file);
    const ViewerRun r = runViewer(QStringList(c.args) << "--screenshot" << file);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto m = QRegularExpression(QStringLiteral(R"(window (\d+)x(\d+))")).match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    const QSize reported(m.captured(1).toInt(), m.captured(2).toInt());
    QImage image;
    ASSERT_TRUE(image.load(file, "PNG"));
    EXPECT_EQ(image.size(), reported);
    EXPECT_GT(reported.width(), 100);
    EXPECT_GT(reported.height(), 50);
    if (c.args[0] == "--popover") popoverSize[c.args[1].toInt()] = reported;
  }
  // The two modes show different views.
  EXPECT_NE(popoverSize[0], popoverSize[1]);
}

TEST(KRMVViewerTest, RefusesAmbiguousOrMissingChoices) {
  for (const QStringList& args : {QStringList{}, QStringList{"--popover", "2"}, QStringList{"--popover", "0", "--settings"}}) {
    EXPECT_EQ(runViewer(args).exitCode, 2) << args.join(' ').toStdString();
  }
}

}  // namespace
