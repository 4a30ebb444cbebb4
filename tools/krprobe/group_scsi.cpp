// krprobe scsi: one command of the SCSI-command family sent to a scanner (the
// simulated one, or a real one over libusb) by the family's base controller,
// with every bulk transfer printed as it went over the wire, the command's
// result, the masked SCSI status and the result after the family's error
// mapping (DoCheckReturnError, which asks for the sense data after a CHECK
// CONDITION; those frames are printed too). A tap in front of the USB
// backends records the transfers; the transport and the controller are the
// real ones. `scsi window` runs a model's window hook (the base model's, or
// the Rell or Pask controller's) for a page-size code and resolution.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KRDevCtlHoda.h"
#include "KRDevCtlPask.h"
#include "KRDevCtlRell.h"
#include "KRDevErrorCodes.h"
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
    "      commands: tur, sense, inquiry, hwstatus (with --product of a model other than the edition's),\n"
    "                count, firstdate, lamp, ready, identity\n"
    "      options: --location L (default 0x14100000), --product P (default the base model's second\n"
    "               identifier), --hardware-type T (default 1)\n";

const char kWindowUsage[] =
    "  scsi window <code> <dpi> [options]       the model's DoSetWindowInfo for a page-size code at <dpi> in\n"
    "                                           both directions: prints the SET WINDOW frames, the window\n"
    "                                           (resolutions, width, length in 1/1200 in, fixed size) and\n"
    "                                           the result\n"
    "      options: --model hoda|rell|pask (default hoda), --face 1|2|3 (default 1), --width IN and\n"
    "               --length IN (the custom size of code 32770), and the options above\n";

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
  std::vector<std::string> words;  // the command and its arguments
  // scsi window
  std::string model = "hoda";
  uint64_t face = 1;
  double width = 0, length = 0;
};

bool parseDouble(const std::string& text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0';
}

// `window`: true when the window's options are allowed.
bool parse(const krprobe::Args& a, bool window, Options& o, std::string& error) {
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& k = a[i];
    if (k.rfind("--", 0) != 0) {
      o.words.push_back(k);
      continue;
    }
    if (i + 1 >= a.size()) {
      error = "missing value for " + k;
      return false;
    }
    const std::string& v = a[++i];
    bool ok = false;
    if (k == "--location") ok = krprobe::parseUnsigned(v, 0xFFFFFFFFull, &o.location);
    else if (k == "--product") ok = krprobe::parseUnsigned(v, 0xFFFF, &o.product);
    else if (k == "--hardware-type") ok = krprobe::parseUnsigned(v, 0xFF, &o.hardwareType);
    else if (window && k == "--model") {
      o.model = v;
      ok = v == "hoda" || v == "rell" || v == "pask";
    }
    else if (window && k == "--face") ok = krprobe::parseUnsigned(v, 3, &o.face) && o.face >= 1;
    else if (window && k == "--width") ok = parseDouble(v, &o.width);
    else if (window && k == "--length") ok = parseDouble(v, &o.length);
    else {
      error = "unexpected argument " + k;
      return false;
    }
    if (!ok) {
      error = "bad value for " + k;
      return false;
    }
  }
  return true;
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

// Opens the scanner at `location` and `product` with a scan controller of
// `hardwareType` installed, prints the open result and, when it opened, runs
// `body` on `ctl` attached with its device counted as created, then detaches
// and closes. The exit status `body` gives, or 1 when the scanner did not open.
int krprobeScsiOnScanner(uint32_t location, uint16_t product, uint8_t hardwareType, KRDevCtlHoda& ctl,
                         const std::function<int(KRDevCtlHoda&)>& body) {
  KRStandaloneScanController controller;
  controller.m_ucHardWareType = hardwareType;
  g_pScanControllerDevice = &controller;
  int status = 1;
  {
    KRUSBDriver usb;
    usb.m_ulLocationID = location;
    usb.m_usProductID = product;
    const int open = usb.OpenDevice();
    std::printf("open: rc=0x%08x lastError=0x%08x\n", static_cast<unsigned>(open), usb.m_ulLastError);
    if (open == 0) {
      ctl.m_pobjKRUSBDriver = &usb;
      ctl.m_bDeviceOpened.store(true);  // the transport is open: the commands may go out
      status = body(ctl);
      ctl.m_bDeviceOpened.store(false);
      ctl.m_pobjKRUSBDriver = nullptr;
      usb.CloseDevice();
    }
  }
  g_pScanControllerDevice = nullptr;
  return status;
}

// `scsi scan ...`: one page from the scanner to files, and its usage lines (group_scsi_scan.cpp).
int krprobeScsiScan(const krprobe::Args& args);
extern const char kKrProbeScsiScanUsage[];
// `scsi hwstatus|poweroff|firstread|eeprom ...` on the edition's scanner (group_scsi_gorsk.cpp).
bool krprobeScsiIsGorsk(const krprobe::Args& args);
int krprobeScsiGorsk(const krprobe::Args& args);
extern const char kKrProbeScsiGorskUsage[];

