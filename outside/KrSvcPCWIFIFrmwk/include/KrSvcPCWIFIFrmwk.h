// KrSvcPCWIFIFrmwk: the computer's side of the network scanner's wire protocol
// (PROTOCOL.md beside this folder). Plain C++, no Qt.
//
// KrSvcPCWIFIDeviceFinder finds scanners: it listens for their power-on
// notices on a reception port and sends searches to a search destination,
// keeping a list of the scanners found. One per process.
//
// KrSvcPCWIFIFrmwk carries everything else to one reserved scanner: the
// reservation (with the password proven on both sides, never sent), the
// keep-alive, the scanner's events and the commands. One per network
// controller; it is made with the process's finder.
//
// Results are 32-bit codes: 0 success, the KRSVCPCWIFI_ERR_* values below.
// Calls that take a `scannerStatus` hand out the scanner's status: the value
// the scanner answered when the result is 0x20002, else 0. Output buffers are
// the caller's and have the sizes given; image buffers are the framework's,
// handed back with deleteImageData.
//
// Threads: every call may come from any thread; the calls of one framework
// object are serialized inside it (one command at a time). Callbacks run on
// the framework's own threads: the power-on callback on the finder's receive
// thread, the event callback on the reservation's event thread. A callback may
// call the framework, but releaseScanner from inside the event callback does
// not wait for that thread. Nothing throws. Secrets (passwords, proofs) never
// reach the log.
//
// The classes are virtual so that tests can stand a recording object in for
// the real one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// ----- result codes -------------------------------------------------------------------------
inline constexpr int32_t KRSVCPCWIFI_OK = 0;
inline constexpr int32_t KRSVCPCWIFI_ERR_NOT_CONNECTED = 0x10001;
inline constexpr int32_t KRSVCPCWIFI_ERR_CONNECT_FAILED = 0x10002;
inline constexpr int32_t KRSVCPCWIFI_ERR_TIMEOUT = 0x10003;
inline constexpr int32_t KRSVCPCWIFI_ERR_CONNECTION_LOST = 0x10004;
inline constexpr int32_t KRSVCPCWIFI_ERR_PROTOCOL = 0x10005;
inline constexpr int32_t KRSVCPCWIFI_ERR_SOCKET = 0x10006;
inline constexpr int32_t KRSVCPCWIFI_ERR_SCANNER_STATUS = 0x20002;
inline constexpr int32_t KRSVCPCWIFI_ERR_SCANNER_RESERVED = 0x20003;
inline constexpr int32_t KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWDOPT = 0x20004;
inline constexpr int32_t KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWD = 0x20005;
inline constexpr int32_t KRSVCPCWIFI_ERR_INVALID_ARGUMENT = 0x30001;
inline constexpr int32_t KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT = 0x30006;

// Scanner status values handed out.
inline constexpr int32_t KRSVCPCWIFI_STATUS_GOOD = 0;
inline constexpr int32_t KRSVCPCWIFI_STATUS_CHECK_CONDITION = 2;
inline constexpr int32_t KRSVCPCWIFI_STATUS_BUSY = 8;
inline constexpr int32_t KRSVCPCWIFI_STATUS_RESERVED_BY_OTHER = -1;

// Default ports.
inline constexpr uint16_t KRSVCPCWIFI_DEFAULT_RECEPTION_PORT = 54220;
inline constexpr uint16_t KRSVCPCWIFI_DEFAULT_SEARCH_PORT = 54230;
inline constexpr char KRSVCPCWIFI_DEFAULT_SEARCH_ADDRESS[] = "255.255.255.255";

// Event types of the event callback. 2, 3 and 7 are the computer's own (an
// EVENT of those types from the scanner is itself a protocol error, 7); any
// other type the scanner sends, later ones above 10 included, is delivered as
// it is and the reservation stays.
inline constexpr int32_t KRSVCPCWIFI_EVENT_BUTTON = 1;
inline constexpr int32_t KRSVCPCWIFI_EVENT_CONNECTION_ENDED = 2;
inline constexpr int32_t KRSVCPCWIFI_EVENT_KEEPALIVE_TIMEOUT = 3;
inline constexpr int32_t KRSVCPCWIFI_EVENT_MOBILE_OCCUPIED = 4;
inline constexpr int32_t KRSVCPCWIFI_EVENT_POWER_OFF = 5;
inline constexpr int32_t KRSVCPCWIFI_EVENT_USB_CLAIMED = 6;
inline constexpr int32_t KRSVCPCWIFI_EVENT_PROTOCOL_ERROR = 7;
inline constexpr int32_t KRSVCPCWIFI_EVENT_SLEEP = 8;
inline constexpr int32_t KRSVCPCWIFI_EVENT_NOTICE = 9;
inline constexpr int32_t KRSVCPCWIFI_EVENT_LEFT_NETWORK = 10;

