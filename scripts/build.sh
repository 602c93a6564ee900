#!/usr/bin/env bash
# Builds the native test build (ASan+UBSan), the native release build and the 32-bit Windows build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVRILO_SANITIZE=ON >/dev/null
cmake --build build/native -j "$jobs"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRILO_TESTS=OFF >/dev/null
cmake --build build/release -j "$jobs"

cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win32 -j "$jobs"
