#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need. Idempotent: when every
# package is already present it only checks and returns.
#
#   scripts/install-deps.sh          the build and the tests (what CI and scripts/test.sh run)
#   scripts/install-deps.sh --bench  also the tools the benchmarks compare against (BENCH_PACKAGES)
#   scripts/install-deps.sh --install  a release build without tests or benchmarks, and what the
#                                      installed programs need when they run (scripts/install.sh)
#   scripts/install-deps.sh --missing  only prints the packages that are missing (one line), installs nothing
#   scripts/install-deps.sh --log FILE  apt's output goes to FILE (default: a new file in
#                                       ${TMPDIR:-/tmp}, kept and named on the terminal)
#
# The terminal gets this script's own lines only: what it installs and where
# the log is, the installed packages it will upgrade on the way, and the end;
# on failure the log's last lines and its name. Packages are installed without
# their recommended ones: every package the build, the tests and the installed
# programs use is named in the lists below.
set -euo pipefail

usage() { echo "usage: $0 [--bench | --install] [--missing] [--log FILE]" >&2; }

WITH_BENCH=0
FOR_INSTALL=0
ONLY_LIST=0
LOG=""
while [ $# -gt 0 ]; do
  case "$1" in
    --bench) WITH_BENCH=1 ;;
    --install) FOR_INSTALL=1 ;;
    --missing) ONLY_LIST=1 ;;
    --log)
      if [ $# -lt 2 ] || [ -z "$2" ]; then usage; exit 64; fi
      LOG="$2"
      shift
      ;;
    *) usage; exit 64 ;;
  esac
  shift
done
if [ "$WITH_BENCH" -eq 1 ] && [ "$FOR_INSTALL" -eq 1 ]; then
  # The benchmarks are built with the tests, never in a release install.
  usage
  exit 64
fi

# Each package is listed once, in the first list that needs it.

# What compiles and links the programs.
BUILD_PACKAGES=(
  # toolchain
  cmake g++ make pkg-config
  # Qt 6 base (Core, Gui, Widgets, Network, D-Bus)
  qt6-base-dev
  # USB transport
  libusb-1.0-0-dev
  # JPEG and image processing
  libturbojpeg0-dev libjpeg62-turbo-dev libleptonica-dev
  # OCR engine
  libtesseract-dev
  # PDF writing and reading
  libqpdf-dev libpoppler-cpp-dev
  # property lists
  libplist-dev
  # HMAC-SHA-256 of the network scanner's reservation proofs
  libssl-dev
  # keychain layer
  libsecret-1-dev
  # X11's client library: the manager notices a display that goes away; the tests' virtual displays
  libxcb1-dev
)

# What the programs load or read when they run, which the tests run too.
RUNTIME_PACKAGES=(
  # Qt's extra image plug-ins: the ICNS reader of the manager's Dock pictures
  qt6-image-formats-plugins
  # the OCR engine's English and Japanese data, and its orientation data
  tesseract-ocr-eng tesseract-ocr-jpn tesseract-ocr-osd
  # fonts so that Qt draws text
  fonts-dejavu-core fonts-ipafont-gothic
  # the session and system buses (Secret Service, logind)
  dbus
  # desktop entries: validated by the tests, indexed after an install
  desktop-file-utils
)

# Only for the tests (and the benchmarks, which are built with them).
TEST_PACKAGES=(
  # test frameworks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the OCR engine's command line, and PDF text read back
  tesseract-ocr poppler-utils
  # the keychain tests' headless Secret Service
  gnome-keyring dbus-bin
  # peak-memory figures of the benchmarks (/usr/bin/time -v)
  time
  # a virtual X display for the plug-in window viewer's screenshots
  xvfb xauth
)

