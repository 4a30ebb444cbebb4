// The command event of SendCommondToMonitor: a user event whose parameter is
// a command record {attributes 0, command identifier, menu 0, menu item 0},
// stamped with the time it was made. Delivered to the application object.
#pragma once

#include <QEvent>

#include <cstdint>

class KRCommandEvent : public QEvent {
 public:
  // The event type, registered once.
  static QEvent::Type eventType();

  explicit KRCommandEvent(uint32_t commandID);

  uint32_t attributes() const { return 0; }
  uint32_t commandID() const { return commandID_; }
  uint64_t menuRef() const { return 0; }
  uint16_t menuItemIndex() const { return 0; }
  // Microseconds since system start when the event was made.
  uint64_t eventTime() const { return eventTime_; }

 private:
  uint32_t commandID_;
  uint64_t eventTime_;
};
