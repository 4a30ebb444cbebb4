// krprobe scsi: one command of the SCSI-command family sent to a scanner (the
// simulated one, or a real one over libusb) by the family's base controller,
// with every bulk transfer printed as it went over the wire, the command's
// result, the masked SCSI status and the result after the family's error
// mapping (DoCheckReturnError, which asks for the sense data after a CHECK
// CONDITION; those frames are printed too). A tap in front of the USB
// backends records the transfers; the transport and the controller are the
// real ones.
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KRDevCtlHoda.h"
#include "KRStandaloneScanController.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KRUSBTransport.h"
#include "KrProbe.h"

namespace {

const char kUsage[] =
    "  scsi <command> [options]                 one command of the SCSI family through the family's base\n"
    "                                           controller: prints each bulk transfer (out/in hex), the\n"
    "                                           result, the status and the mapped result\n"
    "      commands: tur, sense, inquiry, hwstatus, count, firstdate, lamp, ready, identity\n"
    "      options: --location L (default 0x14100000), --product P (default the base model's second\n"
    "               identifier), --hardware-type T (default 1)\n";

void printHex(const char* head, const uint8_t* data, size_t n) {
  std::printf("%s len=%zu ", head, n);
  for (size_t i = 0; i < n && i < 4096; ++i) std::printf("%02x", data[i]);
  std::printf(n > 4096 ? " ...\n" : "\n");
}

// Prints every bulk transfer of the link it wraps.
class TapLink final : public KRUSBDeviceLink {
 public:
  explicit TapLink(std::unique_ptr<KRUSBDeviceLink> inner) : inner_(std::move(inner)) {}
  KRUSBResult setConfiguration(uint8_t value) override { return inner_->setConfiguration(value); }
  KRUSBResult findFirstInterface() override { return inner_->findFirstInterface(); }
  KRUSBResult openInterface(std::vector<KRUSBEndpoint>& endpoints) override { return inner_->openInterface(endpoints); }
  KRUSBResult bulkTransfer(uint8_t endpoint, uint8_t* data, size_t length, size_t* transferred,
                           uint32_t timeoutMs) override {
    const bool in = endpoint & kKRUSBDirectionIn;
    if (!in) printHex("out", data, length);
    const KRUSBResult r = inner_->bulkTransfer(endpoint, data, length, transferred, timeoutMs);
    if (in) printHex(r.ok() ? "in " : "in failed", data, transferred ? *transferred : 0);
    else if (!r.ok()) std::printf("out failed\n");
    return r;
  }

 private:
  std::unique_ptr<KRUSBDeviceLink> inner_;
};

// Lists the devices of the real backends as its own and taps their links.
class TapBackend final : public KRUSBBackend {
 public:
  explicit TapBackend(std::vector<std::shared_ptr<KRUSBBackend>> inner) : inner_(std::move(inner)) {}
  const char* name() const override { return "tap"; }
  KRUSBResult listDevices(std::vector<KRUSBDeviceInfo>& out) override {
    for (const auto& b : inner_) {
      std::vector<KRUSBDeviceInfo> found;
      if (!b->listDevices(found).ok()) continue;
      for (KRUSBDeviceInfo& d : found) {
        owners_[d.key] = d.backend;
        d.backend = this;
        out.push_back(d);
      }
    }
    return KRUSBResult::success();
  }
  KRUSBResult openDevice(const KRUSBDeviceInfo& device, std::unique_ptr<KRUSBDeviceLink>& out) override {
    auto it = owners_.find(device.key);
    if (it == owners_.end()) return KRUSBResult::of(KRUSBStatus::NoDevice);
    KRUSBDeviceInfo real = device;
    real.backend = it->second;
    std::unique_ptr<KRUSBDeviceLink> link;
    const KRUSBResult r = it->second->openDevice(real, link);
    if (r.ok()) out = std::make_unique<TapLink>(std::move(link));
    return r;
  }
  KRUSBResult startWatching(KRUSBWatchSink*, std::vector<KRUSBDeviceInfo>&) override {
    return KRUSBResult::of(KRUSBStatus::NotSupported);
  }
  void stopWatching() override {}

 private:
  std::vector<std::shared_ptr<KRUSBBackend>> inner_;
  std::map<std::string, KRUSBBackend*> owners_;
};

struct Options {
  uint64_t location = 0x14100000, product = kKRProductIdHodanrevix3M, hardwareType = 1;
  std::string command;
};

bool parse(const krprobe::Args& a, Options& o, std::string& error) {
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& k = a[i];
    uint64_t* target = nullptr;
    uint64_t max = 0xFFFFFFFFull;
    if (k == "--location") target = &o.location;
    else if (k == "--product") target = &o.product, max = 0xFFFF;
    else if (k == "--hardware-type") target = &o.hardwareType, max = 0xFF;
    if (!target) {
      if (k.rfind("--", 0) == 0 || !o.command.empty()) {
        error = "unexpected argument " + k;
        return false;
      }
      o.command = k;
      continue;
    }
    if (i + 1 >= a.size() || !krprobe::parseUnsigned(a[i + 1], max, target)) {
      error = "bad value for " + k;
      return false;
    }
    ++i;
  }
  if (o.command.empty()) error = "missing command";
  return !o.command.empty();
}