# Only for an installed system. Most of the libraries come with their -dev
# packages already; they are named so that the list says what runs.
INSTALL_PACKAGES=(
  # Qt's platform plug-ins that open the windows: X11's comes with libqt6gui6,
  # Wayland's with qt6-wayland
  libqt6gui6 qt6-wayland
  # the icon theme the manager's icon installs into
  hicolor-icon-theme
  # xdg-open, which opens the plug-in's help and links in the browser
  xdg-utils
  # the libraries the programs link
  libqt6widgets6 libqt6network6 libqt6dbus6 libusb-1.0-0 libturbojpeg0 libjpeg62-turbo liblept5
  libtesseract5 libqpdf29 libpoppler-cpp0v5 libplist3 libssl3 libsecret-1-0 libxcb1
)

# Only for the benchmarks, never installed by default (CI skips them).
BENCH_PACKAGES=(
  # bench_pdf_maker's reference: JPEG files into one PDF without re-encoding
  img2pdf
  # bench_searchable_pdf's reference: a searchable PDF of an image PDF
  ocrmypdf
)

if [ "$FOR_INSTALL" -eq 1 ]; then
  PACKAGES=("${BUILD_PACKAGES[@]}" "${RUNTIME_PACKAGES[@]}" "${INSTALL_PACKAGES[@]}")
