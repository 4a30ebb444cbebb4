// The framework's bounded message read on a socket pair: a whole-message
// deadline, and the idle limit that lets a long reply take longer while its
// bytes keep coming.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "KrSvcPCWIFISocket.h"
#include "KrSvcPCWIFIWire.h"

namespace {

using namespace krpcwifi;
using namespace std::chrono_literals;

TEST(PcWifiSocket, AnIdleLimitLetsAMessageTakeLongerWhileBytesKeepComing) {
  struct Case {
    const char* what;
    std::vector<std::chrono::milliseconds> pauses;  // before each part after the first
    std::chrono::milliseconds idle;
    IoResult expected;
  };
  // The deadline is 200 ms from the start in every row; each margin is at
  // least twice the limit it is measured against.
  const std::vector<std::chrono::milliseconds> steady(8, 50ms);  // 400 ms in all
  const Case cases[] = {
      {"bytes every 50 ms, idle 200 ms", steady, 200ms, IoResult::Ok},
      {"a stall of 400 ms, idle 200 ms", {400ms}, 200ms, IoResult::Timeout},
      {"bytes every 50 ms, no idle limit", steady, 0ms, IoResult::Timeout},
  };
  for (const Case& c : cases) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
    const Bytes message = encodeMessage(0x830C, 9, Bytes(4000, 0x5A));
    const size_t parts = c.pauses.size() + 1;
    std::thread writer([&] {
      const size_t each = message.size() / parts;
      for (size_t i = 0; i < parts; ++i) {
        if (i > 0) std::this_thread::sleep_for(c.pauses[i - 1]);
        const size_t from = i * each, to = i + 1 == parts ? message.size() : from + each;
        if (::send(sv[1], message.data() + from, to - from, MSG_NOSIGNAL) != ssize_t(to - from)) return;
      }
    });
    Assembler in;
    Message got;
    const IoResult r = readMessage(sv[0], in, &got, Clock::now() + 200ms, -1, c.idle);
    writer.join();
    EXPECT_EQ(r, c.expected) << c.what;
    if (r == IoResult::Ok) {
      EXPECT_EQ(got.type, 0x830C) << c.what;
      EXPECT_EQ(got.payload, Bytes(4000, 0x5A)) << c.what;
    }
    ::close(sv[0]);
    ::close(sv[1]);
  }
}

}  // namespace
