// Process-wide state of the device controllers: the switches, the wait bound
// and its test seam, the mutex helpers and the model comment.
#include <atomic>
#include <cerrno>
#include <new>

#include "KRDevCtl.h"
#include "KRDevCtlInternal.h"
#include "KRDevCtlTestSeam.h"
#include "KRScanControllerDevice.h"

std::atomic<bool> g_bCheckMemory{false};
std::atomic<uint8_t> gQTThreadSafe{1};
std::atomic<bool> g_bIsSkipAGCAndShading{false};
std::atomic<uint32_t> g_AGCErr{0};
std::atomic<int32_t> g_nPageCount{0};
std::atomic<uint64_t> g_ui64ProcessTime_Scan{0};
std::atomic<uint64_t> g_ui64ProcessTime_Image{0};
std::atomic<uint64_t> dwStartScan{0};
std::atomic<uint64_t> dwStartImage{0};
std::atomic<uint64_t> dwStartOCR{0};

KRDevCtl* g_pobjActiveDeviceCtl = nullptr;

namespace {
std::atomic<uint32_t> g_waitLimitForTest{0};
// The mutex failure a test asked for: which (1, 2) and whether at allocation.
std::atomic<int> g_failMutex{0};
std::atomic<bool> g_failMutexAllocation{false};

bool failHere(int which, bool allocation) {
  if (g_failMutex.load() != which || g_failMutexAllocation.load() != allocation) return false;
  g_failMutex.store(0);
  return true;
}
}  // namespace

uint32_t KRDevCtlWaitLimitMs() {
  const uint32_t test = g_waitLimitForTest.load();
  return test != 0 ? test : kKRDevCtlWaitLimitMs;
}

void KRDevCtlSetWaitLimitMsForTest(uint32_t limitMs) { g_waitLimitForTest.store(limitMs); }

void KRDevCtlFailMutexForTest(int which, bool allocation) {
  g_failMutexAllocation.store(allocation);
  g_failMutex.store(which);
}

namespace kr::devctl {

pthread_mutex_t* allocMutex(int which) {
  if (failHere(which, true)) return nullptr;
  return new (std::nothrow) pthread_mutex_t;
}

int initMutex(pthread_mutex_t* mutex, int which) {
  if (failHere(which, false)) return EAGAIN;
  return pthread_mutex_init(mutex, nullptr);
}

}  // namespace kr::devctl

const char* GetCommentWithHardWareType(const uint8_t* hardwareType) {
  uint8_t type = 0;
  if (hardwareType) {
    type = *hardwareType;
  } else if (g_pScanControllerDevice) {
    type = std::atomic_ref<uint8_t>(g_pScanControllerDevice->m_ucHardWareType).load();
  } else {
    return " #Lenk";
  }
  switch (type) {
    case 0: return " #Hodanrevix2M";
    case 1: return " #Hodanrevix3M";
    case 2: return " #HodanrevixM";
    case 10:
    case 12: return " #RellM";
    case 11:
    case 13: return " #VundM";
    case 14: return " #DweftM";
    case 15: return " #DweftMi";
    case 16: {
      const KRDevCtl* active = g_pobjActiveDeviceCtl;
      return active && active->GetDevCtlConnectStatus() == kDevConnectedStatusWIFI ? " #YumboMV (W)" : " #YumboMV";
    }
    case 20:
    case 21: return " #TavoM";
    case 22: return " #Norla";
    case 23: return " #Norlai";
    case 30: return " #Kiber";
    default: return " #Lenk";
  }
}