// One found scanner (the scanner record of PROTOCOL.md, decoded). The keys
// its users know it by are given with each field.
struct KrSvcPCWIFIScannerInfo {
  std::string name;           // "Name"
  std::string macAddress;     // "MacAddress": "XX:XX:XX:XX:XX:XX"
  std::string ip;             // "Ip": dotted IPv4 text
  uint16_t port = 0;          // "Port": the scanner's TCP control port
  uint64_t hostID = UINT64_MAX;  // "HostID": registered computer, all bits set when none
  int32_t deviceStatus = 0;   // "DeviceStatus": 1, 4 free; 2 reserved; 3 mobile
  int32_t connectStatus1 = 0; // "ConnectStatus1"
  std::string hostIPAddress;  // "HostIPAddress"
  std::string productID;      // "ProductID": 16 characters
  uint16_t useIFVersion = 0;  // "UseIFVersion"
  int32_t passWordExist = 0;  // "PassWordExist"

  bool operator==(const KrSvcPCWIFIScannerInfo&) const = default;
};

// A scanner's power-on notice: its address and MAC address texts.
using KrSvcPCWIFIPowerOnCallback = void (*)(const char* address, const char* macAddress);
// An event of the reserved scanner (the scanner it was reserved with, the
// type: one of the KRSVCPCWIFI_EVENT_* values, or a later type the scanner
// defines, delivered as it is).
using KrSvcPCWIFIEventCallback = void (*)(const KrSvcPCWIFIScannerInfo& scanner, int32_t type);

// The window descriptor of setParams (48 bytes, fields little-endian).
#pragma pack(push, 1)
struct _KrSvcPCWIFI_SendDataOutSetParamsWindowDescriptor {
  uint8_t ucReserved0;     // 0
  uint8_t ucFlag;          // 0x10
  uint16_t usXResolution;
  uint16_t usYResolution;
  uint8_t ucByte6;         // 5
  uint8_t ucByte7;         // 0x81
  uint8_t ucJpegQuality;
  uint8_t ucReserved9;
  uint32_t ulWidth;
  uint32_t ulLength;
  uint8_t ucByte18;        // 4
  uint8_t ucReserved[29];
};
#pragma pack(pop)
static_assert(sizeof(_KrSvcPCWIFI_SendDataOutSetParamsWindowDescriptor) == 48, "the descriptor is 48 bytes");

class KrSvcPCWIFIDeviceFinder {
 public:
  KrSvcPCWIFIDeviceFinder();
  virtual ~KrSvcPCWIFIDeviceFinder();
  KrSvcPCWIFIDeviceFinder(const KrSvcPCWIFIDeviceFinder&) = delete;
  KrSvcPCWIFIDeviceFinder& operator=(const KrSvcPCWIFIDeviceFinder&) = delete;

  // Where searches go: an IPv4 address text (a broadcast address, or a
  // scanner's) and the scanners' search port. Default 255.255.255.255:54230.
  virtual void setSearchDestination(const std::string& address, uint16_t port);

  // Binds the reception port (UDP, every local address) and keeps the
  // callback: 0, or 0x10006 when the port cannot be bound (in use). A second
  // call rebinds.
  virtual int32_t setScannerPowerOnNotificationWithPort(uint16_t port, KrSvcPCWIFIPowerOnCallback callback);
  // Starts and stops delivering notices (the socket stays bound, and a notice
  // enters the found list either way): 0, or 0x10006 before a port was bound.
  virtual int32_t startScannerPowerOnNotification();
  virtual int32_t stopScannerPowerOnNotification();

