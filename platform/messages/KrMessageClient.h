// Sending events to a process, from any thread.
//
// Each process listens on "<Runtime>/<pid>.sock" (KrMessageServer). Sending uses
// plain blocking sockets, so it works on threads without an event loop. Events
// to one receiver share one connection of this process, whichever thread sends
// them, so they arrive in the order they were sent; a question goes on a
// connection of its thread (each waits for its own reply there) once the
// receiver has read the events sent before it. A connection that broke is
// opened again once. Before each send the cache closes connections whose
// receiver has gone; the events' cache and each thread's hold at most
// kMaxCachedConnections (the one used longest ago is closed first).
//
// After connecting, the receiver's user id is checked (SO_PEERCRED): a socket
// whose listener belongs to another user gives kMsgNoSuchProcess, and nothing
// is sent on it.
//
// sendEvent() returns when the event has been handed to the receiver's socket
// (no reply, no time-out for the answer). sendQuestion() waits for the reply
// for `timeoutMs` (kDefaultTimeout: the settable default, 60 s unless set) and
// returns kMsgTimeout when none came; a non-zero status from the receiver's
// handler is returned, with the reply's parameters still filled in.
// An event to this very process from the thread of its KrMessageServer is
// dispatched without the socket (a question directly, an event queued on the
// event loop), so a handler's thread never waits for itself.
//
// Statuses: kMsgOk, kMsgBadParameter, kMsgNoSuchProcess, kMsgConnectionInvalid,
// kMsgEventNotHandled, kMsgTimeout or a handler's status. Nothing here throws.
#pragma once

#include <sys/types.h>

#include <string>

#include "KrAppleEvent.h"

namespace kr::messages {

inline constexpr int kDefaultTimeout = -1;
inline constexpr int kDefaultTimeoutMs = 60000;
inline constexpr int kMaxCachedConnections = 32;

// The time-out of questions sent with kDefaultTimeout (tests shorten it).
void setDefaultTimeoutMs(int ms);
int defaultTimeoutMs();

// "<Runtime>/<pid>.sock".
std::string socketPathFor(pid_t pid);

int sendEvent(pid_t pid, const KrAppleEvent& event);
int sendEvent(pid_t pid, uint32_t eventClass, uint32_t eventId, const QVariantMap& params = {});
int sendQuestion(pid_t pid, const KrAppleEvent& question, KrAppleEvent* reply, int timeoutMs = kDefaultTimeout);

// Addressed by bundle identifier through the process registry; kMsgNoSuchProcess
// when no registered process has it.
int sendEventToBundle(const std::string& bundleId, const KrAppleEvent& event);

// The standard quit event and the activate ("bring to the front") event.
int sendQuit(pid_t pid);
int sendActivate(pid_t pid);

// Closes this thread's cached connections (also done when the thread ends) and
// the events' shared ones.
void closeThreadConnections();

}  // namespace kr::messages
