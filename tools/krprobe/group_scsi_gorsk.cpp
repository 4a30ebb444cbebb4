// krprobe scsi hwstatus|poweroff|firstread|eeprom: the edition's scanner on
// USB through its own controller (KRDevCtlGorsk). The scanner is opened as the
// manager opens it: Initialize with the device colour profile of the manager
// bundle, then CreateDevice (identity check, first-read date, forced batch
// mode, hardware status and, when no other user holds the scanner, the EEPROM
// parameter repair from the bundle's "KrCropUpdate" table); the command runs;
// ReleaseDevice closes it. Prints the opening's result, the command's values
// as `name=value` lines and the result; exit status 0 when the command
// succeeded, 1 when the scanner did not open or the command failed, 2 for bad
// arguments.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "KRDevCtlGorsk.h"
#include "KRScanControllerCSV.h"
#include "KRStandaloneScanController.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KrBundleCore.h"
#include "KrProbe.h"

int krprobeGorskOnScanner(uint32_t location, uint16_t product, bool showOccupied,
                          const std::function<int(KRDevCtlGorsk&)>& body);

namespace {

struct GorskOptions {
  uint64_t location = 0x14100000, product = kKRProductIdYumboMV;
  bool flag = false;                 // poweroff set --flag
  std::optional<time_t> at;          // firstread --at
  std::vector<std::string> words;    // the command and its arguments
};

bool parse(krprobe::Args a, GorskOptions& o, std::string& error) {
  if (!krprobe::takeAtOption(a, &o.at, &error)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& k = a[i];
    if (k == "--flag") {
      o.flag = true;
      continue;
    }
    if (k.rfind("--", 0) != 0) {
      o.words.push_back(k);
      continue;
    }
    uint64_t* target = nullptr;
    uint64_t max = 0xFFFFFFFFull;
    if (k == "--location") target = &o.location;
    else if (k == "--product") target = &o.product, max = 0xFFFF;
    if (!target) {
      error = "unexpected argument " + k;
      return false;
    }
    if (i + 1 >= a.size() || !krprobe::parseUnsigned(a[i + 1], max, target)) {
      error = "bad value for " + k;
      return false;
    }
    ++i;
  }
  return true;
}

bool isEditionProduct(uint64_t product) {
  return product == kKRProductIdYumboMV || product == kKRProductIdYumboMVSibling;
}

int result(int rc) {
  std::printf("result: rc=0x%08x\n", static_cast<unsigned>(rc));
  return rc == 0 ? 0 : 1;
}

// The manager's bundle, where the colour profile and the parameter table are.
void useManagerBundle() {
  if (!kr::bundle::mainBundle().path().empty()) return;
  const char* app = std::getenv("KR_MANAGER_APP");
  kr::bundle::setMainBundlePath(app && *app ? app : KR_PROBE_GORSK_MANAGER_APP);
}

// ----- the commands ------------------------------------------------------------------------

int hwstatus(KRDevCtlGorsk& ctl) {
  KRGorsk_HARDWARE_STATUS s;
  const int rc = ctl.GetHardwareStatus(&s);
  std::printf("bByte3Bit7=%d\nbADFOpen=%d\nbByte4Bit7=%d\nbLongPageRequest=%d\nbScanButton=%d\nbPaperEnd=%d\n"
              "bDoubleFeed=%d\nlDoubleFeedCode=%d\nbOccupied=%d\nbOccupiedByPC=%d\nbSleep=%d\n",
              s.bByte3Bit7, s.bADFOpen, s.bByte4Bit7, s.bLongPageRequest, s.bScanButton, s.bPaperEnd, s.bDoubleFeed,
              static_cast<int>(s.lDoubleFeedCode), s.bOccupied, s.bOccupiedByPC, s.bSleep);
  return result(rc);
}

// The minutes a power-off value stands for (bits 0-6: units of 15 minutes, 127
// the three-minute setting).
void printPowerOff(const char* head, unsigned char value, unsigned char second) {
  const unsigned units = value & 0x7F;
  const unsigned minutes = units == 0x7F ? 3 : units * 15;
  std::printf("%s value=0x%02x second=0x%02x minutes=%u flag=%d\n", head, value, second, minutes, value >> 7);
}

int poweroffGet(KRDevCtlGorsk& ctl) {
  unsigned char value = 0, second = 0;
  const int rc = ctl.DoGetDevicePowerOffTime(&value, &second);
  if (rc == 0) printPowerOff("poweroff", value, second);
  return result(rc);
}

int poweroffSet(KRDevCtlGorsk& ctl, unsigned long minutes, bool flag) {
  unsigned char before = 0, beforeSecond = 0;
  if (ctl.DoGetDevicePowerOffTime(&before, &beforeSecond) == 0) printPowerOff("before", before, beforeSecond);
  const int rc = ctl.DoSetPowerOff(flag, minutes, 0);
  std::printf("set: minutes=%lu flag=%d rc=0x%08x\n", minutes, flag ? 1 : 0, static_cast<unsigned>(rc));
  if (rc != 0) return result(rc);
  unsigned char value = 0, second = 0;
  const int read = ctl.DoGetDevicePowerOffTime(&value, &second);
  if (read == 0) printPowerOff("poweroff", value, second);
  return result(read);
}

int firstread(KRDevCtlGorsk& ctl, std::optional<time_t> at) {
  const time_t when = at ? *at : static_cast<time_t>(kr::clock::current().wallNow().tv_sec);
  struct tm t {};
  localtime_r(&when, &t);
  // The date record SetFirstReadDate sends for that local time.
  std::printf("date: %02d %02d %02d %02d %02d %02d\n", t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
              t.tm_sec);
  int rc = 0;
  {
    const krprobe::FixedClock clock(at);
    rc = ctl.SetFirstReadDate();
  }
  return result(rc);
}

int eepromRead(KRDevCtlGorsk& ctl) {
  const int rc = ctl.DoReadROMInfo();
  if (rc != 0 || !ctl.m_pEEPROMData) return result(rc != 0 ? rc : 1);
  const unsigned char* image = ctl.m_pEEPROMData;
  for (size_t line = 0; line < kKRGorskEEPROMSize; line += 16) {
    std::printf("%03zx:", line);
    for (size_t i = line; i < line + 16; ++i) std::printf(" %02x", image[i]);
    std::printf("\n");
  }
  char serial[11] = {};
  if (KRDevCtlGorsk::SerialNumberOf(image, serial))
    std::printf("serial=%s\n", serial);
  else
    std::printf("serial=none\n");
  std::printf("params=");
  for (size_t i = 0; i < 9; ++i)
    std::printf("%s%d:%02x", i ? " " : "", kKRGorskParamOffsets[i], image[kKRGorskParamOffsets[i]]);
  std::printf("\n");
  return result(0);
}

// Opens the scanner as the manager does, runs `body` and closes the scanner.
int onScanner(const GorskOptions& o, const std::function<int(KRDevCtlGorsk&)>& body) {
  return krprobeGorskOnScanner(static_cast<uint32_t>(o.location), static_cast<uint16_t>(o.product), true, body);
}

}  // namespace

