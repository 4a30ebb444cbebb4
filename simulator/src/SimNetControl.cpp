// The network personality's control lines (`net ...`, `set net ...`,
// `get net ...`) and the existing lines it acts on as well: a button press
// and sleep send their events while a computer holds the scanner.
#include <arpa/inet.h>

#include "SimAnswer.h"
#include "SimNet.h"

namespace krsim {
namespace {

// The sign is handled here because parseNumber yields an unsigned value: "-60" is parsed as 60 and
// then negated. The limit 0x7fffffff holds for both signs, so -2147483647 passes and -2147483648
// is refused. out is written only on success.
bool parseSigned32(const std::string& s, int32_t& out) {
  uint64_t v = 0;
  const bool neg = !s.empty() && s[0] == '-';
  if (!parseNumber(neg ? s.substr(1) : s, v) || v > 0x7fffffff) return false;
  out = neg ? -int32_t(v) : int32_t(v);
  return true;
}

}  // namespace

// nullopt means the line is none of these and stays with the caller. Press and sleep lines go to
// the scanner first, and an event follows only when it answered "ok".
std::optional<std::string> SimNet::control(const std::string& verb, const std::vector<std::string>& w) {
  if (verb == "net") return netLine(w);
  if (verb == "set" && !w.empty() && w[0] == "net") return setLine(w);
  if (verb == "get" && !w.empty() && w[0] == "net") return getLine(w);
  if (verb == "press") {
    std::string answer = scanner_.control(verb, w);
    // The result of sendEvent is ignored on purpose of the answer: without a reservation the press
    // still counts and the line still says "ok".
    if (answer == "ok") sendEvent(1);  // the hardware status reports the press as well
    return answer;
  }
  if (verb == "set" && !w.empty() && w[0] == "sleep") {
    std::string answer = scanner_.control(verb, w);
    if (answer != "ok") return answer;
    const bool on = w[1] == "on";
    bool was;
    {
      // The old and new state are swapped in one locked step, and the lock is released before
      // sendEvent, which takes the same non-recursive mutex and would otherwise deadlock.
      std::lock_guard<std::mutex> g(mutex_);
      was = asleep_;
      asleep_ = on;
    }
    if (on) sendEvent(8);
    else if (was) sendEvent(9);  // it woke up
    return answer;
  }
  return std::nullopt;
}

std::string SimNet::netLine(const std::vector<std::string>& w) {
  const std::string what = w.empty() ? std::string() : w[0];
  if (what == "poweron" && w.size() == 1) return sendPowerOn() ? "ok" : "error POWER_ON could not be sent";
  if (what == "event") {
    uint64_t n = 0;
    // The type must fit the 32-bit field of the event message. Types 4, 5, 6 and 10 also end the
    // reservation inside sendEvent.
    if (w.size() != 2 || !parseNumber(w[1], n) || n > 0xffffffffull) return "error net event takes an event type";
    return sendEvent(uint32_t(n)) ? "ok" : "error no reservation";
  }
  if (what == "close" && w.size() == 1) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!reserved_) return "error no reservation";
    endReservationLocked("close");
    return "ok";
  }
  if (what == "silence" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
    std::lock_guard<std::mutex> g(mutex_);
    silent_ = w[1] == "on";
    return "ok";
  }
  if (what == "mobile" && w.size() == 2 && w[1] == "hold") {
    bool wasReserved;
    {
      std::lock_guard<std::mutex> g(mutex_);
      mobileHeld_ = true;
      deviceStatus_ = 3;
      wasReserved = reserved_;
      // A handshake has no reservation to send an event to, so it is cut here. A full reservation
      // is left to event 4 below, a closing type, which tells the computer before its connection
      // ends. mobileHeld_ is already set, so either path leaves the device status at 3.
      if (!wasReserved && session_) endReservationLocked("mobile");  // a handshake under way ends
    }
    if (wasReserved) sendEvent(4);
    return "ok";
  }
  if (what == "mobile" && w.size() == 2 && w[1] == "release") {
    std::lock_guard<std::mutex> g(mutex_);
    mobileHeld_ = false;
    // Only the status that the hold set is turned back; any other value stays.
    if (deviceStatus_ == 3) deviceStatus_ = 4;
    return "ok";
  }
  return "error net takes poweron, event N, close, silence on|off or mobile hold|release";
}

std::string SimNet::setLine(const std::vector<std::string>& w) {
  std::lock_guard<std::mutex> g(mutex_);
  const std::string what = w.size() > 1 ? w[1] : std::string();
  if (what == "impostor" && w.size() == 3 && (w[2] == "on" || w[2] == "off")) {
    impostor_ = w[2] == "on";
    return "ok";
  }
  uint64_t n = 0;
  if (what == "ifversion") {
    if (w.size() != 3 || !parseNumber(w[2], n) || n > 0xffff) return "error set net ifversion takes 0 to 65535";
    ifVersion_ = uint16_t(n);
    return "ok";
  }
  if (what == "signal") {
    int32_t v = 0;
    if (w.size() != 3 || !parseSigned32(w[2], v)) return "error set net signal takes a number";
    signal_ = v;
    return "ok";
  }
  if (what == "log" && w.size() == 3 && w[2] == "clear") {
    requests_.clear();
    return "ok";
  }
  return "error set net takes impostor on|off, ifversion N, signal N or log clear";
}

std::string SimNet::getLine(const std::vector<std::string>& w) {
  std::lock_guard<std::mutex> g(mutex_);
  if (w.size() == 1) {
    // hostAddress_ is kept in host byte order and inet_ntop reads network order, hence the swap.
    // Without a reservation the address is 0 and prints as 0.0.0.0.
    in_addr a{htonl(hostAddress_)};
    char ip[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &a, ip, sizeof ip);
    return std::string("ok reserved=") + (reserved_ ? "1" : "0") +
           " host=" + (reserved_ ? hexOf(host_.data(), host_.size()) : std::string("none")) + " hostip=" + ip +
           " status=" + std::to_string(deviceStatus_) + " control=" + (control_ ? "1" : "0") +
           " keepalive=" + std::to_string(keepAlive_);
  }
  if (w.size() == 2 && w[1] == "log") {
    std::string out = "ok";
    // The first entry follows "ok" after a blank and later ones after a bar, as in "ok a | b". An
    // empty log answers plain "ok".
    for (size_t i = 0; i < requests_.size(); ++i) out += (i ? " | " : " ") + requests_[i];
    return out;
  }
  return "error get net takes nothing or log";
}

}  // namespace krsim
