#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the project.
# Only missing packages are installed, so a second run takes a moment.
# `install-deps.sh fuzz` also installs clang and its libFuzzer runtime for
# fuzz/run.sh (the sanitizer builds use GCC's runtimes, which come with g++).
set -euo pipefail

PACKAGES=(
  # build
  cmake g++ make ninja-build pkg-config git
  # libraries
  libusb-1.0-0-dev libboost-dev libtinyxml-dev
  qtbase5-dev qtbase5-dev-tools libqt5charts5-dev
  # kel-cli: argument parsing, JSON output, HDF5 capture files (h5dump reads them)
  libcli11-dev nlohmann-json3-dev libhdf5-dev hdf5-tools
  # tests and benchmarks
  libgtest-dev googletest libgmock-dev libbenchmark-dev
  umockdev libumockdev-dev locales
  # reads kel-cli's HDF5 files back in the tests (Debian's /usr/bin/python3)
  python3-h5py
  # screenshots and headless GUI runs
  xvfb xauth x11-utils x11-apps imagemagick fonts-dejavu-core xdotool
  # icon sources (SVG) to PNG
  librsvg2-bin
  # packaging: manual pages, ABI check, desktop files, Debian packages
  scdoc abigail-tools desktop-file-utils appstream dpkg-dev lintian man-db file
  # the Python package: its tests, the pip install check and the example
  python3-numpy python3-pytest python3-matplotlib python3-venv python3-setuptools
)
if [ "${1:-}" = "fuzz" ]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests check that files keep a decimal point under a German user locale
# (about 1 s to generate).
installed_locales=$(locale -a 2>/dev/null || true)
if ! grep -qix 'de_DE\.utf-\?8' <<<"$installed_locales"; then
  echo "install-deps: generating the de_DE.UTF-8 locale"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
