// The network-setup protocol's records, shared by the manager's device
// controller and the Wi-Fi setup tool (plain C++, no Qt); the frame encoding
// is KRNetSetupFrames.h.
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

#include <bit>
#include <cstddef>
#include <cstdint>

// The records are the wire bytes as they lie in memory.
static_assert(std::endian::native == std::endian::little, "the records are little-endian");

#pragma pack(push, 1)

// ----- host identifiers ----------------------------------------------------------------

// One registered computer (16 bytes): its host identifier (the 6 bytes of a
// network interface's MAC address and two zero bytes) and an additional identifier.
struct tag_hostidinfo_st {
  uint8_t hostId[8];
  uint8_t additionalId[8];
};
static_assert(sizeof(tag_hostidinfo_st) == 16, "host identifier entry");

// The reply of "GET HOSTID DATA " (504 bytes).
struct tag_hostiddata_st {
  int8_t count;  // registered computers
  uint8_t reserved[7];
  tag_hostidinfo_st info[31];
};
static_assert(sizeof(tag_hostiddata_st) == 504, "host identifier data");
static_assert(offsetof(tag_hostiddata_st, info) == 8, "host identifier data");

// ----- frames of "SETUP NET CMD   " ------------------------------------------------------

// The request head (20 bytes): the command name and the request length, big-endian.
struct tag_plisthead_st {
  char name[16];  // "SETUP NET CMD   ", no terminator
  uint8_t lengthHigh;
  uint8_t lengthLow;
  uint8_t reserved[2];
};
static_assert(sizeof(tag_plisthead_st) == 20, "request head");

// The operation head (16 bytes), in requests and replies.
struct tag_innerdata_st {
  uint32_t opcode;
  uint32_t result;  // 0 in a request; the scanner's result in a reply
  uint32_t offset;  // always 0
  uint32_t size;    // payload size, or the reply-data size asked for / returned
};
static_assert(sizeof(tag_innerdata_st) == 16, "operation head");

// The request of an opcode without payload (36 bytes).
struct tag_send_noope_st {
  tag_plisthead_st head;
  tag_innerdata_st inner;
};
static_assert(sizeof(tag_send_noope_st) == 36, "request without payload");

// The reply head (4 bytes): the status byte (0 finished, 1 busy, 0x80 to 0x83 failures).
struct tag_allochead_st {
  uint8_t status;
  uint8_t reserved[3];
};
static_assert(sizeof(tag_allochead_st) == 4, "reply head");

// ----- access points -------------------------------------------------------------------------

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
static_assert(offsetof(tag_sys_apinfo_st, auth) == 36 && offsetof(tag_sys_apinfo_st, cipher) == 44 &&
                  offsetof(tag_sys_apinfo_st, signalLevel) == 52,
              "access point record");

// The scanner's access-point list (1928 bytes): at most 32 valid entries.
struct tag_sys_aplist_st {
  uint32_t count;
  uint32_t reserved;
  tag_sys_apinfo_st ap[32];
};
static_assert(sizeof(tag_sys_aplist_st) == 1928, "access point list");

// ----- Wi-Fi settings ----------------------------------------------------------------------

// The security part of a Wi-Fi setting (212 bytes).
struct tag_sys_wifi_sec_st {
  char auth[7];
  uint8_t reserved1;
  char cipher[5];
  uint8_t reserved2[3];
  char key[193];  // scrambled (network key, shift 11; at most 64 characters); zero when none
  uint8_t reserved3[3];
};
static_assert(sizeof(tag_sys_wifi_sec_st) == 212, "Wi-Fi security");

// The plain Wi-Fi setting, payload of 0x1006 (248 bytes).
struct tag_sys_wifi_base_st {
  char ssid[33];
  uint8_t reserved[3];
  tag_sys_wifi_sec_st sec;
};
static_assert(sizeof(tag_sys_wifi_base_st) == 248, "Wi-Fi setting");
static_assert(offsetof(tag_sys_wifi_base_st, sec) + offsetof(tag_sys_wifi_sec_st, key) == 52, "Wi-Fi setting");

