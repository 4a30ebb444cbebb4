#!/usr/bin/env bash
# scripts/install-deps.sh keeps apt's output in its log: the terminal gets its
# own lines only (what it installs and the log's name, the installed packages
# it upgrades, its end), and on failure the log's last lines and name. It
# installs without the recommended packages, and nothing when every package
# is present. Then the demonstration's first run on a machine that lacks
# packages, up to its build. Stand-ins for apt-get, dpkg-query, sudo and cmake
# come first on PATH; no real package is installed.
set -euo pipefail
scripts="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/scripts" "$tmp/fake" "$tmp/tmp"
cp "$scripts/install-deps.sh" "$scripts/demo.sh" "$scripts/build.sh" "$scripts/release-build.sh" "$tmp/scripts/"
fail() { echo "FAIL: $*" >&2; exit 1; }

# dpkg-query: the packages in $tmp/missing are not installed, all others are.
cat >"$tmp/fake/dpkg-query" <<FAKE
#!/bin/sh
for last; do :; done
grep -qx "\$last" "$tmp/missing" && exit 1
printf 'install ok installed'
FAKE
# apt-get: records its arguments and environment, talks on both channels,
# fails where FAKE_APT_FAIL says; its simulation shows the missing packages as
# new and, with FAKE_APT_UPGRADE, libfake1 as upgraded.
cat >"$tmp/fake/apt-get" <<FAKE
#!/bin/sh
echo "apt-get \$* DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-}" >>"$tmp/calls"
case " \$* " in
  *" -s "*)
    echo "NOTE: This is only a simulation! (fake apt)"
    [ -z "\${FAKE_APT_UPGRADE:-}" ] || echo "Inst libfake1 [1.0-1] (1.0-2 Debian:12/stable [amd64])"
    while read -r p; do echo "Inst \$p (2.0 Debian:12/stable [amd64])"; done <"$tmp/missing"
    exit 0 ;;
  *" update "*) what=update ;;
  *" install "*) what=install ;;
  *) exit 64 ;;
esac
echo "Reading package lists... (fake apt \$what)"
echo "W: a warning on standard error (fake apt \$what)" >&2
if [ "\${FAKE_APT_FAIL:-}" = "\$what" ]; then
  echo "E: the \$what broke here (fake apt)" >&2
  exit 100
fi
exit 0
FAKE
printf '#!/bin/sh\necho "sudo $*" >>"%s/calls"\n[ "$1" != -n ] || shift\nexec "$@"\n' "$tmp" >"$tmp/fake/sudo"
# cmake: a build that fails at once, saying nothing.
printf '#!/bin/sh\nexit 1\n' >"$tmp/fake/cmake"
chmod 755 "$tmp/fake/"*
export PATH="$tmp/fake:$PATH" TMPDIR="$tmp/tmp"
unset DEBIAN_FRONTEND
printf '%s\n' qt6-base-dev libqpdf-dev xvfb >"$tmp/missing"

# Runs install-deps.sh with its arguments (after the environment settings
# given first); the exit status in $status, the terminal in $tmp/out.
deps() {
  rm -f "$tmp/calls"
  status=0
  env "$@" bash "$tmp/scripts/install-deps.sh" --log "$tmp/logs/deps.log" >"$tmp/out" 2>&1 || status=$?
}
said() { grep -qF -- "$1" "$tmp/out" || fail "$2: \"$1\" not said: $(cat "$tmp/out")"; }
# Every line on the terminal matches $1; with $3, no line of apt's is there.
own_lines_only() {
  ! grep -v "$1" "$tmp/out" | grep -q . || fail "$2: lines not its own: $(grep -v "$1" "$tmp/out")"
  [ -z "${3:-}" ] || ! grep -q "fake apt" "$tmp/out" || fail "$2: apt's output on the terminal: $(cat "$tmp/out")"
}
log="$tmp/logs/deps.log"

# Success, with an installed package upgraded on the way.
deps FAKE_APT_UPGRADE=1
[ "$status" -eq 0 ] || fail "install: exit $status: $(cat "$tmp/out")"
own_lines_only '^install-deps: ' "install" no-apt
said "install-deps: installing 3 packages (log: $log)" "install"
said "install-deps: this also upgrades packages already installed: libfake1 (1.0-1 -> 1.0-2)" "install"
said "install-deps: 3 packages installed in" "install"
for what in update install; do
  grep -qF "Reading package lists... (fake apt $what)" "$log" || fail "apt's $what output is not in the log: $(cat "$log")"
  grep -qF "W: a warning on standard error (fake apt $what)" "$log" || fail "apt's $what errors are not in the log"
