// Configuration values of the network programs, read from the scan-interface
// configuration with the INI reader.
#include "app_cls_fsl_cmn.h"

#include <cstring>
#include <string>

#include "app_cmn_lowbase.h"
#include "scn_layer.h"

namespace {

constexpr const char* kLayer = "flxbase";
constexpr const char* kConfigFile = "/tmp/scanner/app/sys_config.conf";
constexpr const char* kSection = "system";

}  // namespace

app_cls_fsl_cmn::app_cls_fsl_cmn() = default;
app_cls_fsl_cmn::~app_cls_fsl_cmn() = default;

long app_cls_fsl_cmn::get_conf_wifi_if_name(char* name, unsigned long size) {
  if (name == nullptr || size == 0) {
    scn_layer_log(kLayer, "get_conf_wifi_if_name size=%lu -> -1", size);
    return -1;
  }
  // Read into a buffer one byte longer than the caller's, so that a name
  // that does not fit is seen and refused rather than cut.
  // (An INI line is at most 4096 characters, so a larger buffer is never short.)
  unsigned long probe = (size < 4097 ? size : 4097) + 1;
  std::string buf(probe, '\0');
  unsigned long n = app_cmn_get_private_profile_string(kSection, "WifiIfName", "wlan0", buf.data(), probe, kConfigFile);
  if (n + 1 > size) {
    scn_layer_log(kLayer, "get_conf_wifi_if_name size=%lu -> -1 name=%s", size, buf.c_str());
    return -1;
  }
  std::memcpy(name, buf.data(), n + 1);
  scn_layer_log(kLayer, "get_conf_wifi_if_name size=%lu -> 0 name=%s", size, name);
  return 0;
}

void app_cls_fsl_cmn::get_conf_level_threshold(long* strong, long* inside, long* weak) {
  long s = app_cmn_get_private_profile_int(kSection, "SigLvlStrong", -60, kConfigFile);
  long i = app_cmn_get_private_profile_int(kSection, "SigLvlInside", -70, kConfigFile);
  long w = app_cmn_get_private_profile_int(kSection, "SigLvlWeak", -80, kConfigFile);
  if (strong != nullptr) *strong = s;
  if (inside != nullptr) *inside = i;
  if (weak != nullptr) *weak = w;
  scn_layer_log(kLayer, "get_conf_level_threshold -> 0 strong=%ld inside=%ld weak=%ld", s, i, w);
}
