// A server on the test's event loop and senders on worker threads, in one process.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "KrFolders.h"
#include "KrMessageClient.h"
#include "KrMessageFrame.h"
#include "KrMessageServer.h"
#include "KrProcessRegistry.h"

using namespace kr::messages;
using kr::fourCC;

namespace {

constexpr uint32_t kTestClass = fourCC("test");
constexpr uint32_t kEcho = fourCC("echo");
constexpr uint32_t kNote = fourCC("note");

// Runs the event loop until `done` or 10 s have passed.
bool spinUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs `work` on a thread without an event loop while this thread serves.
void onWorker(const std::function<void()>& work) {
  std::atomic<bool> finished{false};
  std::thread t([&] {
    work();
    finished = true;
  });
  EXPECT_TRUE(spinUntil([&] { return finished.load(); }));
  t.join();
}

// A raw client socket to a path; -1 when it cannot connect.
int rawConnect(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class KrMessageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setDefaultTimeoutMs(3000);
    ASSERT_EQ(server.listen(), kMsgOk);
    server.handle(kTestClass, kEcho, [this](const KrAppleEvent& ev, KrAppleEvent* reply) {
      handlerThread = std::this_thread::get_id();
      if (!reply) return kMsgOk;
      reply->params = ev.params;
      reply->setParam(fourCC("from"), static_cast<int>(ev.senderPid));
      return ev.param(fourCC("fail")).toInt();
    });
    server.handle(kTestClass, kNote, [this](const KrAppleEvent& ev, KrAppleEvent*) {
      notes.push_back(ev.param(fourCC("indx")).toInt());
      return kMsgOk;
    });
  }
  void TearDown() override { setDefaultTimeoutMs(kDefaultTimeoutMs); }

  KrMessageServer server;
  std::vector<int> notes;
  std::thread::id handlerThread;
};

}  // namespace

TEST_F(KrMessageServerTest, QuestionsAndEventsFromAnotherThread) {
  EXPECT_EQ(server.socketPath().toStdString(), socketPathFor(getpid()));
  int echoStatus = 1, failStatus = 1, unhandled = 1, notesStatus = 1;
  KrAppleEvent answer, failed;
  onWorker([&] {
    KrAppleEvent q(kTestClass, kEcho);
    q.setParam(fourCC("ocpo"), QByteArray("\x00page\xff", 6));
    q.setParam(fourCC("list"), QVariantList{1, QStringLiteral("two")});
    echoStatus = sendQuestion(getpid(), q, &answer);
    notesStatus = 0;
    for (int i = 0; i < 50 && notesStatus == 0; ++i) {
      notesStatus = sendEvent(getpid(), kTestClass, kNote, {{"indx", i}});
    }
    KrAppleEvent f(kTestClass, kEcho);
    f.setParam(fourCC("fail"), -42);
    failStatus = sendQuestion(getpid(), f, &failed);
    unhandled = sendQuestion(getpid(), KrAppleEvent(kTestClass, fourCC("none")), nullptr);
  });
  EXPECT_EQ(echoStatus, kMsgOk);
  EXPECT_EQ(answer.param(fourCC("ocpo")).toByteArray(), QByteArray("\x00page\xff", 6));
  EXPECT_EQ(answer.param(fourCC("list")).toList(), (QVariantList{1, QStringLiteral("two")}));
  EXPECT_EQ(answer.param(fourCC("from")).toInt(), getpid());  // the peer's pid as the receiver saw it
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  EXPECT_EQ(notesStatus, kMsgOk);
  ASSERT_TRUE(spinUntil([&] { return notes.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(notes[static_cast<size_t>(i)], i);
  EXPECT_EQ(failStatus, -42);
  EXPECT_EQ(failed.param(fourCC("fail")).toInt(), -42);
  EXPECT_EQ(unhandled, kMsgEventNotHandled);
}

TEST_F(KrMessageServerTest, SendsToItselfFromTheServerThreadDoNotWait) {
  KrAppleEvent reply;
  KrAppleEvent q(kTestClass, kEcho, {{"abcd", 5}});
  EXPECT_EQ(sendQuestion(getpid(), q, &reply), kMsgOk);
  EXPECT_EQ(reply.param(fourCC("abcd")).toInt(), 5);
  EXPECT_EQ(sendEvent(getpid(), kTestClass, kNote, {{"indx", 9}}), kMsgOk);
  EXPECT_TRUE(notes.empty());  // queued, not run inside the send
  ASSERT_TRUE(spinUntil([&] { return notes.size() == 1; }));
  EXPECT_EQ(notes[0], 9);
}

TEST_F(KrMessageServerTest, QuitActivateAndBundleAddressing) {
  std::vector<uint32_t> seen;
  server.handle(kCoreEventClass, kQuitEventId, [&](const KrAppleEvent& e, KrAppleEvent*) {
    seen.push_back(e.eventId);
    return 0;
  });
  server.handle(kMiscEventClass, kActivateEventId, [&](const KrAppleEvent& e, KrAppleEvent*) {
    seen.push_back(e.eventId);
    return 0;
  });
  ASSERT_EQ(kr::process::registerProcess(fourCC("ZQMX"), "com.example.manager"), 0);
  int rcs[4] = {1, 1, 1, 1};
  onWorker([&] {
    rcs[0] = sendActivate(getpid());
    rcs[1] = sendQuit(getpid());
    rcs[2] = sendEventToBundle("com.example.manager", KrAppleEvent(kTestClass, kNote, {{"indx", 3}}));
    rcs[3] = sendEventToBundle("com.example.nobody", KrAppleEvent(kTestClass, kNote));
  });
  EXPECT_EQ(rcs[0], kMsgOk);
  EXPECT_EQ(rcs[1], kMsgOk);
  EXPECT_EQ(rcs[2], kMsgOk);
  EXPECT_EQ(rcs[3], kMsgNoSuchProcess);
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 2 && notes.size() == 1; }));
  EXPECT_EQ(seen, (std::vector<uint32_t>{kActivateEventId, kQuitEventId}));
  EXPECT_EQ(notes[0], 3);
  kr::process::unregisterProcess();
}

