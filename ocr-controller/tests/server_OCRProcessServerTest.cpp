// OCRProcessServer with fake client processes: the choice of client, in-order
// delivery, relaunch and give-up, the end events, wait mode, the requester's
// death and the manager's result folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KrOCRArchives.h"
#include "KrTestProcess.h"
#include "server_ServerFixture.h"

namespace kr::ocrserver::test {
namespace {

using OCRProcessServerTest = OCRServerFixture;
using ::testing::ElementsAre;

std::string opap(int32_t fileIndex) { return "event opap FILEINDEX=" + std::to_string(fileIndex) + " PAGEINDEX=0"; }

TEST_F(OCRProcessServerTest, JobGoesToTheReadyClientWhoseLastJobWasSentEarlier) {
  stageClient("hold=1 hold=2 hold=3");
  startServer(2);
  ASSERT_EQ(server->tasks().size(), 2u);
  for (int32_t i = 1; i <= 3; ++i) addPage(i);
  ASSERT_TRUE(spinUntil([&] { return recorded("event opap").size() == 3; }));
  const pid_t first = recordedBy(opap(1));
  const pid_t second = recordedBy(opap(2));
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  // Both clients hold one job when the third comes: it goes to the one that was sent its job earlier.
  EXPECT_NE(first, second);
  EXPECT_EQ(recordedBy(opap(3)), first);
  EXPECT_EQ(kr::test::ocrFakeClientStarts(paths.clientExecutable), 2);  // no extra client beyond the maximum

  end(1);
  ASSERT_TRUE(spinUntil([&] { return delivered.size() == 3 && removeRequests > 0; }));
  EXPECT_THAT(deliveredIndexes(), ElementsAre(1, 2, 3));
}

TEST_F(OCRProcessServerTest, ResultsAreDeliveredInArrivalOrder) {
  stageClient("hold=1");
  startServer(2);
  for (int32_t i = 1; i <= 3; ++i) addPage(i, i == 2 ? 1 : 0);
  // Jobs 2 and 3 come back while 1 is held: both wait, returned but not delivered.
  ASSERT_TRUE(spinUntil([&] {
    return server->checkPageStatusForFileIndex(2, 0) == kPageStatusReturned &&
           server->checkPageStatusForFileIndex(3, 0) == kPageStatusReturned;
  }));
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(server->checkPageStatusForFileIndex(1, 0), kPageStatusAtClient);
  const OCRPDFPageObject waiting = OCRPDFPageObject::initWithData(server->getPageDataForFileIndex(3, 0));
  EXPECT_EQ(fakeBoxChar(waiting.dataOCRResult()), expectedBoxChar(3));

  ASSERT_TRUE(kr::test::releaseOCRFakeClientHolds(paths.clientExecutable));
  ASSERT_TRUE(spinUntil([&] { return delivered.size() == 3; }));
  EXPECT_THAT(deliveredIndexes(), ElementsAre(1, 2, 3));
  for (size_t i = 0; i < delivered.size(); ++i) {
    const OCRPDFPageObject& job = delivered[i];
    SCOPED_TRACE(job.nFileIndex());
    EXPECT_EQ(fakeBoxChar(job.dataOCRResult()), expectedBoxChar(job.nFileIndex()));
    EXPECT_EQ(job.nSearchableErr(), 0);
    EXPECT_EQ(archivedInt32(deliveredKeys[i], kArchMaxProcessNum), 2);  // the server's maximum, stamped on arrival
    EXPECT_EQ(server->checkPageStatusForFileIndex(job.nFileIndex(), 0), kPageStatusDelivered);
  }
  QStringList markers;
  ASSERT_EQ(decodeMarkerResult(delivered[1].dataOCRMarkerResult(), &markers), 0);
  EXPECT_EQ(markers, QStringList{"M2"});
  EXPECT_TRUE(delivered[0].dataOCRMarkerResult().isEmpty());
  // Each job once: nothing more arrives.
  spinUntil([] { return false; }, 300ms);
  EXPECT_EQ(delivered.size(), 3u);
}

TEST_F(OCRProcessServerTest, AJobTwiceFirstInProgressOfAnEndedClientIsGivenUp) {
  // Each crashing client first reads all three jobs, so that its record shows every job the server resent.
  stageClient("wait-release crash-on=1 crash-times=2 crash-queued=3");
  startServer(1);
  for (int32_t i = 1; i <= 3; ++i) addPage(i);
  ASSERT_TRUE(spinUntil([&] { return recorded("event opap").size() == 3; }));
  ASSERT_TRUE(kr::test::releaseOCRFakeClientHolds(paths.clientExecutable));

  ASSERT_TRUE(spinUntil([&] { return delivered.size() == 3; }));
  EXPECT_THAT(deliveredIndexes(), ElementsAre(1, 2, 3));
  EXPECT_EQ(delivered[0].nSearchableErr(), kPageErrClientEnded);
  EXPECT_TRUE(delivered[0].dataOCRResult().isEmpty());
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(delivered[i].nSearchableErr(), 0);
    EXPECT_EQ(fakeBoxChar(delivered[i].dataOCRResult()), expectedBoxChar(delivered[i].nFileIndex()));
  }
  // Two relaunches; each got the jobs in progress again, the given-up job only after the first crash.
  EXPECT_EQ(kr::test::ocrFakeClientStarts(paths.clientExecutable), 3);
  EXPECT_EQ(recorded(opap(1)).size(), 2u);
  EXPECT_EQ(recorded(opap(2)).size(), 3u);
  EXPECT_EQ(recorded(opap(3)).size(), 3u);
  EXPECT_EQ(recorded("crash").size(), 2u);
  // The server goes on: a later job is served by the relaunched client.
  addPage(4);
  ASSERT_TRUE(spinUntil([&] { return delivered.size() == 4; }));
  EXPECT_EQ(delivered[3].nSearchableErr(), 0);
}

// Waits, without handling this process's events, until `recordedEnough` and
// the task's client process has ended: whatever it sent stays unread here.
bool endedUnread(const std::function<bool()>& recordedEnough, const OCRProcessServer::TaskPtr& task) {
  return kr::test::waitUntil(recordedEnough, 20s) && kr::test::waitUntil([&] { return !task->isProcessRunning(); }, 20s);
}

// The watch's passes are made by the test itself (no watch runs), between
// which the client's results are or are not yet taken from the queue.
TEST_F(OCRProcessServerTest, AFinishingClientThatQuitIsNotRelaunchedForResultsOnTheirWay) {
  stageClient("wait-release");
  makeServer(1);
  ASSERT_TRUE(server->launchTaskProcess());
  for (int32_t i = 1; i <= 3; ++i) addPage(i);
  end(1);
  const auto task = server->tasks().front();
  ASSERT_TRUE(endedUnread([&] { return recorded("exit").size() == 1; }, task));
  EXPECT_EQ(recorded("return").size(), 3u);
  EXPECT_TRUE(delivered.empty());

  server->taskEnded();  // its three results still wait here unread
  EXPECT_EQ(kr::test::ocrFakeClientStarts(paths.clientExecutable), 1);
  ASSERT_TRUE(spinUntil([&] { return delivered.size() == 3; }));
  server->taskEnded();
  EXPECT_EQ(kr::test::ocrFakeClientStarts(paths.clientExecutable), 1);
  EXPECT_EQ(task->state(), OCRProcessTask::kStateGone);
  EXPECT_THAT(deliveredIndexes(), ElementsAre(1, 2, 3));
  for (const OCRPDFPageObject& job : delivered) {
    SCOPED_TRACE(job.nFileIndex());
    EXPECT_EQ(job.nSearchableErr(), 0);
    EXPECT_EQ(fakeBoxChar(job.dataOCRResult()), expectedBoxChar(job.nFileIndex()));
    EXPECT_EQ(recorded(opap(job.nFileIndex())).size(), 1u);  // sent once
  }
}

TEST_F(OCRProcessServerTest, AFinishingClientThatCrashedIsRelaunchedOnTheNextPassAndTwiceGivesTheJobUp) {
  stageClient("wait-release crash-on=2 crash-times=2");
  makeServer(1);
  ASSERT_TRUE(server->launchTaskProcess());
  for (int32_t i = 1; i <= 3; ++i) addPage(i);
  end(1);
  const auto task = server->tasks().front();
  ASSERT_TRUE(endedUnread([&] { return recorded("crash").size() == 1; }, task));
  server->taskEnded();
  EXPECT_EQ(kr::test::ocrFakeClientStarts(paths.clientExecutable), 1);
  ASSERT_TRUE(spinUntil([&] { return delivered.size() == 1; }));
  server->taskEnded();  // job 2 is still missing: relaunched with jobs 2 and 3
  EXPECT_EQ(kr::test::ocrFakeClientStarts(paths.clientExecutable), 2);

  ASSERT_TRUE(endedUnread([&] { return recorded("crash").size() == 2; }, task));
  server->taskEnded();
  EXPECT_EQ(kr::test::ocrFakeClientStarts(paths.clientExecutable), 2);
  server->taskEnded();  // the second time job 2 was first in progress: given up, job 3 goes on
  EXPECT_EQ(kr::test::ocrFakeClientStarts(paths.clientExecutable), 3);
  ASSERT_TRUE(spinUntil([&] { return delivered.size() == 3; }));
  EXPECT_THAT(deliveredIndexes(), ElementsAre(1, 2, 3));
  EXPECT_EQ(delivered[0].nSearchableErr(), 0);
  EXPECT_EQ(delivered[1].nSearchableErr(), kPageErrClientEnded);
  EXPECT_TRUE(delivered[1].dataOCRResult().isEmpty());
  EXPECT_EQ(delivered[2].nSearchableErr(), 0);
  EXPECT_EQ(recorded(opap(2)).size(), 2u);
}

TEST_F(OCRProcessServerTest, AFailedRelaunchGivesUpTheJobsWithoutResult) {
  stageClient("hold=1 hold=3 crash-on=1 fail-start-from=2");
  startServer(1);
  for (int32_t i = 1; i <= 3; ++i) addPage(i);
  ASSERT_TRUE(spinUntil([&] { return server->checkPageStatusForFileIndex(2, 0) == kPageStatusReturned; }));
  ASSERT_TRUE(kr::test::releaseOCRFakeClientHolds(paths.clientExecutable));

  ASSERT_TRUE(spinUntil([&] { return delivered.size() == 3; }));
  EXPECT_THAT(deliveredIndexes(), ElementsAre(1, 2, 3));
  EXPECT_EQ(delivered[0].nSearchableErr(), kPageErrClientEnded);
  EXPECT_TRUE(delivered[0].dataOCRResult().isEmpty());
  // Job 2's result had come back before the client ended: it is delivered as it is.
  EXPECT_EQ(delivered[1].nSearchableErr(), 0);
  EXPECT_EQ(fakeBoxChar(delivered[1].dataOCRResult()), expectedBoxChar(2));
  EXPECT_EQ(delivered[2].nSearchableErr(), kPageErrClientEnded);
  EXPECT_EQ(server->tasks().front()->state(), OCRProcessTask::kStateGone);
  EXPECT_EQ(kr::test::ocrFakeClientStarts(paths.clientExecutable), 2);
}

// The archive the page-status answer would carry for a job.
OCRPDFPageObject kept(OCRProcessServer& server, int32_t fileIndex) {
  return OCRPDFPageObject::initWithData(server.getPageDataForFileIndex(fileIndex, 0));
}

TEST_F(OCRProcessServerTest, OnlyTheLastDeliveredJobsKeepTheirResults) {
  constexpr int32_t kPages = static_cast<int32_t>(OCRProcessServer::kKeptDeliveredResults) + 2;
  stageClient("");
  startServer(1);
  for (int32_t i = 1; i <= kPages; ++i) addPage(i, 1);
  ASSERT_TRUE(spinUntil([&] { return delivered.size() == static_cast<size_t>(kPages); }));
  for (int32_t i = 1; i <= kPages; ++i) {
    SCOPED_TRACE(i);
    const bool dropped = i <= 2;
    const OCRPDFPageObject job = kept(*server, i);
    EXPECT_EQ(server->checkPageStatusForFileIndex(i, 0), kPageStatusDelivered);
    EXPECT_EQ(job.nFileIndex(), i);
    EXPECT_EQ(job.nSearchableErr(), 0);
    EXPECT_EQ(job.dataOCRResult().isEmpty(), dropped);
    EXPECT_EQ(job.dataOCRMarkerResult().isEmpty(), dropped);
    if (!dropped) {
      EXPECT_EQ(fakeBoxChar(job.dataOCRResult()), expectedBoxChar(i));
    }
    // What was sent carried the results, whatever is kept now.
    EXPECT_EQ(fakeBoxChar(delivered[static_cast<size_t>(i - 1)].dataOCRResult()), expectedBoxChar(i));
  }
}

TEST_F(OCRProcessServerTest, ADeliveryThatCouldNotBeSentKeepsItsResults) {
  constexpr int32_t kPages = static_cast<int32_t>(OCRProcessServer::kKeptDeliveredResults) + 2;
  stageClient("");
  kr::test::KrTestProcess requester;  // runs, but takes no events
  ASSERT_TRUE(requester.start("/bin/sleep", {"30"}));
  makeServer(1, 0, requester.pid());
  ASSERT_TRUE(server->launchTaskProcess());
  server->startWatch();
  for (int32_t i = 1; i <= kPages; ++i) addPage(i);
  ASSERT_TRUE(spinUntil([&] { return server->restUnSendPage() == 0; }));
  for (int32_t i = 1; i <= kPages; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fakeBoxChar(kept(*server, i).dataOCRResult()), expectedBoxChar(i));
  }
  requester.stop(SIGKILL, 2s);
}