// The scanner's wireless interface (76 bytes).
struct tag_sys_wifi_detail_st {
  char macAddress[18];  // "XX:XX:XX:XX:XX:XX"
  uint8_t reserved1[2];
  char mode[8];  // "Managed"
  uint8_t reserved2[11];
  uint8_t reserved3;
  int32_t channel;
  int32_t signalLevel;  // dBm
  int32_t signalDisplayLevel;
  int32_t reserved4;
  char protocol[17];  // "IEEE 802.11b" and the like
  uint8_t reserved5[3];
};
static_assert(sizeof(tag_sys_wifi_detail_st) == 76, "Wi-Fi detail");
static_assert(offsetof(tag_sys_wifi_detail_st, channel) == 40 && offsetof(tag_sys_wifi_detail_st, protocol) == 56,
              "Wi-Fi detail");

// Not interpreted by this system (40 bytes).
struct tag_sys_wifi_result_st {
  char text[17];
  uint8_t reserved1[3];
  int32_t value1;
  int32_t value2;
  uint8_t bytes[8];
  int32_t value3;
};
static_assert(sizeof(tag_sys_wifi_result_st) == 40, "Wi-Fi result");

// ----- IP settings ----------------------------------------------------------------------------

struct tag_sys_ipv4inf_st {
  int32_t mode;  // 1 DHCP, 0 fixed address
  char address[16];
  char netmask[16];
  char gateway[16];
};
static_assert(sizeof(tag_sys_ipv4inf_st) == 52, "IPv4 settings");

// Sent as zero and not interpreted (88 bytes).
struct tag_sys_ipv6inf_st {
  int32_t value1;
  char text1[40];
  int32_t value2;
  char text2[40];
};
static_assert(sizeof(tag_sys_ipv6inf_st) == 88, "IPv6 settings");

// Payload of 0x1003 (140 bytes).
struct tag_sys_ipinf_st {
  tag_sys_ipv4inf_st v4;
  tag_sys_ipv6inf_st v6;
};
static_assert(sizeof(tag_sys_ipinf_st) == 140, "IP settings");

// ----- scanner information ------------------------------------------------------------------

// The reply of opcode 4 (584 bytes). Its key field (offset 128) holds the
// scanner's current security key, scrambled: a secret.
struct tag_sys_dev_dsp_st {
  char scannerName[65];
  uint8_t reserved1[3];
  uint8_t reserved2[6];
  uint8_t reserved3[2];
  tag_sys_wifi_base_st wifi;
  tag_sys_wifi_detail_st detail;
  tag_sys_wifi_result_st result;
  tag_sys_ipinf_st ip;
  int32_t apConnectStatus;
};
static_assert(sizeof(tag_sys_dev_dsp_st) == 584, "scanner information");
static_assert(offsetof(tag_sys_dev_dsp_st, wifi) == 76 && offsetof(tag_sys_dev_dsp_st, detail) == 324 &&
                  offsetof(tag_sys_dev_dsp_st, result) == 400 && offsetof(tag_sys_dev_dsp_st, ip) == 440 &&
                  offsetof(tag_sys_dev_dsp_st, apConnectStatus) == 580,
              "scanner information");
static_assert(offsetof(tag_sys_dev_dsp_st, wifi) + offsetof(tag_sys_wifi_base_st, sec) +
                      offsetof(tag_sys_wifi_sec_st, key) == 128,
              "scanner information: key field");

// The device part of the 802.1X scanner information (184 bytes).
struct app_sfc_dev_info_st {
  char scannerName[65];
  uint8_t reserved1[6];
  uint8_t reserved2[45];
  uint16_t apConnectStatus;
  uint8_t reserved3[2];
  uint16_t clientCertInstalled;  // 1 yes
  uint8_t reserved4[62];
};
static_assert(sizeof(app_sfc_dev_info_st) == 184, "802.1X device information");
static_assert(offsetof(app_sfc_dev_info_st, apConnectStatus) == 116 &&
                  offsetof(app_sfc_dev_info_st, clientCertInstalled) == 120,
              "802.1X device information");

// The access-point part of the 802.1X scanner information (120 bytes).
struct app_sfc_ap_info_st {
  char ssid[33];
  char auth[7];
  char cipher[5];
  char eap[5];
  char phase2[9];
  uint8_t reserved[61];
};
static_assert(sizeof(app_sfc_ap_info_st) == 120, "802.1X access point information");

