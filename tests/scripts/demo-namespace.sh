#!/usr/bin/env bash
# The demo's servers and program run in private namespaces for every user,
# root included, and whatever ends the demo ends all it started. With the
# demo's own commands in place of stand-ins (a mirror that binds port 80 of
# 127.0.0.11, a setup program that starts a package in a session of its
# own), in a clone of the scripts:
#   - another program holds 127.0.0.11:80 here: the demo still serves, runs
#     the program to its end and exits 0;
#   - kill -9 of the demo while the program runs, and while it builds: after
#     5 s no process it started is left and its namespaces are gone, and a
#     new demo runs;
#   - kill of the demo while the program runs: one line says it was stopped,
#     on which page, and that what it started has ended.
#   demo-namespace.sh <source tree>
set -uo pipefail
source_tree="$1"
clone="$(mktemp -d)"
holder=""
demo=""
cleanup() {
  [ -z "$demo" ] || kill -KILL "$demo" 2>/dev/null
  [ -z "$holder" ] || kill "$holder" 2>/dev/null
  pkill -KILL -f "$clone/" 2>/dev/null
  rm -rf "$clone"
}
trap cleanup EXIT
source "$(dirname "$0")/checks.sh"
if ! why="$(unshare --net --pid --mount --fork --kill-child --mount-proc true 2>&1)" &&
  ! why="$(unshare --user --map-root-user --net --pid --mount --fork --kill-child --mount-proc true 2>&1)"; then
  echo "skipped: no private namespaces can be made here ($why)"
  exit 77
fi

# The clone: the demo's scripts; packages, archiver and build stand in.
cp -r "$source_tree/scripts" "$clone/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$clone/scripts/test.sh"
printf '#!/usr/bin/env bash\necho /nonexistent/archiver\n' >"$clone/scripts/fetch-archiver.sh"
mkdir -p "$clone/bin" "$clone/build-demo/tests/download" "$clone/build-demo/tests/stats" \
  "$clone/build-demo/setup" "$clone/build-demo/tests/setup/package"
# The build: nothing, or (DEMO_TEST_BUILD=hang) a compiler that runs until it
# is ended, in a process group of its own that the build tool ends when it is
# told to end (as ninja does).
cat >"$clone/bin/cmake" <<'CMAKE'
#!/usr/bin/env bash
if [ "${DEMO_TEST_BUILD:-}" = hang ] && [ "$1" = --build ]; then
  set -m
  (exec -a "$CLONE/compiler" sleep 600) &
  compiler=$!
  trap 'kill -TERM -- -$compiler; wait; exit 1' TERM INT
  echo "$compiler" >"$CLONE/compiler.pid"
  wait
fi
exit 0
CMAKE
head -c 1048576 /dev/zero >"$clone/build-demo/tests/setup/package/stand_in_package.padded"
# The mirrors: port 80 of 127.0.0.11 bound, the manifest written, served until stdin closes.
cat >"$clone/build-demo/tests/download/mirror_rig" <<'RIG'
#!/usr/bin/env python3
import socket, sys
manifest = sys.argv[sys.argv.index("--manifest") + 1]
server = socket.socket()
try:
    server.bind(("127.0.0.11", 80))
except OSError as error:
    print(f"the mirrors cannot listen on 127.0.0.11:80: {error.strerror}")
    sys.exit(1)
