#!/usr/bin/env bash
# Installs every Debian package TAVREL needs to build, run and test.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake pkg-config git clang-format
  # engine libraries
  libliquid-dev libfec-dev libcodec2-dev portaudio19-dev libasound2-dev
  libwebsocketpp-dev rapidjson-dev libhowardhinnant-date-dev
  libprotobuf-dev protobuf-compiler
  libboost-dev libboost-system-dev
  libsqlite3-dev sqlite3 libcurl4-openssl-dev
  libcxx-serial-dev libfccp-dev
  # front end (Qt 5.15)
  qtbase5-dev qtdeclarative5-dev qtquickcontrols2-5-dev qtmultimedia5-dev
  libqt5svg5-dev libqt5websockets5-dev libqt5sql5-sqlite
  qml-module-qtquick2 qml-module-qtquick-controls2 qml-module-qtquick-window2
  qml-module-qtquick-layouts qml-module-qtqml-models2 qml-module-qtmultimedia
  qml-module-qtquick-localstorage qml-module-qt-labs-settings qml-module-qt-labs-platform
  qml-module-qttest qtdeclarative5-dev-tools fonts-b612 fonts-noto-color-emoji
  qml-module-qtquick-dialogs qml-module-qtquick-privatewidgets
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # real parts and outside witnesses used by the tests
  jackd2 libjack-jackd2-dev socat xvfb xdotool imagemagick libhamlib-utils flrig
  multimon-ng minimodem sox codec2
  # speech for the selective-call benchmark's false-code count
  espeak-ng
  # throwaway certificates for the code-plug download tests' local https server
  openssl python3
  # the independent reference of the serial-tone transmitter
  python3-numpy
  # gpsd's own NMEA decoder (gpsfake), the outside witness of the GPS receiver
  gpsd gpsd-clients
  # the outside websocket client of the engine tests (NODE_PATH=/usr/share/nodejs)
  nodejs node-ws
  # the stand-in engine of the front end's tests
  python3-websockets python3-protobuf
  # every thread's stack of a test about to reach its time-out (CI)
  gdb
  # real access-list entries (setfacl) for the folder rules' tests
  acl
)

# One query for every package: a query each costs CI a noticeable time.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
  awk '$2 == "install" && $3 == "ok" && $4 == "installed" { printf "%s ", $1 }' || true) "
missing=()
for p in "${PACKAGES[@]}"; do
  if [[ "$installed" != *" $p "* ]]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# jackd asks whether to enable realtime priority; answer once, quietly.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections 2>/dev/null || true
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