// The reply of opcode 7 (560 bytes); it carries no security key.
struct app_sfc_dsp_info_st {
  app_sfc_dev_info_st dev;
  app_sfc_ap_info_st ap;
  tag_sys_wifi_detail_st detail;
  tag_sys_wifi_result_st result;
  tag_sys_ipinf_st ip;
};
static_assert(sizeof(app_sfc_dsp_info_st) == 560, "802.1X scanner information");
static_assert(offsetof(app_sfc_dsp_info_st, ap) == 184 && offsetof(app_sfc_dsp_info_st, detail) == 304 &&
                  offsetof(app_sfc_dsp_info_st, result) == 380 && offsetof(app_sfc_dsp_info_st, ip) == 420,
              "802.1X scanner information");
static_assert(offsetof(app_sfc_dsp_info_st, ap) + offsetof(app_sfc_ap_info_st, auth) == 217 &&
                  offsetof(app_sfc_dsp_info_st, ap) + offsetof(app_sfc_ap_info_st, cipher) == 224 &&
                  offsetof(app_sfc_dsp_info_st, ap) + offsetof(app_sfc_ap_info_st, eap) == 229 &&
                  offsetof(app_sfc_dsp_info_st, ap) + offsetof(app_sfc_ap_info_st, phase2) == 234,
              "802.1X scanner information");

// ----- setting payloads -------------------------------------------------------------------

// Payload of 0x1002 (136 bytes).
struct tag_sys_scanner_st {
  char scannerName[65];
  uint8_t reserved1[3];
  uint8_t reserved2[6];
  uint8_t reserved3[2];
  int32_t passwordPresent;  // 1 when a password is given
  char password[49];        // scrambled (network key, shift 11; at most 16 characters)
  uint8_t reserved4[3];
  int32_t showPassword;
};
static_assert(sizeof(tag_sys_scanner_st) == 136, "scanner setting");
static_assert(offsetof(tag_sys_scanner_st, passwordPresent) == 76 && offsetof(tag_sys_scanner_st, password) == 80 &&
                  offsetof(tag_sys_scanner_st, showPassword) == 132,
              "scanner setting");

// Payload of 0x100A (516 bytes).
struct app_sfc_sys_ext_inf_st {
  int32_t port;  // where this computer listens for the scanner's power-on announcements
  uint8_t reserved[512];
};
static_assert(sizeof(app_sfc_sys_ext_inf_st) == 516, "notification port setting");

// Payload of 0x100D (880 bytes).
struct app_sfc_set_eap_st {
  char ssid[33];
  char auth[7];
  char cipher[5];
  char eap[5];
  uint8_t reserved1[2];
  int32_t caCheck;  // check the server certificate
  uint8_t reserved2[42];
  char phase2[9];  // zero when none
  char userId[65];
  char password[193];  // scrambled (network key, shift 11; at most 64 characters)
  char anonymous[65];
  char key[193];  // scrambled (same rule); zero when none
  uint8_t reserved3[255];
  uint8_t padding[2];
};
static_assert(sizeof(app_sfc_set_eap_st) == 880, "802.1X setting");
static_assert(offsetof(app_sfc_set_eap_st, auth) == 33 && offsetof(app_sfc_set_eap_st, cipher) == 40 &&
                  offsetof(app_sfc_set_eap_st, eap) == 45 && offsetof(app_sfc_set_eap_st, caCheck) == 52 &&
                  offsetof(app_sfc_set_eap_st, phase2) == 98 && offsetof(app_sfc_set_eap_st, userId) == 107 &&
                  offsetof(app_sfc_set_eap_st, password) == 172 && offsetof(app_sfc_set_eap_st, anonymous) == 365 &&
                  offsetof(app_sfc_set_eap_st, key) == 430 && offsetof(app_sfc_set_eap_st, reserved3) == 623,
              "802.1X setting");

// ----- certificates -------------------------------------------------------------------------

