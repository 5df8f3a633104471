#!/usr/bin/env bash
# The installer's main job on this machine, on loopback only:
#   scripts/demo.sh [--fault stall|corrupt|dead-mirror|decline]
# Installs what is missing (scripts/test.sh's package list), builds the demo
# product (build-demo: the setup program with the demo manifest and the
# loopback statistics server built in), serves the padded stand-in package
# from five mirrors on port 80 of 127.0.0.11-15, runs the statistics server
# on port 443 of 127.0.0.2, runs the real setup program against them and
# stops every server it started, whatever happens. Headless without a
# display: a PNG of every frame and of every page goes to build-demo/frames,
# and one terminal line follows the install. Exits 0 only when the product
# stand-in was started.
#
# --fault: one mirror stalls after its first MiB, one serves a corrupt block,
# one answers 503, or the first elevation prompt is declined. A line tells of
# each recovery as the install log shows it.
#
# One demo runs in a clone at a time: a second one says which process runs
# the first and how to stop it, and ends without touching its files. Each
# stage is named when it starts, the build shows its tool's count, and the
# run shows its page and percentage (scripts/demo/progress.sh). A program
# that makes no progress for 60 seconds (no change of its page, percentage
# or install log) is ended, with the servers, and the demo says where it
# stopped.
#
# Everything that needs the network or the user's own rights (the packages,
# the archiver's source, the build) runs first, as the user. Port 80 and the
# ICMP ping need root: without root only the servers and the setup program
# run in a private user and network namespace (unshare, entered with
# nsenter), whose loopback the demo brings up; the host's network settings
# are never touched. A user without root needs only the packages, installed
# once by an administrator (INSTALL_ONLY=1 scripts/test.sh as root).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
source scripts/demo/progress.sh

usage="usage: scripts/demo.sh [--fault stall|corrupt|dead-mirror|decline]"
fault=""
while [ $# -gt 0 ]; do
  case "$1" in
    --fault) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; fault="$2"; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
rig_fault=()
declines=0
case "$fault" in
  "") ;;
  stall) rig_fault=(--fault stall@1:+1048576) ;;
  corrupt) rig_fault=(--fault corrupt@2:+1) ;;
  dead-mirror) rig_fault=(--fault status@0:503) ;;
  decline) declines=1 ;;
  *) echo "unknown fault $fault (stall, corrupt, dead-mirror, decline)" >&2; exit 2 ;;
esac

build="$root/build-demo"
# One demo per clone: the lock is held until this script ends (its children
# do not inherit it). The first demo's files are left as they are.
mkdir -p "$build"
lock="$build/demo.lock"
exec 9>>"$lock"
if ! flock -n 9; then
  owner="$(sed -n 's/^pid=//p' "$lock" 2>/dev/null)"
  echo "A demo is already running in this clone (process ${owner:-unknown}, started $(sed -n 's/^started=//p' "$lock" 2>/dev/null))." >&2
  echo "This one ends and leaves it alone. To stop that one: Ctrl+C in its terminal, or kill ${owner:-<its process>}." >&2
  exit 1
fi
printf 'pid=%s\nstarted=%s\n' "$$" "$(date '+%Y-%m-%d %H:%M:%S')" >"$lock"

