// Fixture of the scan-thread tests: a scripted model bound to a bare transport
// (its device lock only), the recording scan controller, and the real monitor
// bridge with an observer that records, in order, the notification names the
// main thread receives from the scan threads. A job runs through the real
// Start(); the test's main thread runs the event loop while it waits.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KRDevCtl.h"
#include "KRDevCtlJobTestSupport.h"
#include "KRDevCtlScriptedModel.h"
#include "KRDevCtlTestSeam.h"
#include "KRMainControllerIface.h"
#include "KRMonitorBridge.h"
#include "KRNotificationCenter.h"
#include "KRTempFile.h"
#include "KRUSBDriver.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"

namespace kr::test {

using namespace std::chrono_literals;

// A gate a thread waits at until the test opens it (bounded, so a failing test ends).
class KRScanGate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait(std::chrono::milliseconds limit = 20s) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, limit, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The scripted model with two more observation points: after each DoScanDelay
// (numbered from 1) and after DoFinishImageProcessing. Both run on the
// controller's threads; set them before the job starts.
class KRScanTestModel : public KRDevCtlScriptedModel {
 public:
  using KRDevCtlScriptedModel::KRDevCtlScriptedModel;
  std::function<void(int)> afterScanDelay;
  std::function<void()> afterFinishImageProcessing;

  int DoScanDelay(bool firstPage, uint64_t* pageStart) override {
    const int rc = KRDevCtlScriptedModel::DoScanDelay(firstPage, pageStart);
    const int n = ++scanDelays_;
    if (afterScanDelay) afterScanDelay(n);
    return rc;
  }
  int DoFinishImageProcessing() override {
    const int rc = KRDevCtlScriptedModel::DoFinishImageProcessing();
    if (afterFinishImageProcessing) afterFinishImageProcessing();
    return rc;
  }
  // The page queue's length, read under its mutex (0 before the queue exists).
  size_t queueLength() const {
    pthread_mutex_lock(GetImageThreadMutex());
    const size_t n = pageQueue() ? pageQueue()->size() : 0;
    pthread_mutex_unlock(GetImageThreadMutex());
    return n;
  }
  // Page records (end records left out) in the queue.
  size_t pageRecordsQueued() const {
    pthread_mutex_lock(GetImageThreadMutex());
    size_t n = 0;
    if (pageQueue())
      for (const KR_SCAN_IMAGE* r : *pageQueue()) n += r->bEnd ? 0 : 1;
    pthread_mutex_unlock(GetImageThreadMutex());
    return n;
  }

 private:
  std::atomic<int> scanDelays_{0};
};

// Bytes standing for a face's JPEG data, distinct per sheet and face.
inline std::vector<uint8_t> KRScanFaceBytes(int sheet, bool back = false, size_t size = 4096) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>((i * 31 + static_cast<size_t>(sheet) * 7 + (back ? 101 : 0)) & 0xFF);
  return out;
}

inline std::vector<KRScriptedSheet> KRScanSimplexSheets(int count) {
  std::vector<KRScriptedSheet> sheets(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    sheets[static_cast<size_t>(i)].front = KRScanFaceBytes(i);
    sheets[static_cast<size_t>(i)].info = {0, 0, static_cast<uint32_t>(1000 + i)};
  }
  return sheets;
}

// The page files in the "ScanFiles" folder, sorted by name.
inline std::vector<std::filesystem::path> KRScanPageFiles() {
  std::string folder;
  std::vector<std::filesystem::path> out;
  if (GetTempFolder(folder, "ScanFiles") != 0) return out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

class KRScanThreadFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    KRDevCtlSetWaitLimitMsForTest(20000);
    g_pMainController = &controller_;
    pump();
    token_ = KRNotificationCenter::defaultCenter().addObserver(
        QString(), &controller_, [this](const KRNotification& n) { names_ << n.name; });
    fake_.install();
    fake_.m_IsDeviceConnected.store(true);
    fake_.m_ucHardWareType = kKRHardwareTypeEdition;
    DeleteTempFolder("ScanFiles");
    KRScriptedInstallBundle(freshDir("bundle").string());
  }

  void TearDown() override {
    if (model_) {
      EXPECT_TRUE(model_->WaitForScanThreadEnd(30000));
      model_.reset();
    }
    pump();
    KRNotificationCenter::defaultCenter().removeObserver(token_);
    g_pMainController = nullptr;
    KRDevCtlSetWaitLimitMsForTest(0);
  }

  // A controller of `hardwareType` whose scan thread is `body`.
  KRScanTestModel& makeModel(void (*body)(KRDevCtl*), uint8_t hardwareType = kKRHardwareTypeEdition) {
    model_ = std::make_unique<KRScanTestModel>(hardwareType);
    EXPECT_EQ(model_->Initialize(&driver_), 0);
    model_->scanThreadBody = body;
    return *model_;
  }

  // Runs the main thread's event loop until `done` holds or `limit` passes.
  template <class F>
  bool eventually(F done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Delivers what the monitor bridge still has for the main thread.
  void pump() { KRPumpNotifications(); }

  // Starts a job and waits (running the event loop) until its scan thread has ended.
  void runJob() {
    ASSERT_EQ(model_->Start(), 0);
    waitForJob();
  }
  void waitForJob() {
    ASSERT_TRUE(eventually([this] { return model_->WaitForScanThreadEnd(1); }, 30s));
    pump();
  }

  std::vector<unsigned long> scanErrors() const {
    std::vector<unsigned long> out;
    for (const auto& c : fake_.callsOf("occurScanError")) out.push_back(c.args.value(0).toULongLong());
    return out;
  }

  KRIdentityMainController controller_;
  KRObserverToken token_ = 0;
  QStringList names_;
  KrFakeScanController fake_;
  KRUSBDriver driver_;
  std::unique_ptr<KRScanTestModel> model_;
};

}  // namespace kr::test
