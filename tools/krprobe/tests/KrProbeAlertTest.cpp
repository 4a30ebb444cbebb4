// krprobe alert answer --wait against a manager that is not listening yet:
// started with the manager, the answer waits for it and answers its first
// alert (a manager without its plug-in shows one at start and quits on OK).
#include <gtest/gtest.h>

#include <string>

#include "KrProbeTestSupport.h"
#include "KrStandinRecord.h"
#include "KrTestManagerBundle.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

using namespace std::chrono_literals;

TEST(AlertProbe, AnAnswerStartedWithTheManagerWaitsUntilItListensAndAnswersItsFirstAlert) {
  const auto copy = kr::test::makeManagerBundleCopy({.omit = {"PlugIns/KorrivanMavlorinEdition.bundle"}, .helpers = true});
  kr::test::KrStandinRecord record(kr::test::freshDir("record") / "record.txt");
  // The manager's process is there a second before the manager runs in it
  // (the shell's exec keeps the pid): the answer is asked for at once.
  kr::test::KrTestProcess manager;
  ASSERT_TRUE(manager.start("/bin/sh", {"-c", "sleep 1 && exec \"$0\"", copy.executable.string()},
                            {{"KR_STANDIN_RECORD", record.file().string()}}));
  const krprobetest::ProbeRun r =
      krprobetest::probe({"alert", "answer", std::to_string(manager.pid()), "--wait", "15"}, {}, 40s);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("alert \"Error Occured\" \"Mavlorin bundle is not exist.\"\nbutton \"OK\"\npress \"OK\"\n"),
            std::string::npos)
      << r.out;
  // OK ends the manager's start.
  EXPECT_EQ(manager.wait(30s), 0) << manager.stderrText();
}

}  // namespace
