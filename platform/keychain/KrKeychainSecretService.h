// The Secret Service backend of the keychain layer (libsecret).
//
// Items use one fixed schema, kKcSchemaName, whose attributes are "label",
// "account" and "description"; the item's own label is the "label" value.
// Items are created in the service's default collection (the user's login
// keyring).
//
// Every call runs on the backend's own worker thread, which owns a private
// GLib main context; the caller only waits on a condition variable, so no
// event loop of the caller's thread runs meanwhile. A call that does not end
// within the time-out is cancelled and answers TimedOut. Nothing prompts: a
// locked keychain or item answers Locked. Without a session bus or a service
// owning org.freedesktop.secrets the answer is NoService.
//
// This header has no GLib or Qt types; the backend's source includes
// libsecret and no Qt header (libsecret's headers clash with Qt's keywords).
#pragma once

#include <chrono>
#include <memory>

#include "KrKeychain.h"

namespace kr::keychain {

// Name of the libsecret schema of the suite's generic-password items.
inline constexpr const char kKcSchemaName[] = "com.korrivan.GenericPassword";

// Upper bound of one keychain operation (all its D-Bus calls together).
inline constexpr std::chrono::milliseconds kKeychainCallTimeout{10000};

std::shared_ptr<KrKeychain> makeSecretServiceKeychain(std::chrono::milliseconds timeout = kKeychainCallTimeout);

}  // namespace kr::keychain
