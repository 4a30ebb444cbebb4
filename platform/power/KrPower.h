// System power layer: the system's sleep and wake messages and this login
// session's switches to the front and to the background.
//
// One interface, KrPowerSource, with one backend per file: logind over Qt
// D-Bus on the system bus (KrPowerLogind.h), a scripted backend through which
// tests inject the messages (KrPowerScripted.h) and a null backend that never
// delivers anything (where logind is absent).
//
// The messages carry the numbers of the manager's power callback
// (kKrPowerCanSystemSleep ...). A source delivers them to its listener on the
// thread that started it (the power thread), each with an argument that the
// reply (allow or cancel) hands back.
#pragma once

#include <cstdint>
#include <memory>

namespace kr::power {

constexpr uint32_t kKrPowerCanSystemSleep = 0xE0000270;
constexpr uint32_t kKrPowerSystemWillSleep = 0xE0000280;
constexpr uint32_t kKrPowerSystemWillNotSleep = 0xE0000290;
constexpr uint32_t kKrPowerSystemHasPoweredOn = 0xE0000300;

// Reply results: 0 success, kKrPowerReplyFailed when the reply could not be
// given (no source started, or the system refused it).
constexpr int kKrPowerReplyFailed = -1;

enum class KrSessionChange {
  BecameActive,    // this session came to the front
  ResignedActive,  // another session came to the front
};

class KrPowerListener {
 public:
  virtual ~KrPowerListener() = default;
  // A power message; answer a can-sleep or will-sleep one with
  // allowPowerChange / cancelPowerChange and `argument`.
  virtual void powerMessage(uint32_t messageType, intptr_t argument) = 0;
  virtual void sessionChanged(KrSessionChange change) = 0;
};

class KrPowerSource {
 public:
  virtual ~KrPowerSource() = default;
  KrPowerSource() = default;
  KrPowerSource(const KrPowerSource&) = delete;
  KrPowerSource& operator=(const KrPowerSource&) = delete;

  // Registers `listener` (not owned; it outlives stop()). False when the
  // registration failed: nothing will be delivered.
  virtual bool start(KrPowerListener* listener) = 0;
  // Ends the deliveries; start may follow again.
  virtual void stop() = 0;
  // Lets the pending sleep go ahead / refuses it.
  virtual int allowPowerChange(intptr_t argument) = 0;
  virtual int cancelPowerChange(intptr_t argument) = 0;
  // While set, sleep requests are refused before they become will-sleep
  // (the system's form of refusing can-sleep while a scan runs).
  virtual void setSleepBlocked(bool blocked) = 0;
};

// A source that registers (start returns true) and never delivers; replies fail.
std::shared_ptr<KrPowerSource> makeNullPowerSource();

// The source the manager uses: logind when it answers on the system bus,
// else the null source, unless one was installed. Thread-safe.
std::shared_ptr<KrPowerSource> defaultPowerSource();
// Installs `source` as the default (nullptr returns to the automatic choice).
void setDefaultPowerSource(std::shared_ptr<KrPowerSource> source);

}  // namespace kr::power
