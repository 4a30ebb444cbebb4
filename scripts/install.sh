#!/usr/bin/env bash
# Installs the system for every user of this computer: the Debian packages it
# needs (only the missing ones), a release build of its own (build-install/,
# no sanitizers, no tests), the install tree under a prefix (default
# /usr/local), the udev rule that gives the seated user access to the USB
# scanners, and the desktop caches. Needs root or passwordless sudo; the build
# runs as the user who runs this. A second run installs no package, finds the
# build up to date and installs the same tree again.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bash scripts/install.sh [--prefix DIR]
  --prefix DIR  the install prefix, an absolute path (default: /usr/local);
                the manager goes to DIR/Korrivan Mavlorin Edition, its desktop
                entry and icon to DIR/share, its udev rule to
                DIR/lib/udev/rules.d (and, for a prefix other than /usr, a
                copy to /etc/udev/rules.d, the folder udev reads)
EOF
}

started="$(date +%s.%N)"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix=/usr/local
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix)
      if [ $# -lt 2 ]; then
        echo "install: --prefix needs a folder" >&2
        usage >&2
        exit 2
      fi
      prefix="$2"
      shift
      ;;
    --prefix=*) prefix="${1#--prefix=}" ;;
    -h | --help) usage; exit 0 ;;
    *)
      echo "install: unknown option: $1" >&2
      usage >&2
      exit 2
      ;;
  esac
  shift
done

