#!/bin/sh
# Starts Tolvane on its demo configuration from the laid-out program directory.
BUILD=${1:-build}
HOME_DIR="$BUILD/home"
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
# Raw ICMP needs root or CAP_NET_RAW on the binary.
if [ "$(id -u)" -ne 0 ]; then
  command -v setcap >/dev/null && sudo -n setcap cap_net_raw+ep "$BUILD/tolvane" 2>/dev/null || true
fi
export TOLVANE_HOME="$(cd "$HOME_DIR" && pwd)"
exec "$BUILD/tolvane" "$TOLVANE_HOME/demo.tln"
