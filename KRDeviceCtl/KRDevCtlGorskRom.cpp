// KRDevCtlGorsk: the power-off time, the first-read date, the EEPROM access
// and the EEPROM parameter repair from the scanner-parameter table.
//
// These are named diagnostic commands of the family (RunDiagnostic) with
// longer parameter lists and replies (up to 23 bytes out, 512 bytes in) and
// console texts of their own for each step.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "KRAppGlobals.h"
#include "KRDevCtlGorsk.h"
#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"
#include "KRScanControllerDevice.h"
#include "KRSysLog.h"
#include "KrClock.h"

namespace {

constexpr int kBadParameter = static_cast<int>(kKRDevErrBadParameter);
constexpr int kNotGood = static_cast<int>(kKRDevErrNotGoodStatus);

// Sequence numbers of the serial number: at most 29 x 100000 + 99999.
constexpr uint32_t kMaxSequenceNumber = 2999999;
// The characters of the serial number's sixth place (n / 100000).
constexpr char kSerialAlphabet[] = "0123456789ABCDEFGHJKLMNPRTUVWY";
// The EEPROM offsets of the serial number.
constexpr int kSerialCharOffsets[4] = {92, 93, 94, 120};
constexpr int kSequenceOffset = 100;
// Marker bytes: both non-zero once the parameters are set.
constexpr int kMarkerOffsets[2] = {85, 221};
// A table row's serial-number field is read up to this many characters.
constexpr size_t kMaxSerialField = 99;

void putBe16(uint8_t* p, unsigned long v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A hexadecimal field (blanks around it and a "0x" prefix allowed); its low byte.
bool parseHexByte(std::string_view field, uint8_t* out) {
  field = trimmed(field);
  if (field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) field.remove_prefix(2);
  if (field.empty()) return false;
  unsigned value = 0;
  for (char c : field) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    value = ((value << 4) | digit) & 0xFF;
  }
  *out = static_cast<uint8_t>(value);
  return true;
}

// One data line: the serial-number field and nine numbers; false for a line
// that does not give exactly these ten fields.
bool parseRow(std::string_view line, std::string_view* serial, uint8_t params[9]) {
  std::string_view fields[10];
  size_t count = 0;
  for (;;) {
    const size_t comma = line.find(',');
    if (count == 10) return false;
    fields[count++] = line.substr(0, comma);
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  if (count != 10 || fields[0].empty() || fields[0].size() > kMaxSerialField) return false;
  for (size_t i = 0; i < 9; ++i)
    if (!parseHexByte(fields[i + 1], &params[i])) return false;
  *serial = fields[0];
  return true;
}

}  // namespace

// ----- power-off time and first-read date --------------------------------------------------------------

int KRDevCtlGorsk::SetFirstReadDate() {
  const tm now = kr::clock::localNow();
  const int rc = SetSelfTestDate(static_cast<unsigned char>(now.tm_year % 100), static_cast<unsigned char>(now.tm_mon + 1),
                                 static_cast<unsigned char>(now.tm_mday), static_cast<unsigned char>(now.tm_hour),
                                 static_cast<unsigned char>(now.tm_min), static_cast<unsigned char>(now.tm_sec));
  if (rc != 0) KRDEV_LOG(rc, "Setting test date failed");
  return rc;
}

int KRDevCtlGorsk::SetSelfTestDate(unsigned char year, unsigned char month, unsigned char day, unsigned char hour,
                                   unsigned char minute, unsigned char second) {
  const uint8_t params[7] = {0, year, month, day, hour, minute, second};
  return RunDiagnostic({.logName = "Set Self Test Date",
                        .name = "FIRST READ DATE ",
                        .params = params,
                        .paramLength = sizeof params,
                        .first = {.command = "Sending 1st command to device failed",
                                  .data = "Sending parameter list to device (out) failed",
                                  .status = "Receive status byte for 1st command failed"}});
}

int KRDevCtlGorsk::DoSetDevicePowerOffTime(unsigned char value, unsigned char second) {
  const uint8_t params[2] = {value, second};
  return RunDiagnostic({.logName = "Set Device Powoff Time",
                        .name = "SET POWOFF TIME ",
                        .params = params,
                        .paramLength = sizeof params,
                        .first = {.command = "Sending  command to device failed",
                                  .data = "Sending parameter list to device (out) failed",
                                  .status = "Receive status byte for  command failed"}});
}

int KRDevCtlGorsk::DoGetDevicePowerOffTime(unsigned char* value, unsigned char* second) {
  if (!value || !second) {
    KRDEV_LOG(kKRDevErrBadParameter, "KRDevCtlGorsk::DoGetDevicePowerOffTime failed");
    return kBadParameter;
  }
  uint8_t reply[2];
  const int rc = RunDiagnostic({.logName = "Get Device Powoff Time",
                                .name = "GET POWOFF TIME ",
                                .reply = reply,
                                .replyLength = sizeof reply,
                                .logArrivedCount = true,
                                .first = {.data = "Sending parameter list to device failed"}});
  // The reply is kept before its status is judged.
  if (rc == 0 || rc == kNotGood) {
    *value = reply[0];
    *second = reply[1];
  }
  return rc;
}

int KRDevCtlGorsk::DoSetPowerOff(bool flag, unsigned long minutes, unsigned long) {
  unsigned char current = 0;
  unsigned char second = 0;
  const int rc = DoGetDevicePowerOffTime(&current, &second);
  if (rc != 0) return rc;
  unsigned char value;
  if (minutes >= 15 && minutes <= 1890 && minutes % 15 == 0)
    value = static_cast<unsigned char>(minutes / 15);
  else if (minutes == 3)
    value = 0x7F;
  else
    value = static_cast<unsigned char>(current & 0x7F);
  if (flag) value |= 0x80;
  return DoSetDevicePowerOffTime(value, value == 0x7F ? 6 : 30);
}

// ----- EEPROM ------------------------------------------------------------------------------------------------

int KRDevCtlGorsk::GetEEPROMInfo(char* buffer, unsigned long length, unsigned long* received) {
  if (!buffer) return kBadParameter;
  return RunDiagnostic({.logName = "EEPROM read",
                        .name = "DEBUG,E2T,RED  W",
                        .reply = reinterpret_cast<uint8_t*>(buffer),
                        .replyLength = length,
                        .allocation = kKRGorskEEPROMSize,
                        .received = received,
                        .logArrivedCount = true,
                        .notCreatedText = "device not created",
                        .first = {.status = "Receive status byte for 1st command failed"}});
}

int KRDevCtlGorsk::WriteEEPROMInfo(char* image, unsigned long length, unsigned long offset) {
  if (!image || offset >= kKRGorskEEPROMSize) return kBadParameter;
  uint8_t params[5];
  putBe16(params, offset);
  putBe16(params + 2, length);
  params[4] = static_cast<uint8_t>(image[offset]);
  // The byte is staged, then committed.
  return RunDiagnostic({.logName = "EEPROM write",
                        .name = "DEBUG,E2T,WRT  W",
                        .params = params,
                        .paramLength = sizeof params,
                        .commitName = "DEBUG,E2P,WRT   ",
                        .notCreatedText = "device not created",
                        .first = {.status = "Receive status byte for 1st command failed"},
                        .second = {.data = "Sending parameter list to device (out) failed",
                                   .status = "Receive status byte for 2nd command failed"}});
}

int KRDevCtlGorsk::DoReadROMInfo() {
  char image[kKRGorskEEPROMSize] = {};
  unsigned long received = 0;
  int rc = GetEEPROMInfo(image, sizeof image, &received);
  rc = DoCheckReturnError(static_cast<unsigned long>(static_cast<uint32_t>(rc)));
  if (rc != 0) {
    KRDEV_LOG(rc, "read EEPROM failed");
    return rc;
  }
  std::free(m_pEEPROMData);
  m_pEEPROMData = static_cast<unsigned char*>(std::malloc(kKRGorskEEPROMSize));
  if (!m_pEEPROMData) return static_cast<int>(kKRDevErrGeneral);
  std::memcpy(m_pEEPROMData, image, kKRGorskEEPROMSize);
  if (received < kKRGorskEEPROMSize) {
    std::free(m_pEEPROMData);
    m_pEEPROMData = nullptr;
    KRDEV_LOG(kKRDevErrShortData, "can't get EEPROM value");
    return static_cast<int>(kKRDevErrGeneral);
  }
  return 0;
}

int KRDevCtlGorsk::DoWriteROMInfo(int offset, unsigned char value) {
  if (!m_pEEPROMData || offset < 0 || static_cast<size_t>(offset) >= kKRGorskEEPROMSize) return kBadParameter;
  m_pEEPROMData[offset] = value;
  int rc = WriteEEPROMInfo(reinterpret_cast<char*>(m_pEEPROMData), 1, static_cast<unsigned long>(offset));
  rc = DoCheckReturnError(static_cast<unsigned long>(static_cast<uint32_t>(rc)));
  if (rc != 0) KRDEV_LOG(rc, "write EEPROM failed");
  return rc;
}

bool KRDevCtlGorsk::SerialNumberOf(const unsigned char* image, char serial[11]) {
  const uint32_t n = (uint32_t{image[kSequenceOffset]} << 16) | (uint32_t{image[kSequenceOffset + 1]} << 8) |
                     uint32_t{image[kSequenceOffset + 2]};
  if (n > kMaxSequenceNumber) return false;
  for (int i = 0; i < 4; ++i) serial[i] = static_cast<char>(image[kSerialCharOffsets[i]]);
  serial[4] = kSerialAlphabet[n / 100000];
  uint32_t rest = n % 100000;
  for (int i = 9; i >= 5; --i) {
    serial[i] = kSerialAlphabet[rest % 10];
    rest /= 10;
  }
  serial[10] = '\0';
  return true;
}

int KRDevCtlGorsk::LookUpParameters(const std::string& table, const char* serial, uint8_t params[9]) {
  if (!serial) return 1;
  const std::string_view wanted(serial);
  std::string_view rest(table);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = trimmed(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line.front() == ';') continue;
    std::string_view field;
    uint8_t row[9];
    if (!parseRow(line, &field, row) || field != wanted) continue;
    std::memcpy(params, row, sizeof row);
    return 0;
  }
  return 1;
}

