#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need. Idempotent: when every
# package is already present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  cmake g++ make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  # Qt 6 base (Core, Gui, Widgets, Network, D-Bus)
  qt6-base-dev
  # USB transport
  libusb-1.0-0-dev
  # JPEG and image processing
  libturbojpeg0-dev libjpeg62-turbo-dev libleptonica-dev
  # OCR engine with English and Japanese data
  libtesseract-dev tesseract-ocr tesseract-ocr-eng tesseract-ocr-jpn tesseract-ocr-osd
  # PDF writing and reading
  libqpdf-dev libpoppler-cpp-dev poppler-utils
  # property lists
  libplist-dev
  # keychain layer and its headless test service
  libsecret-1-dev gnome-keyring dbus dbus-bin
  # fonts so that Qt draws text
  fonts-dejavu-core fonts-ipafont-gothic
  # peak-memory figures of the benchmarks (/usr/bin/time -v)
  time
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"
