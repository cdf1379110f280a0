#!/bin/sh
# Installs the Debian packages Tolvane needs to build, run and test.
# Only calls apt-get when something is missing.
set -e
PKGS="build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools libqt6printsupport6 libgl-dev
libgtest-dev libgmock-dev libasound2-dev
iproute2 iputils-ping traceroute tcpdump socat curl python3 python3-aiosmtpd
poppler-utils xvfb xauth xdotool fonts-dejavu-core chromium locales"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
