// The network-setup protocol's records and its frame encoding, shared by the
// manager's device controller and the Wi-Fi setup tool (plain C++, no Qt).
//
// The protocol travels inside the scanner's diagnostic commands: a SEND
// DIAGNOSTIC whose parameter list begins with a 16-byte command name, then
// RECEIVE DIAGNOSTIC RESULTS for the reply. Every record below is sent and
// read as these exact bytes: little-endian integers, NUL-padded texts, no
// padding but the reserved fields the layout names (static_asserts hold the
// sizes and offsets). Records are cleared to zero before they are filled.
// Only the layouts and the frame encoding are shared: the exchange loops,
// result conversions and configuration-text defaults differ per program.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// One access point the scanner sees (60 bytes).
struct tag_sys_apinfo_st {
  char ssid[33];
  uint8_t reserved1[3];
  char auth[7];
  uint8_t reserved2;
  char cipher[5];
  uint8_t reserved3[3];
  int32_t signalLevel;         // dBm
  int32_t signalDisplayLevel;
};
static_assert(sizeof(tag_sys_apinfo_st) == 60, "access point record");

// The scanner's access-point list (1928 bytes): at most 32 valid entries.
struct tag_sys_aplist_st {
  uint32_t count;
  uint32_t reserved;
  tag_sys_apinfo_st ap[32];
};
static_assert(sizeof(tag_sys_aplist_st) == 1928, "access point list");

#pragma pack(pop)

// The manager's in-memory results of the network-setup reads (not on the
// wire): the scanner's Wi-Fi information (176 bytes) and its connection
// settings. Texts are NUL-terminated, each at most its width minus one.
struct tag_scanner_wifiinfo_st {
  char scan_name_cz[65];
  char ap_essid_cz[33];
  char ap_auth_cz[7];
  char ap_ciphers_cz[5];
  char own_mac_addr_cz[18];
  char addr_cz[16];
  char netmask_cz[16];
  char gateway_cz[16];
};
static_assert(sizeof(tag_scanner_wifiinfo_st) == 176, "scanner Wi-Fi information");

struct tag_scanner_connectinfo_st {
  int32_t nPort;   // the notification port the scanner announces itself on
  char dec[17];    // the scanner password, unscrambled (at most 16 characters)
};
