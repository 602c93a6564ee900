#!/usr/bin/env bash
# Builds the native test build (ASan+UBSan), the native release build, the ThreadSanitizer and
# libFuzzer builds of the transport, and the 32-bit Windows build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KAVRILO_JOBS:-$(nproc)}

cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVRILO_SANITIZE=ON >/dev/null
cmake --build build/native -j "$jobs"

# The release build also compiles the benchmarks, so they keep building; they are run by hand.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRILO_TESTS=OFF -DKAVRILO_BENCH=ON >/dev/null
cmake --build build/release -j "$jobs"

# ThreadSanitizer over the transport, whose reader thread shares state with every caller, and
# over the exports called from several client threads at once.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVRILO_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target transport_pure_tests transport_board_tests \
  transport_registry_tests registry_holder library_threads_tests

# The reply reassembly under libFuzzer (clang).
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVRILO_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs" --target reassembly_fuzz

cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win32 -j "$jobs"