done
grep -qF "NOTE: This is only a simulation! (fake apt)" "$log" || fail "the simulation is not in the log"
grep -qx "apt-get -o DPkg::Lock::Timeout=[0-9]* update -q DEBIAN_FRONTEND=noninteractive" "$tmp/calls" ||
  fail "no update as expected: $(cat "$tmp/calls")"
grep -qx "apt-get -s install -y -q --no-install-recommends qt6-base-dev libqpdf-dev xvfb DEBIAN_FRONTEND=" "$tmp/calls" ||
  fail "no simulation of the same install: $(cat "$tmp/calls")"
grep -qx "apt-get -o DPkg::Lock::Timeout=[0-9]* install -y -q --no-install-recommends qt6-base-dev libqpdf-dev xvfb DEBIAN_FRONTEND=noninteractive" \
  "$tmp/calls" || fail "no install without the recommended packages: $(cat "$tmp/calls")"

# Nothing upgraded: no notice.
deps
[ "$status" -eq 0 ] || fail "install without upgrades: exit $status: $(cat "$tmp/out")"
! grep -q "upgrades" "$tmp/out" || fail "an upgrade notice without upgrades: $(cat "$tmp/out")"

# A failed update or install: the log's tail, then the failure and the log's name.
for what in update install; do
  deps FAKE_APT_FAIL="$what"
  [ "$status" -eq 100 ] || fail "failed $what: exit $status, not apt's 100: $(cat "$tmp/out")"
  own_lines_only '^install-deps: \|^  ' "failed $what (the log's tail indented)"
  grep -qxF "  E: the $what broke here (fake apt)" "$tmp/out" || fail "failed $what: the log's tail is not shown: $(cat "$tmp/out")"
  said "install-deps: apt-get $what failed (exit 100; whole log: $log)" "failed $what"
  ! grep -q "packages installed" "$tmp/out" || fail "failed $what: said it installed: $(cat "$tmp/out")"
  if [ "$what" = update ] && grep -q " install " "$tmp/calls"; then fail "installed after a failed update"; fi
done

# Without --log: a new file in TMPDIR, kept and named.
rm -f "$tmp/calls"
status=0
bash "$tmp/scripts/install-deps.sh" >"$tmp/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "default log: exit $status: $(cat "$tmp/out")"
kept="$(sed -n 's/^install-deps: installing 3 packages (log: \(.*\))$/\1/p' "$tmp/out")"
case "$kept" in "$tmp/tmp/kr-install-deps."*.log) ;; *) fail "default log not in TMPDIR: \"$kept\": $(cat "$tmp/out")" ;; esac
grep -qF "(fake apt install)" "$kept" || fail "the default log $kept lacks apt's output"

# Every package present: nothing run, no log made.
: >"$tmp/missing"
rm -rf "$tmp/logs"
deps
[ "$status" -eq 0 ] || fail "all present: exit $status: $(cat "$tmp/out")"
said "install-deps: all " "all present"
[ ! -e "$tmp/calls" ] || fail "all present: apt-get ran: $(cat "$tmp/calls")"
[ ! -e "$log" ] || fail "all present: a log was made"

# The demonstration's first run on a machine that lacks two packages: its own
# lines and the package step's only; apt's output in the build folder's log.
printf '%s\n' libplist-dev tesseract-ocr-jpn >"$tmp/missing"
build="$tmp/build-demo"
status=0
KR_DEMO_BUILD_DIR="$build" bash "$tmp/scripts/demo.sh" >"$tmp/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "demo: exit $status, not the failed build's 1: $(cat "$tmp/out")"
own_lines_only '^\[ *[0-9.]* s\] \|^install-deps: \|^demo: ' "demo" no-apt
said "install   installing libplist-dev tesseract-ocr-jpn" "demo"
said "install-deps: installing 2 packages (log: $build/install-deps.log)" "demo"
said "install-deps: 2 packages installed in" "demo"
grep -qF "(fake apt install)" "$build/install-deps.log" || fail "demo: apt's output is not in $build/install-deps.log"
echo "ok"
