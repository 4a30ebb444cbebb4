// A Secret Service for keychain tests.
//
// ensureTestKeyring() makes sure that org.freedesktop.secrets answers on the
// session bus of this test process. scripts/test.sh runs every test inside
// dbus-run-session with an unlocked gnome-keyring and sets
// KR_TEST_KEYRING=required: then a missing service is a failure, never a skip.
// Run alone (no such variable, no service), the first call starts a private
// dbus-daemon and gnome-keyring-daemon below the sandbox, points
// DBUS_SESSION_BUS_ADDRESS at it and stops both when the process ends.
// Call it before the first keychain call of the process.
#pragma once

#include <string>

namespace kr::test {

// Empty when a service answers; otherwise why not (for the test's failure message).
std::string ensureTestKeyring();
// True when org.freedesktop.secrets has an owner on the bus at `address`
// (the session bus when empty), asked with a private connection within 2 s.
bool secretServiceOnBus(const std::string& address = {});
// A MAC address text for a keychain item of this test run ("0a:" (a locally
// administered address with a lower-case letter, so its upper-case form is
// another identity) and the low byte of the process id, then four random
// bytes): runs share the keyring.
std::string freshKeychainIdentity();

}  // namespace kr::test