// Opens the edition's scanner at `location` and `product` as the manager does
// (its bundle and parameter table, Initialize, CreateDevice), prints the open
// result and, with `showOccupied`, who holds the scanner; runs `body` under
// the device lock and closes the scanner. The exit status `body` gives, or 1
// when the scanner did not open or the lock was not taken.
int krprobeGorskOnScanner(uint32_t location, uint16_t product, bool showOccupied,
                          const std::function<int(KRDevCtlGorsk&)>& body) {
  useManagerBundle();
  KRStandaloneScanController controller;
  controller.m_ucHardWareType = kKRHardwareTypeEdition;
  KRScanControllerInitCSVString(&controller);  // the parameter table, as the scan controller reads it
  g_pScanControllerDevice = &controller;
  int status = 1;
  {
    KRUSBDriver usb;
    usb.m_ulLocationID = location;
    usb.m_usProductID = product;
    KRDevCtlGorsk ctl;
    ctl.SetDeviceType(kKRHardwareTypeEdition);
    int open = ctl.Initialize(&usb);
    if (open == 0) open = ctl.CreateDevice();
    std::printf("open: rc=0x%08x\n", static_cast<unsigned>(open));
    if (open == 0) {
      if (showOccupied) std::printf("occupied=%d occupiedByPC=%d\n", ctl.GetOccupied(), ctl.GetOccupiedByPC());
      if (ctl.LockDeviceWithRetry() == 0) {
        status = body(ctl);
        ctl.ReleaseDeviceLock();
      } else {
        std::printf("the device lock could not be taken\n");
      }
      ctl.ReleaseDevice();
    }
  }
  g_pScanControllerDevice = nullptr;
  return status;
}