// A garbage or oversized frame drops that connection; the server serves on.
TEST_F(KrMessageServerTest, BadFramesDropOnlyTheirConnection) {
  const std::string path = server.socketPath().toStdString();
  const QByteArray bad[] = {QByteArray("\x7f\xff\xff\xff", 4), QByteArray("\x00\x00\x00\x40garbage-garbage", 19)};
  for (const QByteArray& bytes : bad) {
    int fd = rawConnect(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
    std::atomic<bool> closed{false};
    std::thread watcher([&] {
      timeval tv{5, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      char c;
      closed = read(fd, &c, 1) == 0;
    });
    int good = 1;
    onWorker([&] { good = sendQuestion(getpid(), KrAppleEvent(kTestClass, kEcho), nullptr); });
    EXPECT_EQ(good, kMsgOk);
    EXPECT_TRUE(spinUntil([&] { return closed.load(); }));
    watcher.join();
    close(fd);
  }
}

TEST(KrMessageClient, NoListenerGivesNoSuchProcess) {
  EXPECT_EQ(sendEvent(999991, kTestClass, kNote), kMsgNoSuchProcess);
  EXPECT_EQ(sendQuestion(999991, KrAppleEvent(kTestClass, kEcho), nullptr, 200), kMsgNoSuchProcess);
  // A socket file left behind by a process that is gone.
  std::string runtime;
  ASSERT_EQ(kr::folders::ensure(kr::folders::Folder::Runtime, &runtime), 0);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, socketPathFor(999992).c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(fd);
  EXPECT_EQ(sendEvent(999992, kTestClass, kNote), kMsgNoSuchProcess);
  EXPECT_EQ(sendEvent(0, kTestClass, kNote), kMsgBadParameter);
  EXPECT_EQ(sendQuit(-1), kMsgBadParameter);
}

// A receiver that takes the connection but never answers.
TEST(KrMessageClient, UnansweredQuestionTimesOut) {
  std::string runtime;
  ASSERT_EQ(kr::folders::ensure(kr::folders::Folder::Runtime, &runtime), 0);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, socketPathFor(999993).c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 8), 0);

  setDefaultTimeoutMs(300);
  EXPECT_EQ(defaultTimeoutMs(), 300);
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(sendQuestion(999993, KrAppleEvent(kTestClass, kEcho), nullptr), kMsgTimeout);
  EXPECT_GE(t.elapsed(), 250);
  EXPECT_LT(t.elapsed(), 3000);
  t.restart();
  EXPECT_EQ(sendQuestion(999993, KrAppleEvent(kTestClass, kEcho), nullptr, 100), kMsgTimeout);
  EXPECT_LT(t.elapsed(), 2000);
  // An event needs no answer: it is handed over and the send succeeds.
  EXPECT_EQ(sendEvent(999993, kTestClass, kNote), kMsgOk);
  setDefaultTimeoutMs(kDefaultTimeoutMs);
  EXPECT_EQ(defaultTimeoutMs(), kDefaultTimeoutMs);
  closeThreadConnections();
  close(fd);
}

TEST(KrMessageServer, OneServerPerProcess) {
  KrMessageServer first;
  ASSERT_EQ(first.listen(), kMsgOk);
  KrMessageServer second;
  EXPECT_EQ(second.listen(), kMsgConnectionInvalid);
  const std::string path = first.socketPath().toStdString();
  {
    KrMessageServer gone;  // destroyed without listening: leaves the first alone
  }
  EXPECT_TRUE(first.isListening());
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
}
