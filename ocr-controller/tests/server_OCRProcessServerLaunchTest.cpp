// OCRProcessServer's clients: the launch with its retry round, the end when
// no client is left, the extra client of a busy pool, and a background
// requester's server that waits for the manager's servers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "server_ServerFixture.h"

namespace kr::ocrserver::test {
namespace {

using ::testing::ElementsAre;

// Gives the text a client's record holds for a job: opap(2) is "event opap FILEINDEX=2
// PAGEINDEX=0". The page index is fixed at 0.
std::string opap(int32_t fileIndex) { return "event opap FILEINDEX=" + std::to_string(fileIndex) + " PAGEINDEX=0"; }

struct LaunchCase {
  const char* name;
  const char* script;
  int32_t clients;
  bool launched;
  int starts;     // processes started, the retry round included
  int available;  // clients in the pool afterwards
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages, where it
// would otherwise dump the struct's bytes.
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class OCRProcessServerLaunchTest : public OCRServerFixture, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(OCRProcessServerLaunchTest, StartsAllThenRetriesTheShortfallOnce) {
  const LaunchCase& c = GetParam();
  stageClient(c.script);
  makeServer(c.clients);
  EXPECT_EQ(server->launchTaskProcess(), c.launched);
  EXPECT_EQ(kr::test::ocrFakeClientStarts(paths.clientExecutable), c.starts);
  EXPECT_EQ(server->availableTaskCount(), c.available);
  // The task list must agree with the count: a client that failed both rounds is not kept in it.
  EXPECT_EQ(static_cast<int>(server->tasks().size()), c.available);
  if (c.launched) {
    // The predicate never holds, so this handles events for the full 100 ms and a wrongly sent
    // failure notice has time to arrive.
    spinUntil([] { return false; }, 100ms);
    EXPECT_TRUE(clientsFailed.empty());
  } else {
    ASSERT_TRUE(spinUntil([&] { return !clientsFailed.empty(); }, 5s));
    EXPECT_THAT(clientsFailed, ElementsAre(-1));
  }
  server->startWatch();
}

// With two clients asked for and starts failing from the second on, the first round makes 2 starts
// and the retry 1 more: 3 starts, 1 client. When all fail, both are retried: 2 + 2 = 4 starts,
// none left.
INSTANTIATE_TEST_SUITE_P(Clients, OCRProcessServerLaunchTest,
                         ::testing::Values(LaunchCase{"AllReady", "", 2, true, 2, 2},
                                           LaunchCase{"SecondFailsAndItsRetryToo", "fail-start-from=2", 2, true, 3, 1},
                                           LaunchCase{"NoneStarts", "fail-start-from=1", 2, false, 4, 0},
                                           LaunchCase{"NoneAskedFor", "", 0, false, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

using OCRProcessServerClientsTest = OCRServerFixture;

TEST_F(OCRProcessServerClientsTest, EveryClientStartsBeforeAnyIsChecked) {
  stageClient("ready-after=300");
  makeServer(2);
  ASSERT_TRUE(server->launchTaskProcess());
  std::vector<std::string> order;
  for (const std::string& line : kr::test::readOCRFakeClientRecord(record)) {
    // Drops the field before the first space, so that lines of different clients compare alike.
    const std::string what = line.substr(line.find(' ') + 1);
    if (what.rfind("start ", 0) == 0 || what == "event opcs") order.push_back(what.substr(0, 5));
  }
  // Checking each client before starting the next would give start, event, start, event instead.
  EXPECT_THAT(order, ElementsAre("start", "start", "event", "event"));
  server->startWatch();
}

TEST_F(OCRProcessServerClientsTest, DispatchWithNoClientLeftTellsTheRequesterAndEnds) {
  stageClient("");
  startServer(1);
  // Empties the pool while the watch runs, so the page added next finds no client to go to.
  server->removeAllTask();
  EXPECT_EQ(server->availableTaskCount(), 0);
  addPage(1);
  ASSERT_TRUE(spinUntil([&] { return !clientsFailed.empty(); }, 5s));
  EXPECT_THAT(clientsFailed, ElementsAre(-1));
  EXPECT_TRUE(ended());
  ASSERT_TRUE(spinUntil([&] { return removeRequests > 0; }, 5s));
  EXPECT_TRUE(recorded("event opap").empty());
  EXPECT_TRUE(delivered.empty());
}

TEST_F(OCRProcessServerClientsTest, ABusyPoolGetsAnExtraClientUpToItsMaximum) {
  stageClient("hold=1 hold=2 hold=3");
  startServer(1, 2);
  addPage(1);
  // Pages 2 and 3 must wait for the second client; sent sooner, page 2 could go to the first and
  // the comparison below would fail.
  ASSERT_TRUE(spinUntil([&] { return server->tasks().size() == 2; }, 10s));
  addPage(2);
  addPage(3);
  ASSERT_TRUE(spinUntil([&] { return recorded("event opap").size() == 3; }));
  EXPECT_NE(recordedBy(opap(2)), recordedBy(opap(1)));
  EXPECT_NE(recordedBy(opap(2)), 0);
  EXPECT_EQ(kr::test::ocrFakeClientStarts(paths.clientExecutable), 2);  // never beyond the maximum
  // The holds are never released here, yet after the finish all three results must still come back
  // in order.
  end(1);
  ASSERT_TRUE(spinUntil([&] { return delivered.size() == 3; }));
  EXPECT_THAT(deliveredIndexes(), ElementsAre(1, 2, 3));
}

// Answers the server from a flag that the test flips while the server runs.
class ManagerServers : public OCRProcessServerDelegate {
 public:
  bool checkManagerServerExist() override { return exists.load(); }
  std::atomic<bool> exists{true};
};

TEST_F(OCRProcessServerClientsTest, ABackgroundServerDispatchesOnlyWhileNoManagerServerExists) {
  ManagerServers delegate;
  stageClient("");
  makeServer(1);
  server->setBManagerServer(false);
  server->setDelegate(&delegate);
  ASSERT_TRUE(server->launchTaskProcess());
  server->startWatch();
  server->startBackgroundDistribution();
  addPage(1);
  addPage(2);
  spinUntil([] { return false; }, 400ms);
  EXPECT_TRUE(recorded("event opap").empty());
  // Shows that the pages did arrive and are waiting; the empty record alone could also mean they
  // were never queued.
  EXPECT_EQ(server->checkPageStatusForFileIndex(2, 0), kPageStatusQueued);

  // Nothing else is sent to the server, so it has to notice the change by asking its delegate
  // again.
  delegate.exists = false;
  ASSERT_TRUE(spinUntil([&] { return delivered.size() == 2; }));
  EXPECT_THAT(deliveredIndexes(), ElementsAre(1, 2));
  end(1);
  ASSERT_TRUE(spinUntil([&] { return removeRequests > 0; }, 5s));
  EXPECT_TRUE(ended());
  // The client records the end flag when it reads it, which may be after the server ended.
  ASSERT_TRUE(spinUntil([&] { return recorded("exit").size() == 1; }));
  EXPECT_EQ(recorded("event opek 1").size(), 1u);
  server.reset();  // before the delegate goes
}

}  // namespace
}  // namespace kr::ocrserver::test
