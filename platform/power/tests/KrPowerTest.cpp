// The power layer: the scripted source delivers to its listener and records
// replies and the sleep block; the null source registers and never answers a
// reply; the installed default wins over the automatic choice.
#include <gtest/gtest.h>

#include <vector>

#include "KrPower.h"
#include "KrPowerScripted.h"

namespace {

using namespace kr::power;

// Both vectors grow together in powerMessage, so the same index in messages and arguments belongs
// to one delivery.
struct Recorder : KrPowerListener {
  std::vector<uint32_t> messages;
  std::vector<intptr_t> arguments;
  std::vector<KrSessionChange> sessions;
  void powerMessage(uint32_t type, intptr_t argument) override {
    messages.push_back(type);
    arguments.push_back(argument);
  }
  void sessionChanged(KrSessionChange change) override { sessions.push_back(change); }
};

TEST(KrPowerScripted, DeliversOnlyWhileStartedAndRecordsReplies) {
  KrPowerScripted source;
  Recorder rec;
  // No listener is set yet. The argument 1 differs from the 7 sent later, so a stray delivery
  // would show in the comparisons below.
  EXPECT_FALSE(source.inject(kKrPowerCanSystemSleep, 1));
  ASSERT_TRUE(source.start(&rec));
  EXPECT_TRUE(source.inject(kKrPowerCanSystemSleep, 7));
  EXPECT_TRUE(source.injectSession(KrSessionChange::ResignedActive));
  // Comparing whole vectors checks the count as well as the content: the message sent before
  // start() must be absent.
  EXPECT_EQ(rec.messages, std::vector<uint32_t>{kKrPowerCanSystemSleep});
  EXPECT_EQ(rec.arguments, std::vector<intptr_t>{7});
  EXPECT_EQ(rec.sessions, std::vector<KrSessionChange>{KrSessionChange::ResignedActive});

  EXPECT_EQ(source.allowPowerChange(7), 0);
  // Changes only the returned code. The cancel below is still recorded, which is why two replies
  // are expected.
  source.setReplyResult(kKrPowerReplyFailed);
  EXPECT_EQ(source.cancelPowerChange(8), kKrPowerReplyFailed);
  const auto replies = source.replies();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[0].allowed);
  EXPECT_EQ(replies[0].argument, 7);
  EXPECT_FALSE(replies[1].allowed);
  EXPECT_EQ(replies[1].argument, 8);

  source.setSleepBlocked(true);
  EXPECT_TRUE(source.sleepBlocked());
  source.stop();
  EXPECT_FALSE(source.inject(kKrPowerSystemHasPoweredOn));
  // Still one message: the one injected after stop() never reached the recorder.
  EXPECT_EQ(rec.messages.size(), 1u);
}

TEST(KrPowerScripted, FailedRegistrationDeliversNothing) {
  KrPowerScripted source;
  Recorder rec;
  // Must come before start(), which reads the preset result at the moment it is called.
  source.setStartResult(false);
  EXPECT_FALSE(source.start(&rec));
  EXPECT_FALSE(source.inject(kKrPowerSystemWillSleep));
  EXPECT_TRUE(rec.messages.empty());
}

TEST(KrPowerNull, RegistersButRepliesFail) {
  auto source = makeNullPowerSource();
  Recorder rec;
  EXPECT_TRUE(source->start(&rec));
  // Registration succeeds but both replies fail, so a successful start() does not promise that
  // replies work.
  EXPECT_EQ(source->allowPowerChange(0), kKrPowerReplyFailed);
  EXPECT_EQ(source->cancelPowerChange(0), kKrPowerReplyFailed);
  source->stop();
}

TEST(KrPowerDefault, InstalledSourceWinsUntilCleared) {
  auto scripted = std::make_shared<KrPowerScripted>();
  setDefaultPowerSource(scripted);
  // Compares the shared pointers, so the very object installed must come back, not an equal one.
  EXPECT_EQ(defaultPowerSource(), scripted);
  // Null takes the scripted source out again, and the next look-up makes the automatic choice.
  setDefaultPowerSource(nullptr);
  // Logind or the null source, whichever this machine has: never none.
  auto automatic = defaultPowerSource();
  ASSERT_NE(automatic, nullptr);
  EXPECT_NE(automatic, scripted);
}

}  // namespace