rig_pid=""
stats_pid=""
setup_pid=""
holder_pid=""
stop_servers() {
  # Their standard inputs close: each stops and the statistics server prints
  # what it received. A server that does not stop in time is ended.
  exec 3>&- 4>&-
  local pid
  for pid in $rig_pid $stats_pid; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
    wait "$pid" 2>/dev/null || true
  done
  rig_pid=""
  stats_pid=""
}
# Ends the setup program and whatever it started (its own session).
stop_program() {
  [ -n "$setup_pid" ] || return 0
  end_group "$setup_pid"
  setup_pid=""
}
# From here on, whatever ends the demo (Ctrl+C, kill, a failure) ends what it
# started: the stage that runs, the program, the servers and the namespace.
cleanup() {
  stop_step
  stop_program
  stop_servers
  if [ -n "$holder_pid" ]; then
    kill "$holder_pid" 2>/dev/null || true
    wait "$holder_pid" 2>/dev/null || true
    holder_pid=""
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The packages (named, with the command that installs them, when missing and
# there is no root), the archiver's source and the build, outside any namespace.
echo "checking the Debian packages ..."
INSTALL_ONLY=1 bash scripts/test.sh 9>&-
privileged=1
if [ "$(id -u)" -ne 0 ]; then
  privileged=0
  if ! unshare --user --map-root-user --net true 2>/dev/null; then
    echo "The demo needs root (port 80 and the ICMP ping) or unprivileged user namespaces for unshare." >&2
    exit 1
  fi
fi
export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$root"
run_step "the archiver's source" "$build/archiver.log" bash -c 'bash scripts/fetch-archiver.sh >"$0"' "$build/archiver.path"
archiver_source="$(cat "$build/archiver.path")"
manifest="$build/demo-manifest.xml"
# The test CA signs the server for 127.0.0.1-4 and localhost: the setup program verifies it.
stats_host="127.0.0.2:443"
stats_ca="$build/stats-ca.pem"
# The statistics server and its CA's path are fixed; the manifest is the one
# build input the servers make, so the setup program is built now with the
# last run's manifest (or the placeholder) and only relinked once the mirrors
# have written theirs.
demo_manifest=""
[ -s "$manifest" ] && demo_manifest="$manifest"
run_step "configuring build-demo" "$build/configure.log" \
  cmake -S . -B "$build" -G Ninja -DARCHIVER_SOURCE_DIR="$archiver_source" -DSETUP_DEMO_MANIFEST="$demo_manifest" \
  -DSETUP_DEMO_STATS_HOST="$stats_host" -DSETUP_DEMO_STATS_CA="$stats_ca"
run_step "building the setup program, the mirrors and the statistics server" "$build/build.log" \
  cmake --build "$build" --parallel "$(nproc)" --target mirror_rig stats_server stand_in_package_padded setup_app

package="$build/tests/setup/package/stand_in_package.padded"
machine="$build/machine"
frames="$build/frames"
rm -rf "$machine" "$frames"
mkdir -p "$machine" "$frames"

# Without root: a private user and network namespace, held open by a sleeping
# process; the servers and the program enter it (nsenter keeps the user's own
# credentials, which the namespace maps to its root).
in_namespace=()
if [ "$privileged" -eq 0 ]; then
  unshare --user --map-root-user --net sleep infinity 9>&- &
  holder_pid=$!
  for _ in $(seq 100); do
    [ "$(readlink "/proc/$holder_pid/ns/net" 2>/dev/null)" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.05
  done
  in_namespace=(nsenter --target "$holder_pid" --user --net --preserve-credentials)
  "${in_namespace[@]}" ip link set lo up || { echo "the private network namespace could not be entered" >&2; exit 1; }
fi

# The mirrors and the statistics server run until their standard inputs close.
echo "starting the mirrors (port 80 of 127.0.0.11-15) and the statistics server (https://$stats_host) ..."
rm -f "$build/rig.in" "$build/stats.in" "$manifest" "$stats_ca"
mkfifo "$build/rig.in" "$build/stats.in"
"${in_namespace[@]}" "$build/tests/download/mirror_rig" --mirrors 5 --file "$package" --prefix 127.0.0. --port 80 --rate 524288 \
  --manifest "$manifest" "${rig_fault[@]}" < "$build/rig.in" > "$build/rig.log" 2>&1 9>&- &
rig_pid=$!
exec 3>"$build/rig.in"
"${in_namespace[@]}" "$build/tests/stats/stats_server" --seconds 0 --address "${stats_host%:*}" --port "${stats_host#*:}" \
  --ca-file "$stats_ca" < "$build/stats.in" > "$build/stats.log" 2>&1 9>&- &
stats_pid=$!
exec 4>"$build/stats.in"
for _ in $(seq 100); do [ -s "$manifest" ] && [ -s "$stats_ca" ] && break; sleep 0.1; done
[ -s "$manifest" ] || { echo "the mirrors did not start:"; cat "$build/rig.log"; exit 1; }
[ -s "$stats_ca" ] || { echo "the statistics server did not start:"; cat "$build/stats.log"; exit 1; }

# The manifest the mirrors wrote is a build input: the program is relinked
# with it (outside the namespace; only the files can tell the build).
run_step "relinking the setup program with the mirrors' manifest" "$build/relink.log" \
  bash -c 'cmake -S . -B "$0" -DSETUP_DEMO_MANIFEST="$1" && cmake --build "$0" --parallel "$(nproc)" --target setup_app' \
  "$build" "$manifest"

echo "mirrors: $(tr '\n' ' ' < "$build/rig.log")"
echo "statistics: https://$stats_host/api/common_json_post/"
[ "$declines" -eq 0 ] || echo "fault: the first elevation prompt is declined"
[ ${#rig_fault[@]} -eq 0 ] || echo "fault: ${rig_fault[*]#--fault }"
answer=""
if [ -z "${DISPLAY:-}" ] || [ "${WEBINSTALLER_OUTPUT:-}" = headless ]; then
  # Headless: a box is answered with its first button (Continue), as a person would.
  answer=first
  echo "headless: the welcome page counts down 30 seconds, then the install starts"
fi
# The program's install log on the machine (its user is "User").
log="$machine/drives/C/Users/User/Documents/Tessarovinde/Tessarovinde/Log/install.log"
start=$(date +%s.%N)
set +e
# A session of its own: the program and what it starts end together.
WEBINSTALLER_MACHINE_ROOT="$machine" WEBINSTALLER_FRAMES="$frames" WEBINSTALLER_ANSWER="$answer" \
  WEBINSTALLER_MACHINE_ELEVATION_DECLINES="$declines" \
  setsid "${in_namespace[@]}" "$build/setup/setup" > "$build/setup.out" 2>&1 9>&- &
setup_pid=$!
echo "setup program: running (process $setup_pid); it is ended after $no_progress_seconds s without progress"
stalled=0
follow_program "$setup_pid" "$frames" "$log" "$build/recoveries.txt" || stalled=1
if [ "$stalled" -eq 1 ]; then
  stop_program
  code=124
else
  wait "$setup_pid"; code=$?
  setup_pid=""
fi
set -e
end=$(date +%s.%N)
stop_servers
# The summary reads logs that may lack a line: a missing one prints empty, never ends the script.
set +e +o pipefail

recorder="$(find "$machine" -name started-with.txt 2>/dev/null | head -1)"
size=$(stat -c %s "$package")
seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
echo "install log: $log"
final="$(grep -a '"install_status":"' "$build/stats.log" | grep -av '"install_status":"start"' | tail -1 | sed 's/^[^{]*//')"
# What the mirrors themselves say they did (the rig's last lines).
echo "mirrors used: $(awk '$1 == "served" && $3 > 0 { printf "%s%s %.2f MiB", sep, $2, $3 / 1048576; sep = ", " }
  END { if (!sep) printf "none" }' "$build/rig.log")"
echo "mirrors failed: $(awk '$1 == "failed" { $1 = ""; sub(/^ /, ""); printf "%s%s", sep, $0; sep = "; " } END { if (!sep) printf "none" }' "$build/rig.log")"
download_seconds="$(sed -n 's/^download_seconds=//p' "$frames/timing.txt" 2>/dev/null)"
click_seconds="$(sed -n 's/^click_to_finished_seconds=//p' "$frames/timing.txt" 2>/dev/null)"
awk -v s="$seconds" -v d="${download_seconds:-0}" -v n="$size" 'BEGIN {
  printf "seconds=%.1f (the 30-second countdown included), download %.2f s, MiB/s=%.2f\n", s, d,
    (d > 0 ? n / 1048576 / d : 0) }'
echo "blocks repaired: $(grep -ac 'Download_RepairData : GetBestURL Info' "$log" || true)"
echo "mirror switches: $(grep -ac 'trying new URL\|Retrying failed item' "$log" || true)"
echo "elevation: $(grep -ao 'Elevation [a-z]*' "$machine/state/events.log" 2>/dev/null | cut -d' ' -f2 | tr '\n' ' ')$(
  grep -ao 'after the declined elevation the user chose [A-Za-z]*' "$log" | sed 's/.* chose /(answered /; s/$/) /' | tr -d '\n')"
echo "recoveries: $(wc -l < "$build/recoveries.txt")"
echo "package: $(grep -aoE 'the package ended with [0-9]+' "$log" | tail -1)"
echo "statistics received: $(grep -ac '"install_status":"start"' "$build/stats.log" || true) start," \
  "final $(grep -ao '"install_status":"[a-zA-Z_]*"' <<<"$final" | cut -d'"' -f4)" \
  "$(grep -ao '"close_way":"[^"]*"' <<<"$final")"
echo "pages: $(cd "$frames" && ls page-*.png 2>/dev/null | tr '\n' ' ')in $frames ($(ls "$frames" | grep -c '^frame-') frames)"
if [ -n "$click_seconds" ] && [ -n "$download_seconds" ]; then
  awk -v e="$click_seconds" -v d="$download_seconds" \
    'BEGIN { printf "bench end_to_end_seconds=%.2f download_seconds=%.2f overhead_seconds=%.2f\n", e, d, e - d }'
else
  missing_time="the install click or the finished page"
  [ -z "$click_seconds" ] || missing_time="the download's end"
  echo "bench: the program recorded no time for $missing_time"
fi
if [ -n "$recorder" ]; then
  echo "product started with: $(tr '\n' ' ' < "$recorder")"
  exit 0
fi
if [ "$stalled" -eq 1 ]; then
  echo "the product was not started: the setup program was ended after $no_progress_seconds s without progress"
else
  echo "the product was not started (setup exit code $code)"
fi
exit 1
