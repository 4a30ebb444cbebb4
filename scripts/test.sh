#!/usr/bin/env bash
# Installs what the build needs, builds everything (with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test through CTest. With tests,
# the project's own libraries are shared libraries in build/lib (KR_SHARED_LIBS
# in cmake/KrCommon.cmake), which keeps the build folder near 6 GB.
#
# The tests run inside a private D-Bus session (dbus-run-session) with an
# unlocked gnome-keyring as its Secret Service, for the keychain tests. The
# keyring's HOME and XDG_RUNTIME_DIR lie in the build folder, never in the
# real home; the keyring is stopped when the tests end, whatever happens.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KR_BUILD_DIR:-$top/build}"

if [ "${1:-}" != "--in-session" ]; then
  bash "$top/scripts/install-deps.sh" --log "$build/install-deps.log"
  bash "$top/scripts/build.sh" -DKR_SANITIZE=ON
  exec dbus-run-session -- bash "$top/scripts/test.sh" --in-session
fi

# Inside the session bus: a throwaway keyring with a random password.
keyring="$build/test-keyring"
rm -rf "$keyring"
mkdir -p "$keyring/home" "$keyring/run"
chmod 700 "$keyring/home" "$keyring/run"
keyring_pid=""
stop_keyring() {
  if [ -n "$keyring_pid" ]; then
    kill "$keyring_pid" 2>/dev/null || true
    wait "$keyring_pid" 2>/dev/null || true
    keyring_pid=""
  fi
}
trap stop_keyring EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

password="$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')"
# --unlock reads the password from standard input until its end, then creates
# and unlocks the login keyring; without it every store would wait for a prompt.
# The XDG folders are set too: an XDG_DATA_HOME of the caller would otherwise
# put the keyring files (and an existing login keyring) outside the build folder.
HOME="$keyring/home" XDG_RUNTIME_DIR="$keyring/run" XDG_DATA_HOME="$keyring/home/.local/share" \
  XDG_CONFIG_HOME="$keyring/home/.config" XDG_CACHE_HOME="$keyring/home/.cache" \
  gnome-keyring-daemon --foreground --unlock --components=secrets \
  < <(printf '%s' "$password") > "$keyring/daemon.log" 2>&1 &
keyring_pid=$!
unset password

service_on_bus() {
  dbus-send --session --print-reply=literal --reply-timeout=2000 --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q true
}
for _ in $(seq 1 150); do
  service_on_bus && break
  if ! kill -0 "$keyring_pid" 2>/dev/null; then break; fi
  sleep 0.2
done
if ! service_on_bus; then
  echo "test.sh: gnome-keyring did not take org.freedesktop.secrets on the session bus" >&2
  cat "$keyring/daemon.log" >&2 || true
  exit 1
fi
# Keychain tests fail (never skip) when the service is missing.
export KR_TEST_KEYRING=required

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
cd "$build"
rc=0
# Arguments after --in-session go to ctest (e.g. -R <regex> for a subset).
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "${@:2}" || rc=$?
exit "$rc"