TEST_F(OCRProcessServerTest, QueueingDropsDuplicatesAndUnusableJobs) {
  stageClient("wait-release");
  startServer(1);
  addPage(1);
  addPage(1);                                 // same file and page index
  addPageData(QByteArray("not an archive"));  // unusable
  addPageData(QByteArray());                  // no archive
  addPage(2);
  ASSERT_EQ(server->pageObjs().size(), 2u);
  ASSERT_TRUE(spinUntil([&] { return recorded("event opap").size() == 2; }));
  EXPECT_EQ(recorded(opap(1)).size(), 1u);
  EXPECT_EQ(server->checkPageStatusForFileIndex(7, 0), kPageStatusUnknownPage);
  EXPECT_TRUE(server->getPageDataForFileIndex(7, 0).isEmpty());

  // A return from the client counts on its task even when its archive is unusable or missing.
  const auto task = server->tasks().front();
  const int32_t before = task->currentRunningIndex();
  for (const QByteArray& data : {QByteArray("junk"), QByteArray()}) {
    KrAppleEvent ev(kClassClient, kEventReturnPage);
    if (!data.isEmpty()) ev.setParam(kKeyPageArchive, data);
    ev.senderPid = task->taskProcessID();
    server->handleReturnPageAppleEvent(ev);
  }
  EXPECT_EQ(task->currentRunningIndex(), before + 2);
  EXPECT_EQ(server->checkPageStatusForFileIndex(1, 0), kPageStatusAtClient);

  // Cleared pages are forgotten; the same page may come again.
  server->removeAllPageObj();
  EXPECT_TRUE(server->pageObjs().empty());
  EXPECT_TRUE(task->arrPageObjs().empty());
  EXPECT_EQ(server->checkPageStatusForFileIndex(1, 0), kPageStatusUnknownPage);
}