// Payload of opcode 8 (106 bytes).
struct app_sfc_get_cert_st {
  uint16_t kind;
  uint8_t reserved1[2];
  uint16_t selector;
  uint8_t reserved2[2];
  char fileName[33];
  uint8_t reserved3[64];
  uint8_t padding;
};
static_assert(sizeof(app_sfc_get_cert_st) == 106, "certificate query");
static_assert(offsetof(app_sfc_get_cert_st, fileName) == 8, "certificate query");

// Payload of opcode 9 (16 bytes).
struct app_sfc_get_cert_lst_st {
  uint16_t kind;
  uint8_t reserved[14];
};
static_assert(sizeof(app_sfc_get_cert_lst_st) == 16, "certificate list query");

// Reply of opcode 8 (2286 bytes).
struct app_sfc_cert_detail_st {
  uint16_t version;  // shown as "V" and the value plus one
  uint8_t reserved1[6];
  char serialNumber[60];
  char signatureAlgorithm[33];
  char issuer[1025];
  char validFrom[20];
  char validUntil[20];
  char subject[1025];
  char publicKeyAlgorithm[33];
  uint8_t reserved2[62];
};
static_assert(sizeof(app_sfc_cert_detail_st) == 2286, "certificate detail");
static_assert(offsetof(app_sfc_cert_detail_st, issuer) == 101 && offsetof(app_sfc_cert_detail_st, validFrom) == 1126 &&
                  offsetof(app_sfc_cert_detail_st, subject) == 1166 &&
                  offsetof(app_sfc_cert_detail_st, publicKeyAlgorithm) == 2191,
              "certificate detail");

// One row of a certificate list (344 bytes).
struct app_sfc_certificate_st {
  char fileName[33];
  char issuer[129];
  char validUntil[20];
  char subject[129];
  uint8_t reserved[33];
};
static_assert(sizeof(app_sfc_certificate_st) == 344, "certificate row");
static_assert(offsetof(app_sfc_certificate_st, validUntil) == 162 && offsetof(app_sfc_certificate_st, subject) == 182,
              "certificate row");

// Reply of opcode 9 (3456 bytes): at most 10 valid rows.
struct app_sfc_cert_lst_st {
  uint32_t count;
  uint8_t reserved[12];
  app_sfc_certificate_st rows[10];
};
static_assert(sizeof(app_sfc_cert_lst_st) == 3456, "certificate list");

// Payload of 0x100B, one chunk of a certificate file (4080 bytes).
struct app_sfc_fsend_st {
  char fileName[33];
  uint8_t reserved1[3];
  uint32_t totalSize;
  uint32_t chunkOffset;
  uint32_t chunkSize;
  uint8_t reserved2[32];
  uint8_t data[4000];
};
static_assert(sizeof(app_sfc_fsend_st) == 4080, "certificate chunk");
static_assert(offsetof(app_sfc_fsend_st, totalSize) == 36 && offsetof(app_sfc_fsend_st, data) == 80,
              "certificate chunk");

// Payload of 0x100C (296 bytes).
struct app_sfc_install_st {
  uint16_t kind;
  uint8_t reserved1[6];
  char fileName[33];
  char password[193];  // scrambled (network key, shift 11; at most 64 characters)
  uint8_t reserved2[62];
};
static_assert(sizeof(app_sfc_install_st) == 296, "certificate registration");
static_assert(offsetof(app_sfc_install_st, password) == 41, "certificate registration");

// Payload of 0x100E (102 bytes).
struct app_sfc_del_cert_st {
  uint16_t kind;
  uint8_t reserved1[2];
  char fileName[33];
  uint8_t reserved2[64];
  uint8_t padding;
};
static_assert(sizeof(app_sfc_del_cert_st) == 102, "certificate deletion");

// The Wi-Fi setup tool's parsed configuration text (64 bytes, in memory).
struct conf_data_st {
  int32_t passwordMode;
  char password[49];  // unscrambled, at most 16 characters
  uint8_t padding1[3];
  int32_t passwordDisplay;
  uint16_t port;
  uint8_t padding2[2];
};
static_assert(sizeof(conf_data_st) == 64, "parsed configuration text");
static_assert(offsetof(conf_data_st, passwordDisplay) == 56 && offsetof(conf_data_st, port) == 60,
              "parsed configuration text");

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
