#!/usr/bin/env bash
# Builds the native test build (ASan+UBSan), the native release build, the ThreadSanitizer and
# libFuzzer builds of the transport, the 32-bit and the 64-bit Windows builds, and the Windows
# package that holds both DLLs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KAVRILO_JOBS:-$(nproc)}

cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVRILO_SANITIZE=ON >/dev/null
cmake --build build/native -j "$jobs"

# The release build also compiles the benchmarks, so they keep building; they are run by hand.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRILO_TESTS=OFF -DKAVRILO_BENCH=ON >/dev/null
cmake --build build/release -j "$jobs"

# ThreadSanitizer over the transport, whose reader thread shares state with every caller.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVRILO_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target transport_pure_tests transport_board_tests \
  transport_registry_tests registry_holder

# The reply reassembly under libFuzzer (clang).
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVRILO_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs" --target reassembly_fuzz

# The two Windows widths share one Wine prefix (it runs both), and each one's mixed-width test
# starts the other one's twin program.
for width in 32 64; do
  case $width in
    32) toolchain=cmake/mingw-i686.cmake; peer=win64 ;;
    64) toolchain=cmake/mingw-x86_64.cmake; peer=win32 ;;
  esac
  cmake -S . -B "build/win$width" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DKAVRILO_WINE_PREFIX="$PWD/build/wine-prefix" \
    -DKAVRILO_WINE_PEER_BUILD="$PWD/build/$peer" >/dev/null
  cmake --build "build/win$width" -j "$jobs"
done
scripts/package-windows.sh build/win32 build/win64 build/package
