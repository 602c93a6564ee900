#!/usr/bin/env bash
# Builds every configuration the tests run in, with warnings as errors (KAVRILO_WERROR):
#   build/native   GCC Debug, AddressSanitizer and UndefinedBehaviorSanitizer, the native suite;
#   build/release  GCC Release with the tests and the benchmarks: the optimiser's warnings, and
#                  the benchmarks keep building (they are run by hand);
#   build/tsan     GCC Debug, ThreadSanitizer, the transport's tests;
#   build/fuzz     clang Release with the tests and the libFuzzer targets: clang's warnings over
#                  the whole tree, and the short fuzz run;
#   build/win32    mingw Release, the 32-bit Kavrilo.dll and its tests under Wine;
#   build/win64    mingw Release, the 64-bit Kavrilo.dll and its tests under Wine.
# The Release builds make the warning matrix (GCC, clang and mingw, all with the tests); they
# are built, not run, beside the native suite. Last, the Windows package with both DLLs.
#
# A test tier that misses what it needs (umockdev, Wine) stops the configuration. The tiers left
# out on purpose with KAVRILO_SKIP_TIERS (see scripts/test.sh) are configured without their tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KAVRILO_JOBS:-$(nproc)}
strict=(-G Ninja -DKAVRILO_WERROR=ON)
skip_list=" ${KAVRILO_SKIP_TIERS:-} "
skip_list=${skip_list//,/ }
# -D$2=OFF when tier $1 is skipped on purpose, else -D$2=ON.
tier_option() {
  case $skip_list in
    *" $1 "*) echo "-D$2=OFF" ;;
    *) echo "-D$2=ON" ;;
  esac
}

cmake -S . -B build/native "${strict[@]}" -DCMAKE_BUILD_TYPE=Debug -DKAVRILO_SANITIZE=ON \
  "$(tier_option hidraw KAVRILO_HIDRAW_TESTS)" >/dev/null
cmake --build build/native -j "$jobs"

cmake -S . -B build/release "${strict[@]}" -DCMAKE_BUILD_TYPE=Release -DKAVRILO_TESTS=ON \
  -DKAVRILO_BENCH=ON >/dev/null
cmake --build build/release -j "$jobs"

# ThreadSanitizer over the transport, whose reader thread shares state with every caller, over
# the exports called from several client threads at once, and over several boards driven from
# one process, a thread each.
cmake -S . -B build/tsan "${strict[@]}" -DCMAKE_BUILD_TYPE=Debug -DKAVRILO_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target transport_pure_tests transport_board_tests \
  transport_registry_tests registry_holder library_threads_tests boards_tests

# The reply reassembly and the simulated board's request parsing under libFuzzer (clang).
CC=clang CXX=clang++ cmake -S . -B build/fuzz "${strict[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DKAVRILO_TESTS=ON -DKAVRILO_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs"

# The two Windows widths share one Wine prefix (it runs both), and each one's mixed-width test
# starts the other one's twin program.
for width in 32 64; do
  case $width in
    32) toolchain=cmake/mingw-i686.cmake; peer=win64 ;;
    64) toolchain=cmake/mingw-x86_64.cmake; peer=win32 ;;
  esac
  cmake -S . -B "build/win$width" "${strict[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DKAVRILO_WINE_PREFIX="$PWD/build/wine-prefix" \
    -DKAVRILO_WINE_PEER_BUILD="$PWD/build/$peer" "$(tier_option "wine$width" KAVRILO_WINE_TESTS)" >/dev/null
  cmake --build "build/win$width" -j "$jobs"
done
scripts/package-windows.sh build/win32 build/win64 build/package
