// The SCSI-family controller's tests over the USB layer's fake bus: a scanner
// of the family's base model on the bus, a transport open on it and a
// controller whose device counts as created; scripted answers per command
// (command block, data phase, status block) and the frames the host sent.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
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

// A 96-byte INQUIRY reply with the vendor, product and revision texts.
inline Bytes inquiry(const std::string& vendor, const std::string& product, const std::string& revision) {
  Bytes b(96, 0);
  std::copy(vendor.begin(), vendor.end(), b.begin() + 8);
  std::copy(product.begin(), product.end(), b.begin() + 16);
  std::copy(revision.begin(), revision.end(), b.begin() + 32);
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
    plugIn(kKRProductIdHodanrevix3M, kLocation);
    install(std::make_unique<KRDevCtlHoda>());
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

  // Puts a scanner of the maker with `product` at `location` on the bus and
  // points the transport at it.
  void plugIn(uint16_t product, uint32_t location) {
    kr::test::FakeDevice d;
    d.vendor = kKRUSBVendorID;
    d.product = product;
    d.location = location;
    bus_->attach(d);
    usb_.m_ulLocationID = location;
    usb_.m_usProductID = product;
  }
  // Makes `controller` the one under test, bound to the transport; returns it.
  template <class T>
  T* install(std::unique_ptr<T> controller) {
    T* raw = controller.get();
    ctl_ = std::move(controller);
    ctl_->m_pobjKRUSBDriver = &usb_;
    return raw;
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

  // The CDBs (10 bytes) of the command blocks sent, in order.
  std::vector<Bytes> cdbs() const {
    std::vector<Bytes> out;
    for (const Bytes& b : sent())
      if (b.size() == 31 && b[0] == 0x43) out.emplace_back(b.begin() + 19, b.begin() + 29);
    return out;
  }
  // The operation codes of the command blocks sent, in order.
  std::vector<uint8_t> opcodes() const {
    std::vector<uint8_t> ops;
    for (const Bytes& b : sent())
      if (b.size() == 31 && b[0] == 0x43) ops.push_back(b[19]);
    return ops;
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
