// The SCSI-family controller's tests over the USB layer's fake bus: a scanner
// of the family's base model on the bus, a transport open on it and a
// controller whose device counts as created; scripted answers per command
// (command block, data phase, status block) and the frames the host sent.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRDevCtlHoda.h"
#include "KRDevCtlTestSeam.h"
#include "KRTraceRing.h"
#include "KRUSBDriver.h"
#include "KRUSBFakeBus.h"
#include "KRUSBProductIDs.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"

namespace hodatest {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kLocation = 0x14500000;

// A 13-byte status block with `status` in byte 9.
inline Bytes statusBlock(uint8_t status = 0) {
  Bytes b(13, 0);
  b[0] = 0x53;
  b[9] = status;
  return b;
}

// The 31-byte command block of a CDB.
inline Bytes commandBlock(const Bytes& cdb) {
  Bytes b(31, 0);
  b[0] = 0x43;
  for (size_t i = 0; i < cdb.size(); ++i) b[19 + i] = cdb[i];
  return b;
}

// A fixed-format sense reply of 18 bytes.
inline Bytes senseReply(uint8_t key, uint8_t asc = 0, uint8_t ascq = 0) {
  Bytes b(18, 0);
  b[0] = 0x70;
  b[2] = key;
  b[7] = 10;
  b[12] = asc;
  b[13] = ascq;
  return b;
}

inline Bytes padded(const std::string& text, size_t size) {
  Bytes b(text.begin(), text.end());
  b.resize(size, 0);
  return b;
}

class Hoda : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_shared<kr::test::KRUSBFakeBus>();
    KRUSBSetBackendsForTesting({bus_});
    controller_.install();
    controller_.m_ucHardWareType = 1;
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    InitLog();
    kr::log::setConsoleSink(&Hoda::sink, this);
    LOG_MODE = 0;
    kr::test::FakeDevice d;
    d.vendor = kKRUSBVendorID;
    d.product = kKRProductIdHodanrevix3M;
    d.location = kLocation;
    bus_->attach(d);
    usb_.m_ulLocationID = kLocation;
    usb_.m_usProductID = kKRProductIdHodanrevix3M;
    ctl_ = std::make_unique<KRDevCtlHoda>();
    ctl_->m_pobjKRUSBDriver = &usb_;
  }
  void TearDown() override {
    ctl_.reset();
    usb_.CloseDevice();
    LOG_MODE = 0;
    kr::log::setConsoleSink(nullptr, nullptr);
    KRDevCtlSetWaitLimitMsForTest(0);
    TerminateLog();
    KRUSBSetBackendsForTesting({});
  }

  // Opens the transport and marks the device created, as CreateDevice leaves it.
  void open() {
    ASSERT_EQ(usb_.OpenDevice(), 0);
    ctl_->m_bDeviceOpened.store(true);
  }

  // One command's answers: the command block taken, then a data-in phase
  // returning `in` (when `dataIn`), or a data-out phase taken (when
  // `dataOut`), then `status`.
  void answer(const Bytes& status = statusBlock(), bool dataIn = false, const Bytes& in = {}, bool dataOut = false) {
    bus_->script({});
    if (dataIn) bus_->script({KRUSBResult::success(), in});
    if (dataOut) bus_->script({});
    bus_->script({KRUSBResult::success(), status});
  }
  void answerIn(const Bytes& in, const Bytes& status = statusBlock()) { answer(status, true, in); }
  void answerOut(const Bytes& status = statusBlock()) { answer(status, false, {}, true); }
  // A query diagnostic: SEND DIAGNOSTIC with `first` status, then RECEIVE
  // DIAGNOSTIC returning `reply` with `second` status.
  void answerQuery(const Bytes& reply, uint8_t second = 0, uint8_t first = 0) {
    answerOut(statusBlock(first));
    answerIn(reply, statusBlock(second));
  }

  std::vector<kr::test::FakeTransfer> transfers() const { return bus_->transfers(); }
  // The bulk-OUT transfers' bytes, in order.
  std::vector<Bytes> sent() const {
    std::vector<Bytes> out;
    for (const auto& t : bus_->transfers())
      if (!(t.endpoint & 0x80)) out.push_back(t.out);
    return out;
  }

  bool consoleHas(const std::string& text) const {
    std::lock_guard<std::mutex> lock(consoleMutex_);
    for (const std::string& line : console_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  std::shared_ptr<kr::test::KRUSBFakeBus> bus_;
  kr::test::KrFakeScanController controller_;
  KRUSBDriver usb_;
  std::unique_ptr<KRDevCtlHoda> ctl_;

 private:
  static void sink(const std::string& text, void* self) {
    auto* me = static_cast<Hoda*>(self);
    std::lock_guard<std::mutex> lock(me->consoleMutex_);
    me->console_.push_back(text);
  }
  mutable std::mutex consoleMutex_;
  std::vector<std::string> console_;
};

}  // namespace hodatest
