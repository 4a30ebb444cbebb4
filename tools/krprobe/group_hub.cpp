// krprobe hub: the user-interface hub's queries from the command line. `value`
// builds the manager's scan controller (its first stage only: no USB, no
// threads) with a device controller of the given hardware type opened in slot
// 1 and/or slot 2, sets the active hardware type, and prints what the hub's
// getScanIntValueWithType answers; `name` prints the name the hub gives a
// device type. The manager's bundle (KR_MANAGER_APP, else the staged one)
// supplies the start-up switches, the texts and the preferences domain, whose
// kind 78 "Last Connected Devices" the no-scanner case reads.
#include <cstdio>
#include <memory>
#include <string>

#include "KRDevCtlHoda.h"
#include "KRScanController.h"
#include "KRStartupGlobals.h"
#include "KRUIController.h"
#include "KrBundleQt.h"
#include "KrProbe.h"
#include "KrProbeManagerApp.h"

namespace {

const char kUsage[] =
    "  hub value <type> [--slot1 <hwtype>] [--slot2 <hwtype>] [--active <hwtype>]\n"
    "                           the hub's value of type 0 to 12 (\"value N\"; -1 outside the table) over\n"
    "                           the manager's scan controller with an opened scanner of each given\n"
    "                           hardware type in slot 1 / slot 2 and the active hardware type (default:\n"
    "                           the bundle's default device type)\n"
    "  hub name <type>          the hub's name of a device type (\"name TEXT\"; a combined type from 150 is\n"
    "                           \"MultiDeviceNameFormat\" with both model names), or \"no name\" and status 1\n";

int usage(const std::string& message) { return krprobe::usageError("hub", message); }

bool parseType(const std::string& text, int32_t lo, int32_t hi, int32_t* out) {
  return krprobe::parseInt32(text, out) && *out >= lo && *out <= hi;
}

// A device controller standing for an attached scanner: only its hardware
// type and its opened flag are read.
std::unique_ptr<KRDevCtl> attachedController(int32_t type) {
  auto ctl = std::make_unique<KRDevCtlHoda>();
  ctl->SetDeviceType(static_cast<uint8_t>(type));
  ctl->m_bDeviceOpened.store(true);
  return ctl;
}

int cmdValue(const krprobe::Args& a) {
  if (a.empty()) return usage("value: missing <type>");
  int32_t type = 0;
  if (!krprobe::parseInt32(a[0], &type)) return usage("value: <type> must be a whole number, not \"" + a[0] + "\"");
  int32_t slot[2] = {-1, -1};
  int32_t active = -1;
  for (size_t i = 1; i < a.size(); i += 2) {
    if (i + 1 >= a.size()) return usage("value: " + a[i] + " needs a hardware type");
    int32_t* target = a[i] == "--slot1" ? &slot[0] : a[i] == "--slot2" ? &slot[1] : a[i] == "--active" ? &active : nullptr;
    if (!target) return usage("value: unknown option " + a[i]);
    if (!parseType(a[i + 1], 0, 255, target))
      return usage("value: " + a[i] + " takes a hardware type from 0 to 255, not \"" + a[i + 1] + "\"");
  }

  krprobe::useManagerBundle();
  KRConstructStartupGlobals(kr::bundle::mainBundleQt());
  {
    KRUIController hub;
    KRScanController scan(&hub);
    std::unique_ptr<KRDevCtl> controllers[2];
    for (int s = 0; s < 2; ++s)
      if (slot[s] >= 0) controllers[s] = attachedController(slot[s]);
    scan.m_DeviceCtl = controllers[0].get();
    scan.m_DeviceCtl2 = controllers[1].get();
    if (active >= 0) scan.setHardwareType(static_cast<uint8_t>(active));
    g_pScanController = &scan;
    g_pScanControllerDevice = &scan;
    std::printf("value %d\n", hub.getScanIntValueWithType(type));
    // The controllers belong to this command, not to the scan controller's model slots.
    scan.m_DeviceCtl = nullptr;
    scan.m_DeviceCtl2 = nullptr;
    g_pScanController = nullptr;
    g_pScanControllerDevice = nullptr;
  }
  KRReleaseStartupGlobals();
  return 0;
}

int cmdName(const krprobe::Args& a) {
  if (a.size() != 1) return usage("name takes one <type>");
  int32_t type = 0;
  if (!krprobe::parseInt32(a[0], &type)) return usage("name: <type> must be a whole number, not \"" + a[0] + "\"");
  krprobe::useManagerBundle();
  const QString name = KRUIController::creatDeviceNameByNameFormat(type);
  if (name.isNull()) {
    std::printf("no name\n");
    return 1;
  }
  std::printf("name %s\n", name.toUtf8().constData());
  return 0;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return usage("missing subcommand");
  const krprobe::Args rest(a.begin() + 1, a.end());
  if (a[0] == "value") return cmdValue(rest);
  if (a[0] == "name") return cmdName(rest);
  return usage("unknown subcommand " + a[0]);
}

const krprobe::KrProbeGroup kGroup("hub", kUsage, run);

}  // namespace