TEST_F(OCRProcessServerTest, EndWithEverythingDeliveredEndsTheServer) {
  stageClient("");
  startServer(1);
  addPage(1);
  ASSERT_TRUE(spinUntil([&] { return delivered.size() == 1; }));
  end(-1);  // no 'oeok': a finish
  ASSERT_TRUE(spinUntil([&] { return removeRequests > 0; }, 5s));
  EXPECT_TRUE(ended());
  EXPECT_TRUE(server->bRemoveFlag());
  ASSERT_TRUE(spinUntil([&] { return recorded("exit").size() == 1; }));
  EXPECT_EQ(recorded("event opek 1").size(), 1u);
}

TEST_F(OCRProcessServerTest, SecondFinishChangesNothingAndACancelStopsDeliveries) {
  // Each job stays in progress long after the events below (a quit cuts it short).
  stageClient("job-ms=10000");
  startServer(2);
  for (int32_t i = 1; i <= 2; ++i) addPage(i);
  ASSERT_TRUE(spinUntil([&] { return recorded("event opap").size() == 2; }));
  end(1);
  end(1);
  EXPECT_EQ(server->endFlag(), kEndFinish);
  end(2);
  ASSERT_TRUE(spinUntil([&] { return removeRequests > 0; }, 5s));
  EXPECT_TRUE(ended());
  ASSERT_TRUE(spinUntil([&] { return recorded("exit").size() == 2; }));
  EXPECT_EQ(recorded("event opek 1").size(), 2u);  // one per client, not one per end event
  EXPECT_EQ(recorded("event opek 2").size(), 2u);
  EXPECT_TRUE(recorded("return").empty());
  EXPECT_TRUE(delivered.empty());
}