extern const char kKrProbeScsiGorskUsage[] =
    "  scsi hwstatus [options]                  the edition's scanner through its own controller, opened as\n"
    "  scsi poweroff get [options]              the manager opens it (identity, first-read date, forced\n"
    "  scsi poweroff set <minutes> [--flag]     batch mode, hardware status and, when no other user holds\n"
    "  scsi firstread [--at T] [options]        it, the EEPROM parameter repair from the bundle's table):\n"
    "  scsi eeprom read [options]               hwstatus prints every field of the 32-byte hardware status\n"
    "                                           (name=value); poweroff get prints the value and second\n"
    "                                           bytes and their minutes; poweroff set writes <minutes> (15\n"
    "                                           to 1890 in steps of 15, or 3; another time keeps the\n"
    "                                           current one; --flag sets bit 7) and reads it back;\n"
    "                                           firstread writes the first-read date of now (or of local\n"
    "                                           time T, YYYY-MM-DDTHH:MM:SS) and prints its six bytes;\n"
    "                                           eeprom read prints the 512-byte image (after the repair)\n"
    "                                           in lines of 16 bytes, the serial number and the nine\n"
    "                                           parameter bytes (offset:value)\n"
    "      options: --location L (default 0x14100000), --product P (default the edition's identifier;\n"
    "               hwstatus with another model's identifier is the family's command above)\n";

// Whether `args` (after "scsi") name one of these commands; hwstatus only for
// the edition's scanner (a line this group cannot read is the family's).
bool krprobeScsiIsGorsk(const krprobe::Args& args) {
  if (args.empty()) return false;
  const std::string& word = args[0];
  if (word == "poweroff" || word == "firstread" || word == "eeprom") return true;
  if (word != "hwstatus") return false;
  GorskOptions o;
  std::string error;
  return parse(args, o, error) && isEditionProduct(o.product);
}

int krprobeScsiGorsk(const krprobe::Args& args) {
  GorskOptions o;
  std::string error;
  if (!parse(args, o, error)) return krprobe::usageError("scsi", error);
  const std::vector<std::string>& w = o.words;
  const std::string command = w.empty() ? "" : w[0];
  if (o.flag && command != "poweroff") return krprobe::usageError("scsi", "--flag belongs to poweroff set");
  if (o.at && command != "firstread") return krprobe::usageError("scsi", "--at belongs to firstread");
  if (command == "hwstatus" && w.size() == 1) return onScanner(o, hwstatus);
  if (command == "firstread" && w.size() == 1)
    return onScanner(o, [&o](KRDevCtlGorsk& c) { return firstread(c, o.at); });
  if (command == "eeprom" && w.size() == 2 && w[1] == "read") return onScanner(o, eepromRead);
  if (command == "poweroff" && w.size() == 2 && w[1] == "get" && !o.flag) return onScanner(o, poweroffGet);
  uint64_t minutes = 0;
  if (command == "poweroff" && w.size() == 3 && w[1] == "set" && krprobe::parseUnsigned(w[2], 0xFFFFFFFFull, &minutes))
    return onScanner(o, [&](KRDevCtlGorsk& c) { return poweroffSet(c, static_cast<unsigned long>(minutes), o.flag); });
  return krprobe::usageError("scsi", "expected hwstatus, poweroff get, poweroff set <minutes> [--flag], "
                                     "firstread [--at T] or eeprom read");
}
