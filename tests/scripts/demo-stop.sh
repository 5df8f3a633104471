#!/usr/bin/env bash
# A demo stopped as a second one tells (kill with its process number) in the
# middle of its build ends the build with all it started, says in its last
# line where it was stopped, and lets go of the clone's lock.
#   demo-stop.sh <source tree>
set -uo pipefail
source_tree="$1"
clone="$(mktemp -d)"
demo=""
compiler=""
trap '[ -z "$demo" ] || kill -KILL "$demo" 2>/dev/null; [ -z "$compiler" ] || kill -KILL "$compiler" 2>/dev/null; rm -rf "$clone"' EXIT
# The demo's scripts in a clone of their own; the packages, the archiver's
# source and the namespace are taken as there, and the build is a command
# that starts a compiler which runs until it is ended.
cp -r "$source_tree/scripts" "$clone/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$clone/scripts/test.sh"
printf '#!/usr/bin/env bash\necho /nonexistent/archiver\n' >"$clone/scripts/fetch-archiver.sh"
mkdir "$clone/bin"
printf '#!/usr/bin/env bash\nexit 0\n' >"$clone/bin/unshare"
cat >"$clone/bin/cmake" <<'CMAKE'
#!/usr/bin/env bash
sleep 600 &
echo $! >"$CLONE/compiler.pid"
wait
CMAKE
chmod +x "$clone/bin/unshare" "$clone/bin/cmake"

CLONE="$clone" PATH="$clone/bin:$PATH" bash "$clone/scripts/demo.sh" >"$clone/demo.out" 2>&1 &
demo=$!
for _ in $(seq 100); do [ -s "$clone/compiler.pid" ] && break; sleep 0.1; done
compiler="$(cat "$clone/compiler.pid" 2>/dev/null)"
source "$(dirname "$0")/checks.sh"
if [ -z "$compiler" ]; then
  fail "the demo's build did not start"
else
  kill -TERM "$demo"
  for _ in $(seq 100); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$demo" 2>/dev/null && fail "the demo still runs 10 s after it was told to stop"
  for _ in $(seq 20); do kill -0 "$compiler" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$compiler" 2>/dev/null && fail "the build's compiler outlived the stopped demo"
  tail -1 "$clone/demo.out" | grep -qx 'demo stopped by kill in its stage "configuring build-demo"; everything it started has ended\.' ||
    fail "the stopped demo's last line does not say where it was stopped"
  exec 8>>"$clone/build-demo/demo.lock"
  flock -n 8 || fail "the stopped demo still holds the clone's lock"
fi
if [ "$failed" -ne 0 ]; then
  echo "---- the demo's output ----"
  cat "$clone/demo.out"
  exit 1
fi
echo "stopped in its build: the build and its compiler ended with it"