namespace {

// Opens the scanner through the tap, runs `command` on `ctl` with its device
// counted as created, prints the result and the mapped result, and closes the
// scanner. Exit status 0 when the mapped result is 0.
int drive(const Options& o, KRDevCtlHoda& ctl, const Command& command) {
  KRUSBSetBackendsForTesting({std::make_shared<TapBackend>(KRUSBBackends())});
  const int status = krprobeScsiOnScanner(
      static_cast<uint32_t>(o.location), static_cast<uint16_t>(o.product), static_cast<uint8_t>(o.hardwareType), ctl,
      [&command](KRDevCtlHoda& c) {
        const int rc = command(c);
        std::printf("result: rc=0x%08x status=0x%02x lastError=0x%08x\n", static_cast<unsigned>(rc),
                    c.m_ucLastStatus, c.GetLastUSBError());
        std::printf("mapping\n");
        const int mapped = c.DoCheckReturnError(static_cast<uint32_t>(rc));
        std::printf("mapped: 0x%08x\n", static_cast<unsigned>(mapped));
        return mapped == 0 ? 0 : 1;
      });
  KRUSBSetBackendsForTesting({});
  return status;
}

int window(const krprobe::Args& a) {
  Options o;
  std::string error;
  if (!parse(a, true, o, error)) return krprobe::usageError("scsi", error);
  uint64_t code = 0, dpi = 0;
  if (o.words.size() != 2 || !krprobe::parseUnsigned(o.words[0], 0xFFFFFFFFull, &code) ||
      !krprobe::parseUnsigned(o.words[1], 0xFFFF, &dpi))
    return krprobe::usageError("scsi", "window takes a page-size code and a resolution");

  std::unique_ptr<KRDevCtlHoda> ctl;
  if (o.model == "rell")
    ctl = std::make_unique<KRDevCtlRell>();
  else if (o.model == "pask")
    ctl = std::make_unique<KRDevCtlPask>();
  else
    ctl = std::make_unique<KRDevCtlHoda>();
  KR_SCAN_SETTINGS& s = ctl->GetScanSettings();
  s.SCAN_FACE = static_cast<uint8_t>(o.face);
  s.SCAN_RES_X = s.SCAN_RES_Y = static_cast<uint16_t>(dpi);
  s.PAGES_SIZE_CODE = static_cast<uint32_t>(code);
  s.CUST_PAGE_WIDTH = o.width;
  s.CUST_PAGE_LENGTH = o.length;
  std::printf("model %s code %llu dpi %llu face %llu\n", o.model.c_str(), static_cast<unsigned long long>(code),
              static_cast<unsigned long long>(dpi), static_cast<unsigned long long>(o.face));
  return drive(o, *ctl, [](KRDevCtlHoda& c) {
    const int rc = c.DoSetWindowInfo();
    const KRHoda_WINDOW_INFO& w = c.m_stWindowInfo;
    if (static_cast<uint32_t>(rc) == kKRDevErrPageSize)
      std::printf("window: none\n");  // refused before anything was sent
    else
      std::printf("window: xres=%u yres=%u width=%u length=%u paperWidth=%u paperLength=%u fixed=%d\n", w.uiXRes,
                  w.uiYRes, w.ulWidth, w.ulLength, w.ulPaperWidth, w.ulPaperLength, c.m_bSkipCarrierJudge ? 1 : 0);
    return rc;
  });
}

int run(const krprobe::Args& a) {
  if (!a.empty() && a[0] == "scan") return krprobeScsiScan(krprobe::Args(a.begin() + 1, a.end()));
  if (!a.empty() && a[0] == "window") return window(krprobe::Args(a.begin() + 1, a.end()));
  if (krprobeScsiIsGorsk(a)) return krprobeScsiGorsk(a);
  Options o;
  std::string error;
  if (!parse(a, false, o, error)) return krprobe::usageError("scsi", error);
  if (o.words.size() != 1) return krprobe::usageError("scsi", o.words.empty() ? "missing command" : "unexpected argument " + o.words[1]);
  const auto it = commands().find(o.words[0]);
  if (it == commands().end()) return krprobe::usageError("scsi", "unknown command " + o.words[0]);
  KRDevCtlHoda ctl;
  return drive(o, ctl, it->second);
}

// The group's usage: its commands, `scan`, `window` and the edition's commands.
const char* usage() {
  static const std::string text = std::string(kUsage) + kKrProbeScsiScanUsage + kWindowUsage + kKrProbeScsiGorskUsage;
  return text.c_str();
}

const krprobe::KrProbeGroup kGroup("scsi", usage(), run);

}  // namespace