using Command = std::function<int(KRDevCtlHoda&)>;

const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table = {
      {"tur", [](KRDevCtlHoda& c) { return c.TestUnitReady(); }},
      {"sense",
       [](KRDevCtlHoda& c) {
         KRHoda_SENSE s;
         const int rc = c.RequestSense(&s);
         std::printf("sense key=0x%x asc=0x%02x ascq=0x%02x eom=%d ili=%d information=0x%08x\n", s.ucSenseKey, s.ucASC,
                     s.ucASCQ, s.bEOM, s.bILI, s.ulInformation);
         return rc;
       }},
      {"inquiry",
       [](KRDevCtlHoda& c) {
         KRHoda_HARDWARE_INFO i;
         const int rc = c.GetHardwareInfo(&i);
         std::printf("vendor \"%s\" product \"%s\" revision \"%s\"\n", i.szVendor, i.szProduct, i.szRevision);
         return rc;
       }},
      {"hwstatus",
       [](KRDevCtlHoda& c) {
         KRHoda_HARDWARE_STATUS s;
         const int rc = c.GetHardwareStatus(&s);
         std::printf("button=%d adfOpen=%d doubleFeed=%d byte6bit7=%d byte5low=%u\n", s.bScanButton, s.bADFOpen,
                     s.bDoubleFeed, s.bByte6Bit7, s.ucByte5Low);
         return rc;
       }},
      {"count",
       [](KRDevCtlHoda& c) {
         unsigned long a = 0, b = 0, d = 0;
         const int rc = c.DoGetCount(&a, &b, &d);
         std::printf("counters %lu %lu %lu\n", a, b, d);
         return rc;
       }},
      {"firstdate",
       [](KRDevCtlHoda& c) {
         unsigned char y = 0, m = 0, d = 0;
         const int rc = c.GetSelfTestDate(&y, &m, &d);
         std::printf("first date year=%u month=%u day=%u\n", y, m, d);
         return rc;
       }},
      {"lamp", [](KRDevCtlHoda& c) { return c.LampControl(true); }},
      {"ready", [](KRDevCtlHoda& c) { return c.DoCheckScanReady(); }},
      {"identity", [](KRDevCtlHoda& c) { return c.DoCheckDeviceCondition(); }},
  };
  return table;
}

}  // namespace

// `scsi scan ...`: one page from the scanner to files (group_scsi_scan.cpp).
int krprobeScsiScan(const krprobe::Args& args);

namespace {

int run(const krprobe::Args& a) {
  if (!a.empty() && a[0] == "scan") return krprobeScsiScan(krprobe::Args(a.begin() + 1, a.end()));
  Options o;
  std::string error;
  if (!parse(a, o, error)) return krprobe::usageError("scsi", error);
  const auto it = commands().find(o.command);
  if (it == commands().end()) return krprobe::usageError("scsi", "unknown command " + o.command);

  KRStandaloneScanController controller;
  controller.m_ucHardWareType = static_cast<uint8_t>(o.hardwareType);
  g_pScanControllerDevice = &controller;
  KRUSBSetBackendsForTesting({std::make_shared<TapBackend>(KRUSBBackends())});

  int status = 1;
  {
    KRUSBDriver usb;
    usb.m_ulLocationID = static_cast<uint32_t>(o.location);
    usb.m_usProductID = static_cast<uint16_t>(o.product);
    const int open = usb.OpenDevice();
    std::printf("open: rc=0x%08x lastError=0x%08x\n", static_cast<unsigned>(open), usb.m_ulLastError);
    if (open == 0) {
      KRDevCtlHoda ctl;
      ctl.m_pobjKRUSBDriver = &usb;
      ctl.m_bDeviceOpened.store(true);  // the transport is open: the commands may go out
      const int rc = it->second(ctl);
      std::printf("result: rc=0x%08x status=0x%02x lastError=0x%08x\n", static_cast<unsigned>(rc), ctl.m_ucLastStatus,
                  ctl.GetLastUSBError());
      std::printf("mapping\n");
      const int mapped = ctl.DoCheckReturnError(static_cast<uint32_t>(rc));
      std::printf("mapped: 0x%08x\n", static_cast<unsigned>(mapped));
      ctl.m_bDeviceOpened.store(false);
      ctl.m_pobjKRUSBDriver = nullptr;
      usb.CloseDevice();
      status = mapped == 0 ? 0 : 1;
    }
  }
  KRUSBSetBackendsForTesting({});
  g_pScanControllerDevice = nullptr;
  return status;
}

const krprobe::KrProbeGroup kGroup("scsi", kUsage, run);

}  // namespace