server.listen()
open(manifest, "w").write("<download/>\n")
print("served 127.0.0.11 0")
sys.stdout.flush()
sys.stdin.read()
RIG
cat >"$clone/build-demo/tests/stats/stats_server" <<'STATS'
#!/usr/bin/env bash
while [ $# -gt 0 ]; do [ "$1" = --ca-file ] && echo ca >"$2"; shift; done
cat >/dev/null
STATS
# The program: the download page, a package in a session of its own; with
# DEMO_TEST_SETUP=finish it records the product's start and ends.
cat >"$clone/build-demo/setup/setup" <<'SETUP'
#!/usr/bin/env bash
echo "page=download percent=45 speed=5242880" >"$WEBINSTALLER_FRAMES/status.txt"
setsid bash -c "exec -a '$CLONE/package' sleep 600" </dev/null >/dev/null 2>&1 &
if [ "${DEMO_TEST_SETUP:-}" = finish ]; then
  mkdir -p "$WEBINSTALLER_MACHINE_ROOT/product"
  echo "--installmode" >"$WEBINSTALLER_MACHINE_ROOT/product/started-with.txt"
  exit 0
fi
exec -a "$CLONE/setup" sleep 600
SETUP
chmod +x "$clone/bin/cmake" "$clone/build-demo/tests/download/mirror_rig" "$clone/build-demo/tests/stats/stats_server" \
  "$clone/build-demo/setup/setup"
export CLONE="$clone" PATH="$clone/bin:$PATH" DEMO_NO_PROGRESS_SECONDS=120

# Another program holds the mirrors' port here.
python3 -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.11", 80)); s.listen(); time.sleep(120)' &
holder=$!
sleep 0.5
kill -0 "$holder" 2>/dev/null || fail "the port could not be held for the test"
DEMO_TEST_SETUP=finish timeout 60 bash "$clone/scripts/demo.sh" >"$clone/held.out" 2>&1
code=$?
[ "$code" -eq 0 ] || fail "with 127.0.0.11:80 held elsewhere the demo ended with $code, not 0"
grep -q '^product started with: --installmode' "$clone/held.out" || fail "with the port held: no product started"

# The processes the demo started and its namespaces' inode, while it runs.
started() {
  local pid ns
  ns="$(readlink "/proc/$(pgrep -f "^$clone/setup" | head -1)/ns/net" 2>/dev/null)"
  echo "net=$ns"
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$ns" ] && echo "$pid"
  done
  pgrep -f "$clone/" | grep -v "^$$\$"
}
# left NET PIDS...: what is still alive after 5 s, by pid, and any process in NET.
left() {
  local net="${1#net=}" pid
  shift
  sleep 5
  for pid in "$@"; do [ -d "/proc/$pid" ] && [ "$(awk '{ print $3 }' "/proc/$pid/stat")" != Z ] && echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline")"; done
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$net" ] && echo "in the namespace: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline")"
  done
}
wait_for() { for _ in $(seq 300); do eval "$1" && return 0; sleep 0.1; done; return 1; }

# kill -9 while the program runs (its package started).
bash "$clone/scripts/demo.sh" >"$clone/run.out" 2>&1 &
demo=$!
if wait_for 'pgrep -f "^$clone/package" >/dev/null && pgrep -f "^$clone/setup" >/dev/null'; then
  mapfile -t before < <(started)
  [ "${#before[@]}" -ge 4 ] || fail "the running demo's processes were not found: ${before[*]}"
  { kill -KILL "$demo" && wait "$demo"; } 2>/dev/null
  demo=""
  rest="$(left "${before[@]}")"
  [ -z "$rest" ] || fail "5 s after kill -9 of a running demo: $rest"
else
  fail "the demo did not start its program: $(cat "$clone/run.out")"
fi

# kill -9 while it builds.
DEMO_TEST_BUILD=hang bash "$clone/scripts/demo.sh" >"$clone/build.out" 2>&1 &
demo=$!
if wait_for '[ -s "$clone/compiler.pid" ]'; then
  compiler="$(cat "$clone/compiler.pid")"
  { kill -KILL "$demo" && wait "$demo"; } 2>/dev/null
  demo=""
  rest="$(left "net=none" "$compiler")"
  [ -z "$rest" ] || fail "5 s after kill -9 of a demo in its build: $rest"
else
  fail "the demo did not start its build: $(cat "$clone/build.out")"
fi

# kill while the program runs: one line, and nothing left; then a new demo runs.
bash "$clone/scripts/demo.sh" >"$clone/stopped.out" 2>&1 &
demo=$!
if wait_for 'pgrep -f "^$clone/setup" >/dev/null && pgrep -f "^$clone/package" >/dev/null'; then
  mapfile -t before < <(started)
  kill -TERM "$demo"
  wait "$demo"
  code=$?
  demo=""
  [ "$code" -eq 143 ] || fail "a demo ended by kill exited $code, not 143"
  expected="demo stopped by kill with the setup program on the download page at 45 %; everything it started has ended."
  [ "$(tail -1 "$clone/stopped.out")" = "$expected" ] || fail "a demo ended by kill: its last line is not: $expected"
  rest="$(left "${before[@]}")"
  [ -z "$rest" ] || fail "5 s after a demo ended by kill: $rest"
else
  fail "the demo did not start its program: $(cat "$clone/stopped.out")"
fi
DEMO_TEST_SETUP=finish timeout 60 bash "$clone/scripts/demo.sh" >"$clone/again.out" 2>&1 ||
  fail "a new demo after the killed ones ended with $?"

if [ "$failed" -ne 0 ]; then
  for out in held run build stopped again; do
    echo "---- $out ----"
    cat "$clone/$out.out" 2>/dev/null
  done
  exit 1
fi
echo "ports held elsewhere, kill -9 in the run and in the build, kill: nothing left, a new demo runs"
