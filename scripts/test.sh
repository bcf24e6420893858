#!/usr/bin/env bash
# Builds Quillon and runs the whole test suite: a normal build, a build with AddressSanitizer
# and UndefinedBehaviorSanitizer, the package, and a short run of every fuzzer. Any failure fails
# the script. Prints how long each stage took at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

times=()
stage_name=""
stage_start=$SECONDS
stage() { # stage <name> [<heading>]: ends the stage before and starts this one
  [ -z "$stage_name" ] || times+=("$(printf '%-10s %4d s' "$stage_name" $((SECONDS - stage_start)))")
  stage_name=$1
  stage_start=$SECONDS
  [ -z "${2:-}" ] || echo "== $2 =="
}

# lintian too, for the package check below: one apt run instead of two.
stage setup
bash scripts/setup.sh lintian

jobs=$(( $(nproc) * 2 ))

stage build "build and test"
# Configured with the package's prefix, so that scripts/package.sh below finds the build as it
# needs it instead of relinking every program for another prefix.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build
stage test
ctest --test-dir build --output-on-failure -j "$jobs"

stage asan "sanitizers (address, undefined)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_BENCH=OFF >/dev/null
cmake --build build-asan
stage asan-test
ctest --test-dir build-asan --output-on-failure -j "$jobs"

stage package "package: build the .deb, unpack it, run the installed programs"
bash scripts/package.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x dist/quillon_*.deb "$scratch"
"$scratch/usr/bin/quillon" --version
"$scratch/usr/bin/quillon-sim" --help >/dev/null
test -f "$scratch/usr/share/applications/example.korvel.Quillon.desktop"
test -f "$scratch/usr/share/icons/hicolor/48x48/apps/quillon.png"

if [ -x scripts/fuzz.sh ] || [ -f scripts/fuzz.sh ]; then
  stage fuzz "fuzzers"
  FUZZ_SECONDS="${FUZZ_SECONDS:-30}" bash scripts/fuzz.sh
fi
stage ""
echo "== all tests passed =="
printf '  %s\n' "${times[@]}"
echo "  total      $SECONDS s"
