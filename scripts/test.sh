#!/usr/bin/env bash
# Builds Quillon and runs the whole test suite: a normal build, a build with AddressSanitizer
# and UndefinedBehaviorSanitizer, the package, and a short run of every fuzzer. Any failure fails
# the script. Prints how long each stage took at the end.
#
# The tests mostly wait (pseudo-terminals, the module's pauses), so each build's tests run in the
# background while the next stage compiles or fuzzes at the lowest priority: the tests get the
# processor whenever they want it, as they would alone. A test report follows its stage.
set -euo pipefail
cd "$(dirname "$0")/.."

times=()
stage_name=""
stage_start=$SECONDS
stage() { # stage <name> [<heading>]: ends the stage before and starts this one
  [ -z "$stage_name" ] || times+=("$(printf '%-12s %4d s' "$stage_name" $((SECONDS - stage_start)))")
  stage_name=$1
  stage_start=$SECONDS
  [ -z "${2:-}" ] || echo "== $2 =="
}

scratch=$(mktemp -d)
tests_pid=""
trap 'if [ -n "$tests_pid" ]; then kill "$tests_pid" 2>/dev/null || true; fi; rm -rf "$scratch"' EXIT
jobs=$(( $(nproc) * 2 ))
start_tests() { # start_tests <build folder>: its tests in the background, the report kept
  tests_of=$1
  ctest --test-dir "$1" --output-on-failure -j "$jobs" >"$scratch/tests.log" 2>&1 &
  tests_pid=$!
}
finish_tests() { # waits for the tests started last, prints their report; fails if they failed
  local status=0
  wait "$tests_pid" || status=$?
  tests_pid=""
  echo "== tests of $tests_of =="
  cat "$scratch/tests.log"
  return "$status"
}

# lintian too, for the package check below: one apt run instead of two.
stage setup
bash scripts/setup.sh lintian ser2net gammu chromium

stage build "build"
# Configured with the package's prefix, so that scripts/package.sh below finds the build as it
# needs it instead of relinking every program for another prefix.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build

stage asan "sanitizers (address, undefined), the tests of the build beside"
start_tests build
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_BENCH=OFF >/dev/null
nice -n 19 cmake --build build-asan
finish_tests

stage rest "package and fuzzers, the tests of the sanitizer build beside"
start_tests build-asan
echo "== package: build the .deb, unpack it, run the installed programs =="
nice -n 19 bash scripts/package.sh
unpacked="$scratch/deb"
dpkg -x dist/quillon_*.deb "$unpacked"
"$unpacked/usr/bin/quillon" --version
"$unpacked/usr/bin/quillon-sim" --help >/dev/null
test -f "$unpacked/usr/share/applications/example.korvel.Quillon.desktop"
test -f "$unpacked/usr/share/icons/hicolor/48x48/apps/quillon.png"
if [ -f scripts/fuzz.sh ]; then
  echo "== fuzzers =="
  FUZZ_SECONDS="${FUZZ_SECONDS:-30}" nice -n 19 bash scripts/fuzz.sh
fi
finish_tests
stage ""
echo "== all tests passed =="
printf '  %s\n' "${times[@]}"
echo "  total        $SECONDS s"
