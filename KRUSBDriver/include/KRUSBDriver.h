// KRUSBDriver: the manager's connection to one USB scanner.
//
// It finds the scanner by vendor and product identifier at the location
// identifier an arrival wrote into m_ulLocationID, opens it through one of the
// backends of KRUSBTransport.h (configuration 1, the first interface, which it
// claims, its first bulk IN and first bulk OUT endpoints) and moves bytes with
// time-outs: 20 s while the scan controller's hardware type is below 20 (also
// when no scan controller is installed), else 60 s. An interface that another
// program (or another transport) has claimed fails the open with 0xF0000001
// and EBUSY (16) in m_ulLastError, on every backend.
//
// It also carries two locks (KRUSBLockFile.h: a 0600 lock file in the 0700
// runtime folder held with flock, beside an in-process flag): the device lock,
// which every user takes around a whole command sequence (the transport never
// takes it itself), and the interface lock, which the transport takes around
// each transfer and around closing. Both belong to the device, not to the
// transport: they are taken for the location of the device the transport is
// open on, or, while it is closed, for m_ulLocationID (the device its next
// open looks for). So the transports and processes of the user that work with
// one scanner exclude each other, whatever slot each one uses. Lock calls never
// block: callers retry while they get 0xE0020002. A transfer waits for the
// interface lock at most KRUSBInterfaceWaitLimitMs() (3 ms between tries),
// then fails; without a usable runtime folder the lock calls give 0xE0020001
// and transfers and closing are still serialised within the process.
//
// Results are device error codes (KRDevErrorCodes.h): 0, 0xF0000001 with the
// cause in m_ulLastError (a USB code of KRUSBTransport.h or an errno),
// 0xE0010001 for a transfer on a closed transport, 0xE0020001 (no lock) and
// 0xE0020002 (busy) from the lock calls. Nothing throws. Not copyable.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KRUSBLockFile.h"
#include "KRUSBTransport.h"

// The lock files' name stems (KRUSBLockFile::fileName).
inline constexpr char kKRUSBDeviceLockStem[] = "krusbd.devicelock";
inline constexpr char kKRUSBInterfaceLockStem[] = "krusbd.interfacelock";
// Longest wait of a transfer for the interface lock (the DESIGN's bound for
// waits the protocol leaves open).
inline constexpr uint32_t kKRUSBInterfaceWaitLimitMs = 120000;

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
  // The location the locks are taken for now: the open device's, else
  // m_ulLocationID.
  uint32_t LockLocation() const;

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
  // The device lock and the interface lock.
  KRUSBLockFile m_semDevice{kKRUSBDeviceLockStem};
  KRUSBLockFile m_semInterface{kKRUSBInterfaceLockStem};
  // The location an open must match; written by the arrival handler.
  uint32_t m_ulLocationID = 0;
  // Set by the removal handler while it reports this transport's removal.
  bool m_bDeviceRemoved = false;
  // The lock could be set up (the runtime folder is ready); without it the
  // lock calls give 0xE0020001.
  bool m_bDeviceSemValid = false;
  bool m_bInterfaceSemValid = false;
  // 0x0200 for a high-speed device, else 0x0101.
  uint16_t m_usUSBReleaseNumber = 0;
  // The product identifier OpenDevice() looks for.
  uint16_t m_usProductID = 0;

 private:
  int DeviceStep(const KRUSBDeviceInfo& device);
  int InterfaceStep(KRUSBDeviceLink& link, std::vector<KRUSBEndpoint>& endpoints);
  enum class InterfaceHold { None, Lock, Fallback, TimedOut };
  // Takes the interface lock for a transfer or a close (3 ms between tries
  // while it is busy, TimedOut after KRUSBInterfaceWaitLimitMs()); EndInterfaceUse
  // releases what was taken.
  InterfaceHold BeginInterfaceUse();
  void EndInterfaceUse(InterfaceHold hold);
  int Transfer(bool in, void* data, unsigned long length, unsigned long* received);

  int TakeLock(bool valid, KRUSBLockFile& lock);
  int ReleaseLock(bool valid, KRUSBLockFile& lock);

  std::vector<KRUSBEndpoint> m_endpoints;
  // The open device's location, or -1 while closed (read by lock calls of
  // other threads).
  std::atomic<int64_t> m_openLocation{-1};
  // Serialises transfers and closing within the process when the interface
  // lock could not be set up.
  std::mutex m_interfaceFallback;
};

// The product identifier a new transport starts with for a default hardware
// type: 14 DweftM, 15 DweftMi, 16 the edition's model (main identifier),
// 22 Norla, 23 Norlai, 40 Lenk, anything else Kiber.
uint16_t KRUSBDefaultProductID(uint8_t defaultDeviceType);

// Transfer time-out for a hardware type: 20000 ms below 20, else 60000 ms
// (or the values set through KRUSBDriverTestSeam.h).
uint32_t KRUSBTransferTimeoutMs(uint8_t hardwareType);
// The interface-lock wait of a transfer: kKRUSBInterfaceWaitLimitMs (or the
// value set through KRUSBDriverTestSeam.h).
uint32_t KRUSBInterfaceWaitLimitMs();
