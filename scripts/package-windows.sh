#!/usr/bin/env bash
# Puts the Windows package together from the two Windows builds: the 32-bit and the 64-bit
# Kavrilo.dll and KavriloHelpers.dll side by side, each with its import library and
# module-definition file, the simulated board (kavrilo-sim.exe) and the command-line tool
# (kavrilo.exe) of each width, and the public headers they share.
#
#   scripts/package-windows.sh WIN32-BUILD WIN64-BUILD OUT-DIR
#
# gives OUT-DIR/kavrilo-VERSION-windows/ and OUT-DIR/kavrilo-VERSION-windows.zip:
#   include/kavrilo.h, include/kavrilo/*.h
#   x86/Kavrilo.dll, .lib, .def and KavriloHelpers.dll, .lib, .def    for 32-bit programs
#       kavrilo-sim.exe, kavrilo.exe                                    (run beside the DLLs)
#   x64/ the same files                                                 for 64-bit programs
# Each DLL and program is checked to be of the width its directory says before it goes in.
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

# objdump file file-format
check_format() {
  if ! "$1" -f "$2" | grep -q "file format $3\$"; then
    echo "package: $2 is not $3" >&2
    exit 1
  fi
}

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
    check_format "$objdump" "$root/$dir/$dll.dll" "$format"
  done
  local program
  for program in kavrilo-sim kavrilo; do
    if [ ! -f "$build/$program.exe" ]; then
      echo "package: $build/$program.exe is missing; build $build first" >&2
      exit 1
    fi
    cp "$build/$program.exe" "$root/$dir/"
    check_format "$objdump" "$root/$dir/$program.exe" "$format"
  done
}
put x86 "$win32" i686-w64-mingw32-objdump pei-i386
put x64 "$win64" x86_64-w64-mingw32-objdump pei-x86-64

(cd "$out" && cmake -E tar cf "$name.zip" --format=zip "$name")
echo "Windows package: $out/$name.zip"
