// A server on the test's event loop and senders on worker threads, in one process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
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

// A socket listening at the path of `pid`; -1 on failure.
int listenAs(pid_t pid) {
  std::string runtime;
  if (kr::folders::ensure(kr::folders::Folder::Runtime, &runtime) != 0) return -1;
  const std::string path = socketPathFor(pid);
  unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int openFdCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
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

// Events two threads send one after the other reach the receiver in that
// order, and a question sent after them is answered once they have been
// handled. The receiver is slow (each event holds its loop a little), so the
// frames of both threads wait to be read together.
TEST_F(KrMessageServerTest, EventsFromTwoThreadsArriveInTheOrderTheyWereSent) {
  constexpr uint32_t kSlow = fourCC("slow");
  constexpr uint32_t kCount = fourCC("cont");
  server.handle(kTestClass, kSlow, [this](const KrAppleEvent& ev, KrAppleEvent*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    notes.push_back(ev.param(fourCC("indx")).toInt());
    return kMsgOk;
  });
  server.handle(kTestClass, kCount, [this](const KrAppleEvent&, KrAppleEvent* reply) {
    if (reply) reply->setParam(fourCC("cont"), static_cast<int>(notes.size()));
    return kMsgOk;
  });
  constexpr int kEvents = 60;
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  int counted = -1;
  auto sender = [&](int parity) {
    for (;;) {
      const int i = next.load();
      if (i >= kEvents) return;
      if (i % 2 != parity) {
        std::this_thread::yield();
        continue;
      }
      if (sendEvent(getpid(), kTestClass, kSlow, {{"indx", i}}) != kMsgOk) failed = true;
      next.store(i + 1);
    }
  };
  onWorker([&] {
    std::thread other(sender, 1);
    sender(0);
    other.join();
    KrAppleEvent reply;
    if (sendQuestion(getpid(), KrAppleEvent(kTestClass, kCount), &reply) == kMsgOk)
      counted = reply.param(fourCC("cont")).toInt();
  });
  EXPECT_FALSE(failed.load());
  EXPECT_EQ(counted, kEvents);
  ASSERT_EQ(notes.size(), static_cast<size_t>(kEvents));
  for (int i = 0; i < kEvents; ++i) EXPECT_EQ(notes[static_cast<size_t>(i)], i);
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

// A socket bound at the address of `pid` with nobody serving it; -1 on failure.
static int bindSocketFor(pid_t pid) {
  if (kr::folders::ensure(kr::folders::Folder::Runtime) != 0) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, socketPathFor(pid).c_str(), sizeof a.sun_path - 1);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

TEST(KrMessageClient, NoListenerGivesNoSuchProcess) {
  EXPECT_EQ(sendEvent(999991, kTestClass, kNote), kMsgNoSuchProcess);
  EXPECT_EQ(sendQuestion(999991, KrAppleEvent(kTestClass, kEcho), nullptr, 200), kMsgNoSuchProcess);
  // A socket file left behind by a process that is gone.
  int fd = bindSocketFor(999992);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(sendEvent(999992, kTestClass, kNote), kMsgNoSuchProcess);
  EXPECT_EQ(sendEvent(0, kTestClass, kNote), kMsgBadParameter);
  EXPECT_EQ(sendQuit(-1), kMsgBadParameter);
}

// A receiver that takes the connection but never answers.
TEST(KrMessageClient, UnansweredQuestionTimesOut) {
  int fd = bindSocketFor(999993);
  ASSERT_GE(fd, 0);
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

// A listener of another user at a receiver's path gets nothing. The peer's
// credentials are those of the process that called listen(), so a root test
// binds, becomes "nobody" in a child, and listens there.
TEST(KrMessageClient, RefusesAReceiverOfAnotherUser) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  constexpr pid_t kFakePid = 990500;
  std::string runtime;
  ASSERT_EQ(kr::folders::ensure(kr::folders::Folder::Runtime, &runtime), 0);
  const std::string path = socketPathFor(kFakePid);
  unlink(path.c_str());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0 || listen(fd, 8) != 0) {
      _exit(1);
    }
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  const bool childReady = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  int eventRc = -1, questionRc = -1;
  if (childReady) {
    eventRc = sendEvent(kFakePid, kTestClass, kNote);
    questionRc = sendQuestion(kFakePid, KrAppleEvent(kTestClass, kEcho), nullptr, 500);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  unlink(path.c_str());
  ASSERT_TRUE(childReady);
  EXPECT_EQ(eventRc, kMsgNoSuchProcess);
  EXPECT_EQ(questionRc, kMsgNoSuchProcess);
}

// Receivers that come and go: the sender's cached connections to them are
// closed on the next send instead of piling up.
TEST(KrMessageClient, ConnectionsToGoneReceiversAreClosed) {
  std::thread sender([] {
    const int baseline = openFdCount();
    int worst = 0;
    for (int i = 0; i < 60; ++i) {
      const pid_t pid = 990000 + i;
      const int listener = listenAs(pid);
      ASSERT_GE(listener, 0);
      std::thread receiver([listener, pid] {
        const int conn = accept(listener, nullptr, nullptr);
        char buf[64];
        if (conn >= 0) {
          EXPECT_GT(read(conn, buf, sizeof buf), 0);
          close(conn);
        }
        close(listener);
        unlink(socketPathFor(pid).c_str());
      });
      EXPECT_EQ(sendEvent(pid, kTestClass, kNote, {{"indx", i}}), kMsgOk);
      receiver.join();
      worst = std::max(worst, openFdCount() - baseline);
    }
    // Only the connection to the receiver that went last is still open.
    EXPECT_LE(worst, 2);
    closeThreadConnections();
    EXPECT_LE(openFdCount(), baseline);
  });
  sender.join();
}

// Many live receivers: the cache stays at its bound.
TEST(KrMessageClient, ConnectionCacheIsBounded) {
  std::thread sender([] {
    const int baseline = openFdCount();
    constexpr int kReceivers = kMaxCachedConnections + 20;
    std::vector<int> listeners;
    for (int i = 0; i < kReceivers; ++i) {
      listeners.push_back(listenAs(991000 + i));
      ASSERT_GE(listeners.back(), 0);
      // Accepted by the kernel's backlog; nobody reads, so the connection stays alive.
      EXPECT_EQ(sendEvent(991000 + i, kTestClass, kNote), kMsgOk);
    }
    EXPECT_LE(openFdCount() - baseline, kReceivers + kMaxCachedConnections + 1);
    closeThreadConnections();
    for (int i = 0; i < kReceivers; ++i) {
      close(listeners[static_cast<size_t>(i)]);
      unlink(socketPathFor(991000 + i).c_str());
    }
  });
  sender.join();
}

// The server listens only in a Runtime folder that is this user's own real folder.
TEST(KrMessageServer, RefusesAnUnsafeRuntimeFolder) {
  namespace fs = std::filesystem;
  const fs::path runtime = kr::folders::path(kr::folders::Folder::Runtime);
  const fs::path elsewhere = runtime.parent_path() / "elsewhere";
  const struct {
    const char* what;
    std::function<void()> make;
    bool needsRoot;
  } cases[] = {
      {"a link to a folder", [&] { fs::create_directories(elsewhere); fs::create_directory_symlink(elsewhere, runtime); },
       false},
      {"a plain file", [&] { FILE* f = std::fopen(runtime.c_str(), "w"); if (f) std::fclose(f); }, false},
      {"another user's folder",
       [&] {
         fs::create_directories(runtime);
         ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && getuid() != 0) continue;
    std::error_code ec;
    fs::remove_all(runtime, ec);
    fs::create_directories(runtime.parent_path());
    c.make();
    KrMessageServer server;
    EXPECT_EQ(server.listen(), kMsgBadParameter);
    EXPECT_FALSE(server.isListening());
  }
  // A folder of ours with group and other rights is tightened and used.
  std::error_code ec;
  fs::remove_all(runtime, ec);
  fs::create_directories(runtime);
  chmod(runtime.c_str(), 0755);
  KrMessageServer server;
  EXPECT_EQ(server.listen(), kMsgOk);
  struct stat st {};
  ASSERT_EQ(stat(runtime.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}
