#!/usr/bin/env bash
# scripts/demo.sh refuses, before it builds anything: an unknown option (the
# usage, exit 2), and a missing package without the rights to install it (the
# package named, exit 1). The scripts run from a copy, as a user without root
# (nobody, when this runs as root), with a dpkg-query that reports one package
# of the list as not installed.
set -euo pipefail
scripts="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
mkdir -p "$tmp/scripts" "$tmp/fake"
cp "$scripts/demo.sh" "$scripts/install-deps.sh" "$scripts/build.sh" "$scripts/release-build.sh" "$tmp/scripts/"
cat >"$tmp/fake/dpkg-query" <<'FAKE'
#!/bin/sh
for last; do :; done
[ "$last" = qt6-base-dev ] && exit 1
printf 'install ok installed'
FAKE
chmod -R a+rX "$tmp"
chmod 755 "$tmp/fake/dpkg-query"
fail() { echo "FAIL: $*" >&2; exit 1; }

# An unknown option.
status=0
bash "$tmp/scripts/demo.sh" --bogus >"$tmp/out" 2>"$tmp/err" || status=$?
[ "$status" -eq 2 ] || fail "unknown option: exit $status"
grep -q "unknown option: --bogus" "$tmp/err" || fail "unknown option not named: $(cat "$tmp/err")"
grep -q "^usage: bash scripts/demo.sh" "$tmp/err" || fail "no usage: $(cat "$tmp/err")"
[ ! -e "$tmp/build-demo" ] || fail "built after a bad option"

# A missing package without root or passwordless sudo.
run_unprivileged=()
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || { echo "no setpriv to drop root"; exit 77; }
  run_unprivileged=(setpriv --reuid=65534 --regid=65534 --clear-groups)
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  echo "this user has passwordless sudo: the refusal cannot be seen"
  exit 77
fi
status=0
"${run_unprivileged[@]}" env PATH="$tmp/fake:$PATH" KR_DEMO_BUILD_DIR="$tmp/build-demo" HOME="$tmp" \
  bash "$tmp/scripts/demo.sh" >"$tmp/out" 2>"$tmp/err" || status=$?
[ "$status" -eq 1 ] || fail "missing package without rights: exit $status: $(cat "$tmp/err")"
grep -q "missing: qt6-base-dev" "$tmp/err" || fail "the package is not named: $(cat "$tmp/err")"
grep -q "root or with passwordless sudo" "$tmp/err" || fail "what it needs is not said: $(cat "$tmp/err")"
[ ! -e "$tmp/build-demo" ] || fail "built without the packages"
echo "ok"
