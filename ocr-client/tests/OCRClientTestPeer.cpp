// A process beside the OCR client in its tests: a stranger that sends it
// events, or the launcher that is its parent.
//
//   peer strange <pid> <page-archive-file>
//       sends 'opap' (the archive), 'opek' 2 and 'optl', then asks 'opcs' and
//       prints "opcs status=<status> opck=<value or none>"; the answer to the
//       question also tells that the client has handled the events before it.
//   peer parent <pid-file> <program> <argument> [NAME=value ...]
//       starts <program> <argument> with exactly the given environment,
//       writes its pid into <pid-file> and waits until it is killed.
//   peer parent-exit <pid-file> <program> <argument> [NAME=value ...]
//       the same, but exits as soon as the client has started itself again
//       with OMP_THREAD_LIMIT=1 (its /proc environ shows it): that is, after
//       the client's first image has seen this process as its parent and
//       before the client's second image is set up.
#include <spawn.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KrMessageClient.h"
#include "KrOCRProtocol.h"

using namespace kr::ocrproto;
using namespace kr::messages;

namespace {

int strange(pid_t pid, const char* archivePath) {
  QFile file(QString::fromLocal8Bit(archivePath));
  if (!file.open(QIODevice::ReadOnly)) return 2;
  const QByteArray archive = file.readAll();
  KrAppleEvent add(kClassClient, kEventClientAddPage);
  add.setParam(kKeyPageArchive, archive);
  KrAppleEvent end(kClassClient, kEventClientEnd);
  end.setParam(kKeyClientEnd, kEndCancel);
  const int sent[] = {sendEvent(pid, add), sendEvent(pid, end),
                      sendEvent(pid, KrAppleEvent(kClassClient, kEventTerminal))};
  for (int s : sent) {
    if (s != kMsgOk) {
      std::printf("send failed %d\n", s);
      return 3;
    }
  }
  KrAppleEvent reply;
  const int status = sendQuestion(pid, KrAppleEvent(kClassClient, kEventCheckStart), &reply, 10000);
  const QVariant check = reply.param(kKeyCheck);
  std::printf("opcs status=%d opck=%s\n", status, check.isValid() ? std::to_string(check.toInt()).c_str() : "none");
  return 0;
}

// Whether `pid`'s current image was started with OMP_THREAD_LIMIT=1, or `pid` is gone.
bool restartedOrGone(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return true;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::string("\0", 1).append(text).find(std::string("\0OMP_THREAD_LIMIT=1\0", 20)) != std::string::npos;
}

int parent(const char* pidFile, char* program, char* argument, int envCount, char** env, bool exitEarly) {
  std::vector<char*> envp(env, env + envCount);
  envp.push_back(nullptr);
  char* argv[] = {program, argument, nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, program, nullptr, nullptr, argv, envp.data()) != 0) return 2;
  const std::string written = std::string(pidFile) + ".part";
  {
    std::ofstream out(written);
    out << child << "\n";
  }
  std::rename(written.c_str(), pidFile);
  if (exitEarly) {
    const timespec step{0, 1000000};
    for (int i = 0; i < 30000 && !restartedOrGone(child); ++i) nanosleep(&step, nullptr);
    return 0;
  }
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "strange" && argc == 4) return strange(static_cast<pid_t>(std::atoi(argv[2])), argv[3]);
  if ((mode == "parent" || mode == "parent-exit") && argc >= 5) {
    return parent(argv[2], argv[3], argv[4], argc - 5, argv + 5, mode == "parent-exit");
  }
  std::fprintf(stderr, "usage: peer strange <pid> <archive> | peer parent|parent-exit <pid-file> <program> <argument> [env...]\n");
  return 64;
}
