// KRUSBDriver: the manager's connection to one USB scanner.
//
// It finds the scanner by vendor and product identifier at the location
// identifier an arrival wrote into m_ulLocationID, opens it through one of the
// backends of KRUSBTransport.h (configuration 1, the first interface, its
// first bulk IN and first bulk OUT endpoints) and moves bytes with time-outs:
// 20 s while the scan controller's hardware type is below 20 (also when no
// scan controller is installed), else 60 s.
//
// It also carries two cross-thread locks as named POSIX semaphores (made anew
// at construction, 0600, value 1; the name carries a short token of the user,
// KRUSBUserToken): the device lock, which every user takes around a whole
// command sequence (the transport never takes it itself), and the interface
// lock, which the transport takes around each transfer and around closing.
// Lock calls never block: callers retry while they get 0xE0020002. Without an
// interface semaphore, transfers and closing are still serialised within the
// process.
//
// Results are device error codes (KRDevErrorCodes.h): 0, 0xF0000001 with the
// cause in m_ulLastError (a USB code of KRUSBTransport.h or an errno),
// 0xE0010001 for a transfer on a closed transport, 0xE0020001 (no semaphore)
// and 0xE0020002 (busy) from the lock calls. Nothing throws. Not copyable.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KRUSBTransport.h"

// Numbers the semaphores of all transports of the process (post-incremented).
extern std::atomic<uint32_t> g_uiLockID;

// Size of the semaphore name members (terminator included).
inline constexpr size_t kKRUSBSemNameSize = 30;

class KRUSBDriver {
 public:
  KRUSBDriver();
  ~KRUSBDriver();
  KRUSBDriver(const KRUSBDriver&) = delete;
  KRUSBDriver& operator=(const KRUSBDriver&) = delete;

  // OpenDevice(the maker's vendor identifier, m_usProductID).
  int OpenDevice();
  // Opens the first device with these identifiers at m_ulLocationID: 0 or 0xF0000001.
  int OpenDevice(long vendor, long product);
  void CloseDevice();
  // One bulk OUT transfer of `length` bytes: 0, 0xE0010001 or 0xF0000001.
  int RawWriteData(void* data, unsigned long length);
  // One bulk IN transfer of up to `length` bytes; on success the count goes
  // to `*received`: 0, 0xE0010001 or 0xF0000001.
  int RawReadData(void* buffer, unsigned long length, unsigned long* received);
  int LockDevice();
  int UnlockDevice();
  int LockInterface();
  int UnlockInterface();
  bool IsVailid() const { return bValid; }

  // Last operating-system error of a failed step (KRUSBErrorCode()).
  uint32_t m_ulLastError = 0;
  // The scanner is open (device, interface and both pipes ready).
  bool bValid = false;
  // The matched device and, while open, its link (the open device with its
  // claimed first interface).
  KRUSBDeviceInfo m_usbDeviceRef;
  std::unique_ptr<KRUSBDeviceLink> m_ppDeviceInterface;
  // Pipe indexes (1-based, in endpoint order) of the first bulk IN and bulk
  // OUT endpoints; 0 = none.
  uint8_t m_inPipeRef = 0;
  uint8_t m_outPipeRef = 0;
  sem_t* m_semDevice = nullptr;
  sem_t* m_semInterface = nullptr;
  // The location an open must match; written by the arrival handler.
  uint32_t m_ulLocationID = 0;
  // Set by the removal handler while it reports this transport's removal.
  bool m_bDeviceRemoved = false;
  bool m_bDeviceSemValid = false;
  bool m_bInterfaceSemValid = false;
  char m_szDeviceSemName[kKRUSBSemNameSize] = {};
  char m_szInterfaceSemName[kKRUSBSemNameSize] = {};
  // 0x0200 for a high-speed device, else 0x0101.
  uint16_t m_usUSBReleaseNumber = 0;
  // The product identifier OpenDevice() looks for.
  uint16_t m_usProductID = 0;

 private:
  int DeviceStep(const KRUSBDeviceInfo& device);
  int InterfaceStep(KRUSBDeviceLink& link, std::vector<KRUSBEndpoint>& endpoints);
  enum class InterfaceHold { None, Semaphore, Fallback };
  // Takes the interface lock for a transfer or a close (3 ms between tries
  // while it is busy); EndInterfaceUse releases what was taken.
  InterfaceHold BeginInterfaceUse();
  void EndInterfaceUse(InterfaceHold hold);
  int Transfer(bool in, void* data, unsigned long length, unsigned long* received);

  std::vector<KRUSBEndpoint> m_endpoints;
  // Serialises transfers and closing within the process when the interface
  // semaphore could not be made.
  std::mutex m_interfaceFallback;
};

// The product identifier a new transport starts with for a default hardware
// type: 14 DweftM, 15 DweftMi, 16 the edition's model (main identifier),
// 22 Norla, 23 Norlai, 40 Lenk, anything else Kiber.
uint16_t KRUSBDefaultProductID(uint8_t defaultDeviceType);

// The short user part of the semaphore names, at most 4 characters: the
// user id in base 36 (a hash of it for ids of more than 4 digits); below
// KR_ROOT a hash of the user id and the root.
std::string KRUSBUserToken();
// Writes "<stem><id>.<user token>" into `out` (kKRUSBSemNameSize bytes).
// False, with `out` emptied, when it does not fit.
bool KRUSBSemaphoreName(char* out, const char* stem, uint32_t id);

// Transfer time-out for a hardware type: 20000 ms below 20, else 60000 ms
// (or the values set through KRUSBDriverTestSeam.h).
uint32_t KRUSBTransferTimeoutMs(uint8_t hardwareType);