int KRDevCtlGorsk::GetValueFromCSV(CSVDeviceInfo* info) {
  KRScanControllerDevice* controller = g_pScanControllerDevice;
  if (!info || !controller || !controller->m_strCSVFile || controller->m_strCSVFile->empty()) return -1;
  return LookUpParameters(*controller->m_strCSVFile, info->szSerialNo, info->ucParam);
}

int KRDevCtlGorsk::DoEEPRomUpdate() {
  if (DoReadROMInfo() != 0) {
    kr::log::writeSysLogLine("EEPROM read operation failed");
    return 0;
  }
  if (m_pEEPROMData[kMarkerOffsets[0]] != 0 && m_pEEPROMData[kMarkerOffsets[1]] != 0) return 0;

  CSVDeviceInfo info;
  if (!SerialNumberOf(m_pEEPROMData, info.szSerialNo)) {
    kr::log::writeSysLogLine("EEPROM read operation failed");
    return 0;
  }
  if (GetValueFromCSV(&info) != 0) std::memcpy(info.ucParam, kKRGorskDefaultParams, sizeof info.ucParam);

  for (size_t i = 0; i < 9; ++i) {
    if (DoWriteROMInfo(kKRGorskParamOffsets[i], info.ucParam[i]) != 0) {
      kr::log::writeSysLogLine("EEPROM write operation failed");
      return 0;
    }
  }
  if (DoReadROMInfo() != 0) {
    kr::log::writeSysLogLine("EEPROM read operation failed");
    return 0;
  }
  for (size_t i = 0; i < 9; ++i) {
    if (m_pEEPROMData[kKRGorskParamOffsets[i]] != info.ucParam[i]) {
      kr::log::writeSysLogLine("EEPROM check operation failed");
      return 0;
    }
  }
  kr::log::writeSysLogLine("Update completed");
  return 0;
}
