#!/usr/bin/env bash
# Installs what the build needs (Debian 12 packages, only those missing),
# configures, builds with all cores and runs the tests. The build's and the
# tests' own lines go to build.log and tests.log in the build folder; the
# run shows each stage with its count and ends on a summary: every failed
# test with the lines its failure printed, every skipped test with its
# reason, the times, and the line "tests: N passed, N failed, N skipped".
#   BUILD_DIR=dir      build folder (default build, or build-<sanitizers>)
#   SANITIZE=list      e.g. address,undefined or thread
#   CTEST_ARGS="..."   extra arguments for ctest (e.g. -R Log)
#   WERROR=ON          warnings fail the build (CI sets it)
#   DEBUG_INFO=lines   line tables only, for small build folders (CI sets it)
#   INSTALL_ONLY=1     install the packages (and apt's deb-src entry for the
#                      archiver's source) and stop; run once as root, it is
#                      all that a user without root needs
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
source scripts/lib/stages.sh
# Into a file or a pipe (CI) a line every 15 s is enough for a build of minutes.
quiet_seconds=15
# Whatever ends the run (Ctrl+C, kill, a failure) ends the stage that runs
# with all it started.
trap stop_step EXIT
trap 'exit 130' INT TERM

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev libminizip-dev
  libboost-dev libboost-thread-dev libboost-filesystem-dev libboost-system-dev
  libboost-date-time-dev libboost-random-dev
  libfreetype-dev libfontconfig-dev libpng-dev libx11-dev libxss-dev libffmpeg-nvenc-dev
  xvfb xauth fonts-dejavu-core fonts-liberation2 fonts-wqy-microhei
  clang-14 libclang-rt-14-dev
  zip unzip python3
  make dpkg-dev ccache 7zip
  util-linux procps iproute2 clang-format-14
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  # As root, or through sudo where it can ask (a terminal) or needs no password.
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && { [ -t 0 ] || sudo -n true 2>/dev/null; }; then
      sudo="sudo"
    else
      echo "Missing Debian packages: ${missing[*]}" >&2
      echo "Installing them needs root; run once as root: INSTALL_ONLY=1 $(pwd)/scripts/test.sh" >&2
      exit 1
    fi
  fi
  echo "packages: installing ${#missing[@]} of the ${#packages[@]} Debian packages the build needs: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  echo "packages: installed"
elif [ -n "${INSTALL_ONLY:-}" ]; then
  echo "packages: the ${#packages[@]} Debian packages the build needs are installed"
fi
# INSTALL_ONLY=1: the packages and apt's deb-src entry only (scripts/demo.sh, CI).
if [ -n "${INSTALL_ONLY:-}" ]; then
  bash scripts/fetch-archiver.sh --apt-entry
  exit 0
fi

sanitize="${SANITIZE:-}"
if [ -n "$sanitize" ]; then
  build_dir="${BUILD_DIR:-build-${sanitize//,/-}}"
else
  build_dir="${BUILD_DIR:-build}"
fi

# The archiver's source (Debian's source package, checked, in a cache outside the repository).
archiver_source="$(bash scripts/fetch-archiver.sh)"
# Benchmarks are built plain only; DEBUG_INFO=lines (CI) keeps only line tables.
benchmarks=ON
[ -z "$sanitize" ] || benchmarks=OFF
cmake -S . -B "$build_dir" -G Ninja -DSANITIZE="$sanitize" -DARCHIVER_SOURCE_DIR="$archiver_source" -DWERROR="${WERROR:-OFF}" \
  -DDEBUG_INFO="${DEBUG_INFO:-full}" -DBUILD_BENCHMARKS="$benchmarks" >/dev/null
build_log="$(cd "$build_dir" && pwd)/build.log"
run_step "building $build_dir" "$build_log" cmake --build "$build_dir" --parallel "$(nproc)"
build_seconds=$step_seconds

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

# Every temporary file of the tests (each test's machine folder among them)
# goes to a folder of this run, removed at its end whatever the tests' end:
# a test that crashes or is stopped at its time limit leaves nothing behind.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/webinstaller-tests-XXXXXX")"
trap 'stop_step; chmod -R u+rwX "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"

# The download rig's mirrors listen on port 80 of 127.x.0.11, ..., which
# needs root. Without root the tests run in a private user and network
# namespace, where this user is root of a network of its own (with only a
# loopback device, brought up here); the host's network is never touched.
in_network=()
closed=""
if [ "$(id -u)" -ne 0 ]; then
  if why="$(unshare --user --map-root-user --net true 2>&1)"; then
    in_network=(unshare --user --map-root-user --net -- bash -c 'ip link set lo up && exec "$@"' in-network)
    echo "tests: in a private user and network namespace (port 80 of 127.x needs root)"
  else
    closed="$(id -un) may not make a user namespace here (${why:-refused}; the sysctls user.max_user_namespaces and, on Debian kernels, kernel.unprivileged_userns_clone decide it): the download rig's tests and the end-to-end tests, which serve on port 80 of 127.x, fail with that reason; run scripts/test.sh as root to run them."
    echo "$closed" >&2
  fi
fi

cd "$build_dir"
# Each run's console lines (every test's, a failure's output in full) and
# its results, which the summary reads.
rm -f tests.log tests-x11.log tests.xml tests-x11.xml
status=0
# Tests labelled x11 need a display: they run under a private Xvfb, after the
# others whatever their result.
run_step --no-excerpt "running the tests" "$(pwd)/tests.log" "${in_network[@]}" \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 300 -LE x11 --output-junit "$(pwd)/tests.xml" ${CTEST_ARGS:-} ||
  status=$?
test_seconds=$step_seconds
# Only when the selection (CTEST_ARGS) leaves x11 tests, so no run ends on "No tests were found".
if ctest -N -L x11 ${CTEST_ARGS:-} 2>/dev/null | grep -q "Total Tests: [1-9]"; then
  run_step --no-excerpt "running the tests that need a display (under Xvfb)" "$(pwd)/tests-x11.log" "${in_network[@]}" \
    xvfb-run -a ctest --output-on-failure --timeout 300 -L x11 --output-junit "$(pwd)/tests-x11.xml" ${CTEST_ARGS:-} ||
    status=$?
  test_seconds=$((test_seconds + step_seconds))
fi
echo
echo "summary ($build_dir; every test's line in $build_dir/tests.log):"
summary=0
python3 "$repo/scripts/lib/test-summary.py" --log tests.log --log tests-x11.log tests.xml tests-x11.xml >tests-summary.txt ||
  summary=$?
# The count line comes last, after the times.
grep -v '^tests: ' tests-summary.txt || true
[ -s tests.xml ] || { echo "the tests did not run; the end of $build_dir/tests.log:"; tail -n 20 tests.log; }
echo "time: build $(say_seconds "$build_seconds"), tests $(say_seconds "$test_seconds")"
[ -z "$closed" ] || [ "$status" -eq 0 ] || echo "$closed" >&2
grep '^tests: ' tests-summary.txt || true
[ "$status" -ne 0 ] || status=$summary
exit "$status"
