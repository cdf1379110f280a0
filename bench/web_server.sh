#!/bin/sh
# Load comparison of the built-in web server against lighttpd serving the same small page
# without keep-alive: wrk with 10 connections against each, in the same run, on loopback.
# wrk connects from one address, which may hold half of the twenty slots: a request past that
# share is turned away ("Too Many Connections"), which wrk counts among its read errors.
# Installs wrk and lighttpd from Debian when they are missing (bench only, not CI).
set -e
BUILD=${1:-build}
BIN="$BUILD/bench/bench_web_server"
[ -x "$BIN" ] || BIN=$(find "$BUILD" -name bench_web_server -type f | head -1)
[ -x "$BIN" ] || { echo "bench_web_server not built in $BUILD"; exit 1; }
DURATION=${WEB_BENCH_SECONDS:-10}
PORT_OURS=${WEB_BENCH_PORT:-18481}
PORT_REF=$((PORT_OURS + 1))
CONNS=10

need=""
command -v wrk >/dev/null 2>&1 || need="$need wrk"
[ -x /usr/sbin/lighttpd ] || need="$need lighttpd"
if [ -n "$need" ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  # Keep the package from starting its own service on port 80 while it installs.
  guard=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod 755 /usr/sbin/policy-rc.d
    guard=1
  fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $need >/dev/null || {
    $SUDO apt-get update -qq && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $need >/dev/null; }
  [ -n "$guard" ] && $SUDO rm -f /usr/sbin/policy-rc.d
fi

WORK=$(mktemp -d /tmp/tolvane-webbench-XXXXXX)
OURS_PID=""; REF_PID=""
cleanup() {
  [ -n "$OURS_PID" ] && kill "$OURS_PID" 2>/dev/null || true
  [ -n "$REF_PID" ] && kill "$REF_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM
mkdir -p "$WORK/root"
# A small page: the ping list table of a few hosts, about 1.5 KiB.
{
  echo '<html><body><center><table border=7>'
  i=1
  while [ $i -le 12 ]; do
    echo "<td><img src=\"grnpass.gif\" alt=\"Pass\"><td>10.0.0.$i        <td>host-$i                   <td>1    <td>0     <td>Pass<tr>"
    i=$((i + 1))
  done
  echo '</table></center></body></html>'
} > "$WORK/root/page.htm"

cat > "$WORK/lighttpd.conf" <<CONF
server.document-root = "$WORK/root"
server.bind = "127.0.0.1"
server.port = $PORT_REF
server.max-keep-alive-requests = 0
server.errorlog = "$WORK/lighttpd.err"
server.max-fds = 4096
mimetype.assign = (".htm" => "text/html")
CONF

"$BIN" "$PORT_OURS" "$WORK/root" > "$WORK/ours.out" 2>&1 &
OURS_PID=$!
/usr/sbin/lighttpd -D -f "$WORK/lighttpd.conf" &
REF_PID=$!
i=0
until curl -s -o /dev/null "http://127.0.0.1:$PORT_OURS/page.htm" && curl -s -o /dev/null "http://127.0.0.1:$PORT_REF/page.htm"; do
  i=$((i + 1)); [ $i -gt 50 ] && { echo "servers did not come up"; exit 1; }
  sleep 0.1
done

run() {  # url -> requests per second
  wrk -t 2 -c "$CONNS" -d "${DURATION}s" -H "Connection: close" "$1" > "$WORK/wrk.out" 2>&1
  sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$WORK/wrk.out"
}
ours=$(run "http://127.0.0.1:$PORT_OURS/page.htm"); cp "$WORK/wrk.out" "$WORK/wrk.ours"
# The accept thread, at most twenty connection threads (reused) and the main thread.
threads=$(sed -n 's/^Threads:[[:space:]]*//p' "/proc/$OURS_PID/status" 2>/dev/null)
ref=$(run "http://127.0.0.1:$PORT_REF/page.htm"); cp "$WORK/wrk.out" "$WORK/wrk.ref"

echo "web server, $CONNS connections, ${DURATION}s, $(wc -c < "$WORK/root/page.htm") byte page, no keep-alive"
echo "  tolvane  : $ours requests/s ($threads threads after the run)"
grep -E 'Socket errors|Non-2xx' "$WORK/wrk.ours" | sed 's/^/             /' || true
echo "  lighttpd : $ref requests/s"
grep -E 'Socket errors|Non-2xx' "$WORK/wrk.ref" | sed 's/^/             /' || true
awk -v a="$ours" -v b="$ref" 'BEGIN { if (b > 0) printf "  ratio    : %.2f (tolvane / lighttpd)\n", a / b }'