else
  PACKAGES=("${BUILD_PACKAGES[@]}" "${RUNTIME_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
fi
if [ "$WITH_BENCH" -eq 1 ]; then
  PACKAGES+=("${BENCH_PACKAGES[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "$ONLY_LIST" -eq 1 ]; then
  echo "${missing[*]}"
  exit 0
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

# Another install (apt, unattended upgrades, a second run of this script) may
# hold the package manager's locks: wait for it, up to KR_APT_LOCK_WAIT seconds
# in all, then give up naming the holder.
LOCK_WAIT="${KR_APT_LOCK_WAIT:-600}"
LOCK_POLL=5
DEADLINE=$((SECONDS + LOCK_WAIT))
LISTS_LOCK=/var/lib/apt/lists/lock
FRONTEND_LOCK=/var/lib/dpkg/lock-frontend
DPKG_LOCK=/var/lib/dpkg/lock

# The process that holds a lock on the file, as "process <pid> (<name>)";
# nothing when the file is free. Read from /proc/locks, which lists the
# holders of fcntl and flock locks (apt and dpkg take fcntl locks) by inode.
lock_holder() {
  local inode pid name
  inode="$(stat -L -c %i "$1" 2>/dev/null)" || return 0
  # "<n>: <kind> <mode> <access> <pid> <major>:<minor>:<inode> <start> <end>";
  # lines of waiters carry "->" after the number and are skipped.
  pid="$(awk -v ino="$inode" '$2 != "->" { n = split($6, f, ":"); if (f[n] == ino) { print $5; exit } }' \
    /proc/locks 2>/dev/null || true)"
  [ -n "$pid" ] || return 0
  if [ "$pid" -gt 0 ] 2>/dev/null && name="$(cat "/proc/$pid/comm" 2>/dev/null)"; then
    echo "process $pid ($name)"
  else
    echo "another process"
  fi
}

# Seconds left of the whole wait (at least 1, for apt's own lock timeout).
remaining() {
  local left=$((DEADLINE - SECONDS))
  [ "$left" -gt 0 ] || left=1
  echo "$left"
}

# Waits until none of the given lock files is held, within the deadline.
wait_for_locks() {
  local lock holder shown
  for lock in "$@"; do
    shown=""
    while holder="$(lock_holder "$lock")" && [ -n "$holder" ]; do
      if [ "$SECONDS" -ge "$DEADLINE" ]; then
        echo "install-deps: $lock is still held by $holder after ${LOCK_WAIT} s;" \
          "run this again once that install has finished" >&2
        exit 1
      fi
      if [ "$holder" != "$shown" ]; then
        echo "install-deps: waiting for $lock, held by $holder (up to ${LOCK_WAIT} s)"
        shown="$holder"
      fi
      sleep "$LOCK_POLL"
    done
  done
}

# After a failed apt-get: the lock that made it fail, if one is held now.
report_held_lock() {
  local lock holder
  for lock in "$@"; do
    holder="$(lock_holder "$lock")"
    if [ -n "$holder" ]; then
      echo "install-deps: $lock is held by $holder; run this again once that install has finished" >&2
      return
    fi
  done
}


# apt's output goes to the log, never to the terminal.
if [ -z "$LOG" ]; then
  if ! LOG="$(mktemp "${TMPDIR:-/tmp}/kr-install-deps.XXXXXX.log" 2>/dev/null)"; then
    echo "install-deps: cannot make a log in ${TMPDIR:-/tmp}; name one with --log FILE" >&2
    exit 1
  fi
elif ! { mkdir -p -- "$(dirname -- "$LOG")" && : >"$LOG"; } 2>/dev/null; then
  echo "install-deps: cannot write the log $LOG" >&2
  exit 1
fi

# Runs apt-get as root, its output appended to the log. Nothing may ask a
# question: it could not be seen, so debconf does not ask and standard input
# is empty.
run_apt() {
  echo "### apt-get $*" >>"$LOG"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get "$@" </dev/null >>"$LOG" 2>&1
}

# After a failed apt-get: the log's last lines, and what failed with the log's name.
show_failure() {
  tail -n 20 "$LOG" | sed 's/^/  /' >&2
  echo "install-deps: apt-get $1 failed (exit $2; whole log: $LOG)" >&2
}

# The installed packages an install upgrades, as "name (old -> new)", from
# apt-get's simulation, which shows each as "Inst name [old] (new ...)".
upgrades_in() {
  printf '%s\n' "$1" | sed -n 's/^Inst \([^ ]*\) \[\([^]]*\)\] (\([^ ]*\).*/\1 (\2 -> \3)/p'
}

INSTALL_ARGS=(install -y -q --no-install-recommends)
begun=$SECONDS
echo "install-deps: installing ${#missing[@]} packages (log: $LOG)"
echo "### installing ${missing[*]}" >>"$LOG"

# apt-get update takes the lists lock without waiting: wait for it here, and
# again when another install took it between the check and the update.
while :; do
  wait_for_locks "$LISTS_LOCK" "$FRONTEND_LOCK"
  status=0
  run_apt -o DPkg::Lock::Timeout="$(remaining)" update -q || status=$?
  [ "$status" -ne 0 ] || break
  if [ -z "$(lock_holder "$LISTS_LOCK")$(lock_holder "$FRONTEND_LOCK")" ]; then
    show_failure update "$status"
    exit "$status"
  fi
  if [ "$SECONDS" -ge "$DEADLINE" ]; then
    report_held_lock "$LISTS_LOCK" "$FRONTEND_LOCK"
    show_failure update "$status"
    exit "$status"
  fi
done

# What the install would do, without doing it (no root needed): packages
# already installed that it upgrades are said before they are.
status=0
echo "### apt-get -s ${INSTALL_ARGS[*]} ${missing[*]}" >>"$LOG"
plan="$(LC_ALL=C apt-get -s "${INSTALL_ARGS[@]}" "${missing[@]}" </dev/null 2>&1)" || status=$?
printf '%s\n' "$plan" >>"$LOG"
if [ "$status" -ne 0 ]; then
  show_failure "-s install" "$status"
  exit "$status"
fi
mapfile -t upgrading < <(upgrades_in "$plan")
if [ ${#upgrading[@]} -gt 0 ]; then
  list="$(printf '%s, ' "${upgrading[@]}")"
  echo "install-deps: this also upgrades packages already installed: ${list%, }"
fi

# apt-get install waits for the dpkg locks itself, for the time that is left.
status=0
run_apt -o DPkg::Lock::Timeout="$(remaining)" "${INSTALL_ARGS[@]}" "${missing[@]}" || status=$?
if [ "$status" -ne 0 ]; then
  report_held_lock "$FRONTEND_LOCK" "$DPKG_LOCK"
  show_failure install "$status"
  exit "$status"
fi
echo "install-deps: ${#missing[@]} packages installed in $((SECONDS - begun)) s"
