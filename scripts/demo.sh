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
# the archiver's source, the build) runs first, as the user. The servers and
# the setup program run in private network, PID and mount namespaces
# (unshare, entered with nsenter; without root in a user namespace too, whose
# root may use port 80 and the ICMP ping), for every user, root included: no
# other program on the machine and no other clone's demo meets their ports,
# and the host's network settings are never touched. A user without root
# needs only the packages, installed once by an administrator
# (INSTALL_ONLY=1 scripts/test.sh as root).
#
# Everything the demo starts ends when it ends, whatever ends it (kill -9
# included): the namespaces' first process gets a parent-death signal, and
# when it ends the kernel ends every process in the PID namespace (the
# servers, the program, its package, the product); each stage's command ends
# with all it started in the same way (scripts/lib/stages.sh). A demo stopped
# by Ctrl+C or kill closes its live line and says on which page or stage it
# was stopped and that what it started has ended. Only the package install of
# the first stage (apt, as root) is left to finish: an install cut short can
# leave the package manager half done.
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
  # A stopped demo (Ctrl+Z, SIGSTOP) takes no kill until it runs again.
  if [ -n "$owner" ] && [ "$(awk '{ print $3 }' "/proc/$owner/stat" 2>/dev/null)" = T ]; then
    echo "It is stopped. This one ends and leaves it alone. To go on with it: kill -CONT $owner (or fg in its shell); to end it with all it started: kill -9 $owner." >&2
  else
    echo "This one ends and leaves it alone. To stop that one: Ctrl+C in its terminal, or kill ${owner:-<its process>}." >&2
  fi
  exit 1
fi
printf 'pid=%s\nstarted=%s\n' "$$" "$(date '+%Y-%m-%d %H:%M:%S')" >"$lock"

rig_pid=""
stats_pid=""
setup_pid=""
holder_pid=""
init_pid=""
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
# Ends the namespaces' holder: its first process (the PID namespace's init)
# dies with it, and every process left in the namespace with that.
stop_namespace() {
  [ -n "$holder_pid" ] || return 0
  kill -KILL "$holder_pid" 2>/dev/null || true
  wait "$holder_pid" 2>/dev/null || true
  for _ in $(seq 50); do [ -d "/proc/$init_pid" ] || break; sleep 0.1; done
  holder_pid=""
}
# Where the demo was when it was stopped, for its last line.
stopped_where() {
  if [ -n "$step_label" ]; then
    echo "in its stage \"$step_label\""
  elif [ -n "$setup_pid" ]; then
    local shown_page="" status
    read_status "$frames"
    echo "with the setup program $(page_words "$status")"
  elif [ -n "$holder_pid" ]; then
    echo "while the servers were starting"
  else
    echo "while it was preparing"
  fi
}
# From here on, whatever ends the demo (Ctrl+C, kill, a failure) ends what it
# started: the stage that runs, the program, the servers and the namespaces.
# A demo stopped by a signal says so in one line, once all that has ended.
stopped_by=""
cleanup() {
  local where=""
  if [ -n "$stopped_by" ]; then
    close_live_line
    where="$(stopped_where)"
  fi
  stop_step
  stop_program
  stop_servers
  stop_namespace
  [ -z "$stopped_by" ] || echo "demo stopped by $stopped_by $where; everything it started has ended."
}
trap cleanup EXIT
trap 'stopped_by=Ctrl+C; exit 130' INT
trap 'stopped_by=kill; exit 143' TERM

# The packages (named, with the command that installs them, when missing and
# there is no root), the archiver's source and the build, outside any namespace.
echo "checking the Debian packages ..."
INSTALL_ONLY=1 bash scripts/test.sh 9>&-
# The namespaces: without root a user namespace too, whose root (this user)
# may use port 80 and the ICMP ping.
private=(--net --pid --mount --fork --kill-child=KILL --mount-proc)
enter=(--net --pid --mount)
if [ "$(id -u)" -ne 0 ]; then
  private=(--user --map-root-user "${private[@]}")
  enter=(--user --preserve-credentials "${enter[@]}")
fi
if ! why="$(unshare "${private[@]}" true 2>&1)"; then
  echo "The demo runs its servers and the setup program in private namespaces, and unshare cannot make them here: ${why:-refused}." >&2
  [ "$(id -u)" -eq 0 ] || echo "Without root that needs unprivileged user namespaces (the sysctls user.max_user_namespaces and kernel.unprivileged_userns_clone)." >&2
  exit 1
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

# The namespaces, held open by a sleeping first process (the PID namespace's
# init). Its life is tied to the demo's: unshare gets a parent-death signal
# (KILL) when the demo's shell ends, however it ends, and its child, the
# init, gets one when unshare ends (--kill-child); the kernel then ends
# every process in the namespace. A session of its own keeps Ctrl+C on the
# terminal for the demo, which ends the rest in order. The servers and the
# program enter with nsenter (without root it keeps the user's own
# credentials, which the namespace maps to its root).
setpriv --pdeathsig KILL -- setsid unshare "${private[@]}" sleep infinity </dev/null >/dev/null 2>&1 9>&- &
holder_pid=$!
for _ in $(seq 100); do
  init_pid="$(pgrep -P "$holder_pid" | head -1)" || true
  [ -n "$init_pid" ] && [ "$(readlink "/proc/$init_pid/ns/pid" 2>/dev/null)" != "$(readlink /proc/self/ns/pid)" ] && break
  init_pid=""
  sleep 0.05
done
[ -n "$init_pid" ] || { echo "the private namespaces did not start" >&2; exit 1; }
in_namespace=(nsenter --target "$init_pid" "${enter[@]}")
"${in_namespace[@]}" ip link set lo up || { echo "the private namespaces could not be entered" >&2; exit 1; }

# The mirrors and the statistics server run until their standard inputs close.
echo "starting the mirrors (port 80 of 127.0.0.11-15) and the statistics server (https://$stats_host) in private namespaces ..."
rm -f "$build/rig.in" "$build/stats.in" "$manifest" "$stats_ca"
mkfifo "$build/rig.in" "$build/stats.in"
"${in_namespace[@]}" "$build/tests/download/mirror_rig" --mirrors 5 --file "$package" --prefix 127.0.0. --port 80 --rate 524288 \
  --manifest "$manifest" "${rig_fault[@]}" < "$build/rig.in" > "$build/rig.log" 2>&1 9>&- &
rig_pid=$!
exec 3>"$build/rig.in"
"${in_namespace[@]}" "$build/tests/stats/stats_server" --seconds 0 --address "${stats_host%:*}" --port "${stats_host#*:}" \
  --ca-file "$stats_ca" < "$build/stats.in" > "$build/stats.log" 2>&1 3>&- 9>&- &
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
  setsid "${in_namespace[@]}" "$build/setup/setup" > "$build/setup.out" 2>&1 3>&- 4>&- 9>&- &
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