# The desktop entry's Exec line carries the prefix inside double quotes, where
# these characters would need escapes that the entry is not written with.
case "$prefix" in
  /*) ;;
  *) echo "install: the prefix must be an absolute path: \"$prefix\"" >&2; exit 2 ;;
esac
for bad in '"' '`' '$' "\\" '%'; do
  if [[ "$prefix" == *"$bad"* ]]; then
    echo "install: the prefix must not hold the character $bad (a desktop entry cannot carry it): $prefix" >&2
    exit 2
  fi
done
if [[ "$prefix" == *[[:cntrl:]]* ]]; then
  echo "install: the prefix must not hold a newline or another control character" >&2
  exit 2
fi
# "/opt/kr/" and "/opt/kr" are one prefix.
while [ "${#prefix}" -gt 1 ] && [ "${prefix%/}" != "$prefix" ]; do prefix="${prefix%/}"; done
if [ "$prefix" = / ]; then
  echo "install: the prefix must not be / (the suite would lie at the top of the file system)" >&2
  exit 2
fi

# udev reads rules from /usr/lib (and /lib) but never from another prefix.
rule_name=70-korrivan-scanners.rules
udev_etc=/etc/udev/rules.d
copy_rule=1
if [ "$(realpath -m "$prefix")" = "$(realpath -m /usr)" ]; then
  copy_rule=0
fi

# 1. Rights, before anything is done.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! { command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; }; then
    what="it installs Debian packages and writes $prefix"
    [ "$copy_rule" -eq 0 ] || what="$what and the udev rule in $udev_etc"
    echo "install.sh needs root or passwordless sudo: $what" >&2
    exit 1
  fi
  as_root=(sudo -n)
fi
# A DESTDIR of the caller's would stage the tree elsewhere while the udev copy
# and the caches expect it under the prefix.
unset DESTDIR

build="${KR_INSTALL_BUILD_DIR:-$top/build-install}"
bundle="$prefix/Korrivan Mavlorin Edition/Korrivan Manager Mavlorin Edition.app"
entry="$prefix/share/applications/com.korrivan.KorrivanManagerMavlorinEdition.desktop"
rule="$prefix/lib/udev/rules.d/$rule_name"

say() { printf '[%6.1f s] %-9s %s\n' "$(awk -v a="$(date +%s.%N)" -v b="$started" 'BEGIN { print a - b }')" "$1" "$2"; }
warn() { echo "install: warning: $*" >&2; }

# The build folder holds the package step's log and the build, written as the
# user who runs this.
if [ -e "$build" ] && [ ! -w "$build" ]; then
  echo "install: $build is not writable by $(id -un) (left by a run as another user?):" \
    "remove it or run this as its owner" >&2
  exit 1
fi

# 2. Packages: install-deps.sh installs only what is missing.
if ! missing="$(bash "$top/scripts/install-deps.sh" --install --missing)"; then
  echo "install: cannot tell which packages are missing (scripts/install-deps.sh --install --missing failed)" >&2
  exit 1
fi
if [ -n "$missing" ]; then
  say packages "installing $missing"
  if ! bash "$top/scripts/install-deps.sh" --install --log "$build/install-deps.log"; then
    echo "install: the packages could not be installed (scripts/install-deps.sh --install failed)" >&2
    exit 1
  fi
else
  say packages "every package of a release build and its run time is present"
fi

# 3. The release tree, built as the user who runs this (an unchanged tree
# builds in seconds).
KR_STARTED="$started" bash "$top/scripts/release-build.sh" install "$build" "$build/install-build.log" \
  "-DCMAKE_INSTALL_PREFIX=$prefix" "-DKR_INSTALL_PREFIX=$prefix"

# 4. The install tree.
install_log="$build/install.log"
say install "installing into $prefix (log: $install_log)"
status=0
"${as_root[@]}" cmake --install "$build" >"$install_log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 40 "$install_log" >&2
  echo "install: cmake --install failed (whole log: $install_log)" >&2
  exit 1
fi
if [ -f "$build/install_manifest.txt" ]; then
  say install "$(wc -l <"$build/install_manifest.txt") files in place"
fi
if [ ! -f "$rule" ]; then
  echo "install: the udev rule was not installed: $rule" >&2
  exit 1
fi

# 5. udev. A copy, not a link: a link into a prefix a user may write would let
# that user hand udev rules that run as root.
rules=("$rule")
if [ "$copy_rule" -eq 1 ]; then
  if ! "${as_root[@]}" install -D -m 0644 -o root -g root "$rule" "$udev_etc/$rule_name"; then
    echo "install: the udev rule could not be copied to $udev_etc" >&2
    exit 1
  fi
  rules+=("$udev_etc/$rule_name")
  say udev "rule copied to $udev_etc/$rule_name"
elif [ -e "$udev_etc/$rule_name" ]; then
  warn "$udev_etc/$rule_name (from an install to another prefix?) overrides $rule; remove it to use the new one"
fi
if command -v udevadm >/dev/null 2>&1 && "${as_root[@]}" udevadm control --ping >/dev/null 2>&1; then
  # A scanner that is already plugged in gets its access now (only the
  # maker's devices are read again).
  vendor="$(sed -n 's/.*ATTR{idVendor}=="\([0-9a-f]*\)".*/\1/p' "$rule" | head -n 1)"
  if "${as_root[@]}" udevadm control --reload-rules &&
    "${as_root[@]}" udevadm trigger --action=change --subsystem-match=usb ${vendor:+"--attr-match=idVendor=$vendor"}; then
    say udev "rules reloaded, USB devices re-read"
  else
    warn "udev did not reload its rules; the rule takes effect when udev next starts"
  fi
else
  say udev "udev is not running here: the rule takes effect when udev next starts"
fi

# 6. The desktop's caches of entries and icons.
if command -v update-desktop-database >/dev/null 2>&1; then
  "${as_root[@]}" update-desktop-database -q "$prefix/share/applications" ||
    warn "update-desktop-database failed for $prefix/share/applications"
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1; then
  "${as_root[@]}" gtk-update-icon-cache -q -t -f "$prefix/share/icons/hicolor" ||
    warn "gtk-update-icon-cache failed for $prefix/share/icons/hicolor"
fi

# 7. Where everything went.
say finished "installed"
echo "  manager:       $bundle"
echo "  desktop entry: $entry"
for r in "${rules[@]}"; do
  echo "  udev rule:     $r"
done
# Desktops and the manager look for entries in the XDG data folders only.
case ":${XDG_DATA_DIRS:-/usr/local/share:/usr/share}:/usr/local/share:/usr/share:" in
  *":$prefix/share:"* | *":$prefix/share/:"*) ;;
  *) echo "  note: $prefix/share is not one of the XDG data folders; add it to XDG_DATA_DIRS so that the desktop finds the entry" ;;
esac
exit 0
