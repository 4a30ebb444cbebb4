// The user-interface hub as the foundation, the configuration store and the
// device layer see it, until the application shell builds the full hub on top
// of this class (it derives from KRUIController and keeps these members).
//
// `g_pUIController` points to the single hub; construct() sets it, the
// destructor clears it when it still points to the object being destroyed.
// The window type is read from any thread (the scan controller's threads ask
// whether a scan runs) and written on the main thread, so it is atomic; the
// other fields are main-thread state that the configuration store reads and
// sets directly. Plain C++: the device layer links this without Qt.
#pragma once

#include <atomic>
#include <cstdint>

// Values of the window type (getScanIntValueWithType(11)) that the foundation uses.
constexpr int32_t kKRWindowTypeScanning = 6;
constexpr int32_t kKRWindowTypeSkipButtonPoll = 17;
constexpr int32_t kKRWindowTypeCommonAlert = 20;

// The type number of getScanIntValueWithType that asks for the window type.
constexpr int kKRScanIntValueWindowType = 11;

class KRUIController {
 public:
  KRUIController() = default;
  virtual ~KRUIController();
  KRUIController(const KRUIController&) = delete;
  KRUIController& operator=(const KRUIController&) = delete;

  // Second-stage start-up: makes this object the process's hub. The full hub
  // also reads the quick-launch mode and the extension-application list here.
  virtual void construct();

  // Type 11: the current window type. Other types (device type and pair)
  // belong to the full hub; here they read 0.
  virtual int getScanIntValueWithType(int type) const;
  // Stores the window type of the window (or alert) being opened.
  virtual void setWindowTypeWhenWindowOpen(int type);

  // True from an extension application's registration of the manager until
  // that registration is released.
  virtual bool isRegisterByExtApp() const { return m_bRegisterByExtApp; }

  // Maps a delivery result of the partner plug-in to a scan error number:
  // -1006 → 4161, -1005 → 4165, -1004 and -1001 → 4164, -1002 → 4163, else 0.
  static int setUIMavlorinError(int deliveryResult);

  // 1 while quick-launch mode is on.
  uint8_t m_bPickPane = 1;
  // 0 none, 1 the custom quick-launch settings, 2 to 4 a predefined one.
  int32_t m_iPickPane = 0;
  bool m_bRegisterByExtApp = false;
  // Set by the configuration store before it ends the application for an
  // inaccessible Preferences folder: the termination is an error exit.
  bool m_bAppExitError = false;
  // Highest custom page-size ID stored since start (ordinary and overhead set).
  int32_t m_iLastestCustomPageID = 0;
  int32_t m_iLastestCustomPageIDLenk = 0;

 protected:
  std::atomic<int32_t> m_iWindowType{0};
};

extern KRUIController* g_pUIController;

// Runs the common-alert bracket: reads the hub's window type, sets 20, runs
// `body`, sets the value read. Without a hub `body` runs alone.
template <typename Body>
auto KRRunWithCommonAlertWindowType(Body&& body) -> decltype(body()) {
  KRUIController* hub = g_pUIController;
  const int previous = hub ? hub->getScanIntValueWithType(kKRScanIntValueWindowType) : 0;
  if (hub) hub->setWindowTypeWhenWindowOpen(kKRWindowTypeCommonAlert);
  struct Restore {
    KRUIController* hub;
    int previous;
    ~Restore() {
      if (hub) hub->setWindowTypeWhenWindowOpen(previous);
    }
  } restore{hub, previous};
  return body();
}
