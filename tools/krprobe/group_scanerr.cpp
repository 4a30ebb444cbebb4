// krprobe scanerr: the hub's scan error numbers from the command line. `code`
// converts a device error code as the scan error path does, with the active
// hardware type and the application type given; `delivery` maps a delivery
// result of the partner plug-in as the scan controller does after a refused
// delivery.
#include <cstdio>
#include <string>

#include "KRUIController.h"
#include "KrProbe.h"
#include "KrProbeScanController.h"
#include "NExtAppConfigMethods.h"

namespace {

// Both subcommands translate one number and print the result as a single line. The path is the
// same for each: run cuts off the subcommand word, the handler parses and checks all its
// arguments, and only then does it call hub code. The code subcommand first has to set up
// process-wide state, an installed scan controller and the application type, while the delivery
// mapping is a static call that needs neither.
const char kUsage[] =
    "  scanerr code <device code> [--hw <hwtype>] [--apptype <n>]\n"
    "                           the scan error number of a device error code (\"number N\"; 113 for a\n"
    "                           code not listed) with the active hardware type (default 16) and the\n"
    "                           application type (default 0)\n"
    "  scanerr delivery <result>\n"
    "                           the scan error number of a partner delivery result, by its low 16 bits\n"
    "                           read as a signed number (\"number N\"; 0 for none)\n";

int usage(const std::string& message) { return krprobe::usageError("scanerr", message); }

int cmdCode(const krprobe::Args& a) {
  if (a.empty()) return usage("code: missing <device code>");
  uint64_t code = 0;
  if (!krprobe::parseUnsigned(a[0], 0xFFFFFFFFu, &code))
    return usage("code: <device code> must be a number from 0 to 0xFFFFFFFF, not \"" + a[0] + "\"");
  uint64_t hardware = 16;
  int32_t appType = 0;
  // Options come in name and value pairs after the device code, so the index moves by two; a name
  // left without a partner is refused, and a repeated option keeps its last value.
  for (size_t i = 1; i < a.size(); i += 2) {
    if (i + 1 >= a.size()) return usage("code: " + a[i] + " needs a value");
    if (a[i] == "--hw") {
      if (!krprobe::parseUnsigned(a[i + 1], 255, &hardware))
        return usage("code: --hw takes a hardware type from 0 to 255, not \"" + a[i + 1] + "\"");
    } else if (a[i] == "--apptype") {
      if (!krprobe::parseInt32(a[i + 1], &appType))
        return usage("code: --apptype takes a whole number, not \"" + a[i + 1] + "\"");
    } else {
      return usage("code: unknown option " + a[i]);
    }
  }
  krprobe::ProbeScanController scan;
  scan.setHardwareType(static_cast<uint8_t>(hardware));
  // The application type is a global, so the old value is kept and put back after the conversion.
  const int32_t savedAppType = gIntApplicationType;
  gIntApplicationType = appType;
  int number = 0;
  {
    // The inner scope destroys the hub while the scan controller and the chosen application type
    // are still in place.
    KRUIController hub;
    hub.convertErrcode(static_cast<uint32_t>(code), &number);
  }
  gIntApplicationType = savedAppType;
  std::printf("number %d\n", number);
  return 0;
}

int cmdDelivery(const krprobe::Args& a) {
  if (a.size() != 1) return usage("delivery takes one <result>");
  int32_t result = 0;
  if (!krprobe::parseInt32(a[0], &result))
    return usage("delivery: <result> must be a whole number or 0x-hex up to 0xFFFFFFFF, not \"" + a[0] + "\"");
  // Because only the low 16 bits count, 65535 and -1 give the same number.
  std::printf("number %d\n", KRUIControllerBase::setUIMavlorinError(result));
  return 0;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return usage("missing subcommand");
  const krprobe::Args rest(a.begin() + 1, a.end());
  if (a[0] == "code") return cmdCode(rest);
  if (a[0] == "delivery") return cmdDelivery(rest);
  return usage("unknown subcommand " + a[0]);
}

const krprobe::KrProbeGroup kGroup("scanerr", kUsage, run);

}  // namespace
