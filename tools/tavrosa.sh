#!/usr/bin/env bash
# Set-up, build, demonstration and test runs for a Debian 12 machine.
#   tools/tavrosa.sh deps   install the Debian packages that are missing
#   tools/tavrosa.sh demo   deps, Release build, then the demonstration program
#   tools/tavrosa.sh test   deps, Release build + tests, sanitizer builds + tests, an
#                           -march=x86-64-v3 build + tests, then windows
#   tools/tavrosa.sh bench  deps, Release build, then the benchmarks
#   tools/tavrosa.sh windows  MinGW-w64 and Wine, cross builds for x86_64 and i686, their tests
#                             under 64-bit and 32-bit Wine, and their installations
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
          libfreetype-dev fonts-dejavu-core libpng-dev libexpat1-dev qtbase5-dev qttools5-dev
          libspdlog-dev libfmt-dev libembree-dev pkg-config)

deps() {
  apt_install "${PACKAGES[@]}"
}

apt_install() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "tavrosa: all packages present"
    return
  fi
  echo "tavrosa: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_build <dir> [cmake args...]
# Build folders are shared between commands (demo, test and bench all use build/release), and
# CMake keeps cached options from the last run: every command passes each option it relies on.
configure_build() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
  cmake --build "$dir" -j "$JOBS"
}

run_ctest() {
  local dir=$1; shift
  # A folder without tests is a broken configuration, not a pass.
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$JOBS" --timeout 600 "$@")
}

# The suite once more with -march=x86-64-v3, as a distribution or a user's -march=native builds it:
# FMA is there, and results must not change with it. Tests only. A machine without the v3
# instructions would die of illegal instructions, so it skips this build and says so.
march_v3_tests() {
  local f missing=()
  for f in avx2 fma bmi2 movbe f16c; do
    grep -qw "$f" /proc/cpuinfo || missing+=("$f")
  done
  if [ ${#missing[@]} -ne 0 ]; then
    echo "tavrosa: SKIPPED the -march=x86-64-v3 build: this CPU lacks ${missing[*]}"
    return
  fi
  configure_build "$ROOT/build/v3" -DCMAKE_CXX_FLAGS=-march=x86-64-v3 -DCMAKE_C_FLAGS=-march=x86-64-v3 \
    -DTAV_SANITIZE= -DTAV_BUILD_TESTS=ON -DTAV_BUILD_BENCH=OFF
  run_ctest "$ROOT/build/v3"
}

# The Windows stage lives in its own file; it uses apt_install, configure_build and run_ctest.
source "$ROOT/tools/windows.sh"

cmd=${1:-}
case "$cmd" in
  deps)
    deps ;;
  demo)
    deps
    configure_build "$ROOT/build/release" -DTAV_SANITIZE= -DTAV_BUILD_TESTS=OFF -DTAV_BUILD_BENCH=OFF
    "$ROOT/build/release/bin/tavrosa_demo" "$ROOT/build/release" ;;
  test)
    deps
    # Threaded suites under ThreadSanitizer, then everything under AddressSanitizer with
    # UndefinedBehaviorSanitizer (no recovery: the first report fails its test), then Release.
    export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
    configure_build "$ROOT/build/tsan" -DTAV_SANITIZE=thread -DTAV_BUILD_TESTS=ON -DTAV_BUILD_BENCH=OFF
    run_ctest "$ROOT/build/tsan" -R 'Threads\.'
    export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    configure_build "$ROOT/build/asan" -DTAV_SANITIZE=address,undefined -DTAV_BUILD_TESTS=ON -DTAV_BUILD_BENCH=OFF
    run_ctest "$ROOT/build/asan"
    configure_build "$ROOT/build/release" -DTAV_SANITIZE= -DTAV_BUILD_TESTS=ON -DTAV_BUILD_BENCH=ON
    run_ctest "$ROOT/build/release"
    march_v3_tests
    # Then the Windows builds and their tests under Wine.
    windows_stage ;;
  bench)
    deps
    configure_build "$ROOT/build/release" -DTAV_SANITIZE= -DTAV_BUILD_TESTS=OFF -DTAV_BUILD_BENCH=ON
    for b in "$ROOT"/build/release/bin/*_bench; do
      if [ -x "$b" ]; then "$b"; fi
    done ;;
  windows)
    windows_stage ;;
  *)
    echo "usage: $0 deps|demo|test|bench|windows" >&2
    exit 2 ;;
esac
