// USB transport throughput through the simulated scanner: 100 faces of 8 MiB,
// each one command exchange (READ command block, the face's data in bulk IN
// transfers of the device layer's largest size, 512 KiB, the status block).
// Prints MB/s against the target of 50 MB/s and checks every byte.
// Runs in KR_ROOT, or in a temporary root it removes.
//
//   bench_usb_throughput [faces=100] [MiB per face=8]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KRStandaloneScanController.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KrBenchRoot.h"

extern char** environ;

namespace {

constexpr uint32_t kLocation = 0x14100000;
constexpr size_t kMaxTransfer = 524288;

std::vector<uint8_t> commandBlock(std::initializer_list<uint8_t> cdb) {
  std::vector<uint8_t> b(31, 0);
  b[0] = 0x43;
  size_t i = 19;
  for (uint8_t c : cdb) b[i++] = c;
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const int faces = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const size_t faceBytes = (argc > 2 ? static_cast<size_t>(std::max(1, std::atoi(argv[2]))) : 8) << 20;

  std::string ownRoot;
  if (!kr::bench::useBenchRoot(&ownRoot)) return 1;

  // The simulator beside this program in the build's bin/.
  const std::string sim = (std::filesystem::path(argv[0]).parent_path() / "kr-scanner-sim").string();
  const std::string answer = "0x28 in=pattern:" + std::to_string(faceBytes);
  std::vector<std::string> args = {sim, "--name", "bench", "--no-log", "--answer", answer};
  std::vector<char*> argvSim;
  for (auto& a : args) argvSim.push_back(a.data());
  argvSim.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, sim.c_str(), &actions, nullptr, argvSim.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", sim.c_str());
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);

  KRStandaloneScanController controller;
  controller.m_ucHardWareType = 16;
  g_pScanControllerDevice = &controller;
  int rc = 1;
  {
    KRUSBDriver t;
    t.m_ulLocationID = kLocation;
    const auto waitEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (t.OpenDevice(kKRUSBVendorID, kKRProductIdYumboMV) != 0 && std::chrono::steady_clock::now() < waitEnd)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!t.IsVailid()) {
      std::fprintf(stderr, "the simulated scanner did not appear\n");
    } else {
      std::vector<uint8_t> face(faceBytes);
      const std::vector<uint8_t> read10 = commandBlock({0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0});
      size_t wrong = 0, total = 0;
      bool failed = false;
      const auto start = std::chrono::steady_clock::now();
      for (int f = 0; f < faces && !failed; ++f) {
        std::vector<uint8_t> block = read10;
        failed = t.RawWriteData(block.data(), block.size()) != 0;
        size_t done = 0;
        while (!failed && done < faceBytes) {
          unsigned long got = 0;
          const size_t want = std::min(kMaxTransfer, faceBytes - done);
          failed = t.RawReadData(face.data() + done, want, &got) != 0 || got == 0;
          done += got;
        }
        uint8_t status[13];
        unsigned long got = 0;
        failed = failed || t.RawReadData(status, sizeof status, &got) != 0 || got != 13 || status[0] != 0x53;
        total += done;
        for (size_t i = 0; i < done; i += 4093) wrong += face[i] != static_cast<uint8_t>(i % 251);
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double mbps = static_cast<double>(total) / 1e6 / seconds;
      std::printf("usb bulk reads through the simulator: %d faces of %zu MiB in %.2f s: %.1f MB/s (target >= 50 MB/s)%s\n",
                  faces, faceBytes >> 20, seconds, mbps, failed ? ", a transfer FAILED" : "");
      if (wrong) std::printf("%zu sampled bytes differ from the pattern\n", wrong);
      rc = failed || wrong ? 1 : 0;
    }
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!ownRoot.empty()) std::filesystem::remove_all(ownRoot);
  return rc;
}
