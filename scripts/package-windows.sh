#!/usr/bin/env bash
# Puts the Windows package together from the two Windows builds: the 32-bit and the 64-bit
# Kavrilo.dll and KavriloHelpers.dll side by side, each with its import library and
# module-definition file, and the public headers they share.
#
#   scripts/package-windows.sh WIN32-BUILD WIN64-BUILD OUT-DIR
#
# gives OUT-DIR/kavrilo-VERSION-windows/ and OUT-DIR/kavrilo-VERSION-windows.zip:
#   include/kavrilo.h, include/kavrilo/*.h
#   x86/Kavrilo.dll, .lib, .def and KavriloHelpers.dll, .lib, .def    for 32-bit programs
#   x64/ the same files                                                 for 64-bit programs
# Each DLL is checked to be of the width its directory says before it goes in.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 3 ]; then
  echo "usage: $0 WIN32-BUILD WIN64-BUILD OUT-DIR" >&2
  exit 2
fi
win32=$1
win64=$2
out=$3

version=$(sed -nE 's/^project\(Kavrilo VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
name="kavrilo-${version:?no version in CMakeLists.txt}-windows"
root="$out/$name"
rm -rf "$root" "$out/$name.zip"
mkdir -p "$root/include"
cp include/kavrilo.h "$root/include/"
cp -r include/kavrilo "$root/include/"

# DLL name, and the directory of the build tree that holds its import library.
dlls=("Kavrilo src/library" "KavriloHelpers src/helpers")

# directory build objdump file-format
put() {
  local dir=$1 build=$2 objdump=$3 format=$4
  mkdir -p "$root/$dir"
  local entry dll file
  for entry in "${dlls[@]}"; do
    read -r dll lib_dir <<<"$entry"
    for file in "$build/$dll.dll" "$build/$lib_dir/$dll.lib" "$build/$dll.def"; do
      if [ ! -f "$file" ]; then
        echo "package: $file is missing; build $build first" >&2
        exit 1
      fi
      cp "$file" "$root/$dir/"
    done
    if ! "$objdump" -f "$root/$dir/$dll.dll" | grep -q "file format $format\$"; then
      echo "package: $build/$dll.dll is not $format" >&2
      exit 1
    fi
  done
}
put x86 "$win32" i686-w64-mingw32-objdump pei-i386
put x64 "$win64" x86_64-w64-mingw32-objdump pei-x86-64

(cd "$out" && cmake -E tar cf "$name.zip" --format=zip "$name")
echo "Windows package: $out/$name.zip"