  // Starts a search in the background and returns at once: kind 0, 1 or 2
  // (PROTOCOL.md), the address for kinds 1 and 2 (ignored for 0), `sendCount`
  // datagrams (1 to 10000) `sendTimeInterval` seconds apart, then answers
  // are taken for max(`sendTimeInterval`, 1 s); with `clearDeviceList` the
  // found list is emptied first. A new search replaces a running one. 0, or
  // 0x30001 for a bad kind, address or count, 0x10006 when no socket opens.
  virtual int32_t searchScanner(int32_t kind, const std::string& ipAddress, double sendTimeInterval, int32_t sendCount,
                                bool clearDeviceList);
  // A copy of the found list (in the order first heard): 0.
  virtual int32_t getSearchScanner(std::vector<KrSvcPCWIFIScannerInfo>* scanners);
  // Stops a running search (the list stays) / stops it and empties the list: 0.
  virtual int32_t cancelSearchScanner();
  virtual int32_t deleteSearchScanner();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class KrSvcPCWIFIFrmwk {
 public:
  // initWithDeviceFinder: the finder is not owned (it outlives the object).
  explicit KrSvcPCWIFIFrmwk(KrSvcPCWIFIDeviceFinder* finder);
  // Ends a reservation still held (as releaseScanner(false)) and joins its threads.
  virtual ~KrSvcPCWIFIFrmwk();
  KrSvcPCWIFIFrmwk(const KrSvcPCWIFIFrmwk&) = delete;
  KrSvcPCWIFIFrmwk& operator=(const KrSvcPCWIFIFrmwk&) = delete;

  // The framework's own log (process-wide): lines at `level` and below are
  // appended to `path`, which is started afresh (the old one kept as
  // "<path>.1") once it exceeds `maxFileKBSize` KiB. Empty path: no log.
  static void setLogInfo(const std::string& path, int32_t level, int32_t maxFileKBSize);

  // Reserves the scanner (PROTOCOL.md, "Reservation"): 0, 0x10002, 0x10003,
  // 0x20002, 0x20003, 0x20004, 0x20005, 0x30001 (no address or port). The
  // keep-alive seconds 0 count as 30. Events go to `callback` (may be null)
  // until the reservation ends.
  virtual int32_t reserveScanner(const KrSvcPCWIFIScannerInfo& scanner, const std::string& password,
                                 uint8_t keepAliveTimeInterval, KrSvcPCWIFIEventCallback callback, uint64_t hostId);
  // Ends the reservation (RELEASE with `flag`, its reply awaited at most 2 s),
  // closes both connections and joins the event thread: 0; 0x20002 when the
  // scanner answered another status, 0x10003 without a reply in time, 0x10004
  // when the connection closed first; 0x10001 when none is held. The
  // reservation has ended in every case.
  virtual int32_t releaseScanner(bool flag);
  // Closes the control connection; the next command opens a new one.
  virtual void closeScannerCtrlConnection();

  virtual int32_t inquiry(uint8_t page, uint8_t outData[96], int32_t* scannerStatus);
  virtual int32_t requestSense(uint8_t senseData[18]);
  // Normal time-out 30 s; `normalTimeout` false: 2 s (the button check).
  virtual int32_t getHardwareStatus(uint8_t status[32], int32_t* scannerStatus, bool normalTimeout);
  // 0x80: 32 bytes, 0x81: 8 bytes. The numbers come out in host byte order:
  // 0x80 the 32-bit values at 0, 4, 8 and 12; 0x81 the 16-bit value at 4.
  virtual int32_t getImageInfo(uint8_t kind, uint8_t* outData, int32_t* scannerStatus);
  // `size` must be 80 (the two records together).
  virtual int32_t setParams(uint32_t size, const uint8_t paramsData[32],
                            const _KrSvcPCWIFI_SendDataOutSetParamsWindowDescriptor* windowDescriptor,
                            int32_t* scannerStatus);
  virtual int32_t setPreReadMode(const uint8_t pageRecord[32], int32_t* scannerStatus);
  virtual int32_t startJob(int32_t* scannerStatus);
  virtual int32_t endJob(int32_t* scannerStatus);
  virtual int32_t startPaper(int32_t* scannerStatus);
  virtual int32_t resetConsumablesInfo(int32_t* scannerStatus);
  virtual int32_t cancelScan(uint8_t flag, int32_t* scannerStatus);
  // One face (0 front, 0x80 back) into a framework buffer (null with size 0
  // for an empty face). The two image-data calls wait past 30 s while the
  // reply's bytes keep coming; 30 s without a byte ends them (0x10003).
  virtual int32_t getImageData(uint8_t face, char** imageData, uint32_t* imageDataSize, int32_t* scannerStatus);
  virtual int32_t getImageDataForMutualTransfer(char** frontImageData, uint32_t* frontImageDataSize,
                                                char** backImageData, uint32_t* backImageDataSize,
                                                int32_t* scannerStatus);
  // Hands a framework buffer back and clears the pointer (null: nothing).
  virtual void deleteImageData(char** imageData);
  // The three counters, in host byte order.
  virtual int32_t getConsumablesInfo(uint32_t counters[3], int32_t* scannerStatus);
  virtual int32_t getPowerInfo(uint8_t info[2], int32_t* scannerStatus);
  virtual int32_t setPowerInfo(const uint8_t info[2], int32_t* scannerStatus);
  virtual int32_t getWifiStatus(int32_t* intensity);

 protected:
  // For test stand-ins that make no connection.
  KrSvcPCWIFIFrmwk();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