TEST_F(OCRProcessServerTest, WaitModeStartsClientsAtTheEndAndDispatchesEveryJob) {
  stageClient("");
  makeServer(2);
  server->setBWaitUntilEnd(true);
  server->startWatch();
  for (int32_t i = 1; i <= 3; ++i) addPage(i);
  spinUntil([] { return false; }, 300ms);
  EXPECT_EQ(kr::test::ocrFakeClientStarts(paths.clientExecutable), 0);
  EXPECT_EQ(server->checkPageStatusForFileIndex(3, 0), kPageStatusQueued);

  end(1);
  EXPECT_EQ(kr::test::ocrFakeClientStarts(paths.clientExecutable), 2);
  ASSERT_TRUE(spinUntil([&] { return delivered.size() == 3 && removeRequests > 0; }));
  EXPECT_THAT(deliveredIndexes(), ElementsAre(1, 2, 3));
  EXPECT_TRUE(ended());
}

TEST_F(OCRProcessServerTest, WaitModeCancelBeforeTheEndStartsNothing) {
  stageClient("");
  makeServer(2);
  server->setBWaitUntilEnd(true);
  server->startWatch();
  addPage(1);
  end(2);
  ASSERT_TRUE(spinUntil([&] { return removeRequests > 0; }, 5s));
  EXPECT_TRUE(ended());
  EXPECT_EQ(kr::test::ocrFakeClientStarts(paths.clientExecutable), 0);
  EXPECT_TRUE(delivered.empty());
  EXPECT_TRUE(clientsFailed.empty());
}

