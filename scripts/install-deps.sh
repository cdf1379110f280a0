#!/bin/sh
# Installs the Debian packages Tolvane needs to build, run and test.
# Only calls apt-get when something is missing.
set -e
PKGS="build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools libqt6printsupport6 libgl-dev
libgtest-dev libgmock-dev libasound2-dev libx11-dev
iproute2 iputils-ping traceroute tcpdump socat curl python3 python3-aiosmtpd
ccache poppler-utils xvfb xauth xdotool xclip fonts-dejavu-core chromium locales exim4-daemon-light
fingerd finger openbsd-inetd dnsmasq-base whois inetutils-telnetd"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
if [ -n "$missing" ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
# The finger tests run their own in.fingerd under inetd in a namespace: the machine's own
# finger entry stays off.
if command -v update-inetd >/dev/null 2>&1 && grep -q '^finger' /etc/inetd.conf 2>/dev/null; then
  $SUDO update-inetd --disable finger
fi
# A comma-decimal locale: the tests check that files and pages stay locale-free under it.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
  echo "generating de_DE.UTF-8"
  $SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
