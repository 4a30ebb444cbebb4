#!/usr/bin/env bash
# scripts/install.sh refuses before it does anything: a bad option or prefix
# (exit 2) and missing rights (exit 1, naming what it needs). The scripts run
# from a copy, with stand-ins for sudo (which never grants), apt-get,
# dpkg-query and cmake first on PATH that record each call: none of them may
# run, no build folder may appear and nothing may be installed.
set -euo pipefail
scripts="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
mkdir -p "$tmp/scripts" "$tmp/fake" "$tmp/calls"
cp "$scripts/install.sh" "$scripts/install-deps.sh" "$scripts/build.sh" "$scripts/release-build.sh" "$tmp/scripts/"
for tool in apt-get dpkg-query cmake; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls/log"\nexit 0\n' "$tool" "$tmp" >"$tmp/fake/$tool"
done
# A sudo that wants a password.
printf '#!/bin/sh\necho "sudo $*" >>"%s/calls/log"\necho "sudo: a password is required" >&2\nexit 1\n' "$tmp" >"$tmp/fake/sudo"
chmod -R a+rX "$tmp"
chmod 755 "$tmp/fake/"*
chmod 777 "$tmp/calls"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs install.sh with its arguments as the given user and checks the exit
# status, a text of its output and that nothing was started or made.
check() {
  local label="$1" want="$2" text="$3"
  shift 3
  local status=0
  rm -f "$tmp/calls/log"
  "${as_user[@]}" env PATH="$tmp/fake:$PATH" KR_INSTALL_BUILD_DIR="$tmp/build-install" HOME="$tmp" \
    bash "$tmp/scripts/install.sh" "$@" >"$tmp/out" 2>&1 || status=$?
  [ "$status" -eq "$want" ] || fail "$label: exit $status, not $want: $(cat "$tmp/out")"
  grep -qF -- "$text" "$tmp/out" || fail "$label: \"$text\" not said: $(cat "$tmp/out")"
  [ ! -e "$tmp/build-install" ] || fail "$label: a build folder was made"
  [ ! -e "$tmp/prefix" ] || fail "$label: the prefix was made"
  if [ -e "$tmp/calls/log" ] && grep -v '^sudo -n true$' "$tmp/calls/log" >/dev/null; then
    fail "$label: ran $(grep -v '^sudo -n true$' "$tmp/calls/log" | head -n 1)"
  fi
}

# Bad options and prefixes, as whoever runs the test.
as_user=()
check "unknown option" 2 "unknown option: --bogus" --bogus
check "usage with an unknown option" 2 "usage: bash scripts/install.sh [--prefix DIR]" --bogus
check "--prefix without a folder" 2 "--prefix needs a folder" --prefix
check "relative prefix" 2 "must be an absolute path" --prefix "relative/dir"
check "empty prefix" 2 "must be an absolute path" --prefix=
check "the root folder" 2 "must not be /" --prefix //
check "double quote" 2 'the character "' --prefix "$tmp/prefix\"x"
check "dollar" 2 'the character $' --prefix "$tmp/prefix\$HOME"
check "percent" 2 'the character %' --prefix "$tmp/prefix%f"
check "backslash" 2 "the character \\" --prefix "$tmp/prefix\\x"
check "newline" 2 "a newline" --prefix "$tmp/prefix
x"
check "help" 0 "usage: bash scripts/install.sh" --help

# No root and no passwordless sudo: nobody, when this runs as root.
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || { echo "no setpriv to drop root"; exit 77; }
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
check "no rights" 1 "install.sh needs root or passwordless sudo" --prefix "$tmp/prefix"
grep -qF "writes $tmp/prefix and the udev rule in /etc/udev/rules.d" "$tmp/out" ||
  fail "what it needs is not said: $(cat "$tmp/out")"
grep -qx "sudo -n true" "$tmp/calls/log" || fail "sudo was not asked: $(cat "$tmp/calls/log" 2>/dev/null)"
check "no rights for /usr" 1 "it installs Debian packages and writes /usr" --prefix /usr/
! grep -q "/etc/udev" "$tmp/out" || fail "a /usr install copies no rule to /etc: $(cat "$tmp/out")"
echo "ok"