TEST_F(OCRProcessServerTest, TheRequestersDeathEndsTheServer) {
  stageClient("wait-release");
  kr::test::KrTestProcess requester;
  ASSERT_TRUE(requester.start("/bin/sleep", {"30"}));
  makeServer(1, 0, requester.pid());
  ASSERT_TRUE(server->launchTaskProcess());
  server->startWatch();
  addPage(1);
  spinUntil([] { return false; }, 300ms);
  EXPECT_EQ(server->endFlag(), 0);

  requester.stop(SIGKILL, 2s);
  ASSERT_TRUE(spinUntil([&] { return removeRequests > 0; }, 5s));
  EXPECT_TRUE(ended());
  ASSERT_TRUE(spinUntil([&] { return recorded("exit").size() == 1; }));
  EXPECT_EQ(recorded("event opek 2").size(), 1u);
}

TEST_F(OCRProcessServerTest, AManagerPageOutsideTheResultFolderNeverReachesAClient) {
  stageClient("");
  startServer(1);
  const auto outside = dir / "elsewhere";
  std::filesystem::create_directories(outside);
  kr::test::writeFile(outside / "secret.pdf", "%PDF-1.4\n");
  std::filesystem::create_symlink(outside / "secret.pdf", resultFolder / "link.pdf");
  const std::vector<std::string> refused = {
      (outside / "secret.pdf").string(),                    // another folder
      (resultFolder / "link.pdf").string(),                 // a link inside, pointing out
      (resultFolder / "../elsewhere/secret.pdf").string(),  // climbing out
      (resultFolder / "missing.pdf").string(),              // cannot be resolved
      resultFolder.string(),                                // the folder itself
      "",                                                   // no path
  };
  addPage(1);
  for (size_t i = 0; i < refused.size(); ++i) addPageData(pageArchive(static_cast<int32_t>(i) + 2, refused[i]));
  addPage(20);

  ASSERT_TRUE(spinUntil([&] { return delivered.size() == refused.size() + 2; }));
  std::vector<int32_t> expected{1};
  for (size_t i = 0; i < refused.size(); ++i) expected.push_back(static_cast<int32_t>(i) + 2);
  expected.push_back(20);
  EXPECT_EQ(deliveredIndexes(), expected);
  for (size_t i = 0; i < refused.size(); ++i) {
    const OCRPDFPageObject& job = delivered[i + 1];
    SCOPED_TRACE(refused[i]);
    EXPECT_EQ(job.nSearchableErr(), kPageErrOpenOrRender);
    EXPECT_EQ(job.nMarkerErr(), kPageErrOpenOrRender);
    EXPECT_TRUE(job.dataOCRResult().isEmpty());
  }
  EXPECT_EQ(delivered.front().nSearchableErr(), 0);
  EXPECT_EQ(delivered.back().nSearchableErr(), 0);
  EXPECT_EQ(recorded("event opap").size(), 2u);
  EXPECT_EQ(recordedBy(opap(1)), server->tasks().front()->taskProcessID());
  EXPECT_NE(recordedBy(opap(20)), 0);
}

}  // namespace
}  // namespace kr::ocrserver::test
