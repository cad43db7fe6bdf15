#!/bin/bash
# Builds Noravel for 64-bit Windows on Debian 12: the libraries from Debian's
# sources first (libraries.sh; built once and kept in the cache), then the two
# programs with the project's own CMake and Debian's MinGW-w64, then the
# program folder with every DLL and Qt plugin the programs load.
#
#   NORAVEL_WINDOWS_CACHE  the libraries' cache (default /var/cache/noravel-windows)
#   NORAVEL_WINDOWS_BUILD  the build folder (default build-windows in the source folder);
#                          the programs are laid out in its program/ folder
# Further arguments go to CMake (e.g. -DNORAVEL_PUBLISHER_KEY=...).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
cache=${NORAVEL_WINDOWS_CACHE:-/var/cache/noravel-windows}
build=${NORAVEL_WINDOWS_BUILD:-$src/build-windows}

started=$(date +%s)
mapfile -t prefixes < <(bash "$here/libraries.sh" "$cache"; echo "status $?")
[ "${prefixes[-1]}" = "status 0" ] || exit 1
unset 'prefixes[-1]'
libraries_done=$(date +%s)

# The pictures' renderer, built for this machine with its own Qt (which has
# the SVG module the Windows Qt lacks): it draws the SVG pictures into the
# PNG images the Windows programs compile in.
renderer_build=$build/host-renderer
mkdir -p "$renderer_build"
g++ -std=c++20 -O2 -fPIC -o "$renderer_build/render-icon.new" "$src/assets/desktop/render-icon.cpp" \
  $(pkg-config --cflags --libs Qt6Gui Qt6Svg)
mv -f "$renderer_build/render-icon.new" "$renderer_build/render-icon"

list=$(IFS=';'; echo "${prefixes[*]}")
host_info=$(dpkg -L qt6-base-dev | sed -n 's|/Qt6HostInfoConfig.cmake$||p' | head -n 1)
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/toolchain.cmake" \
  -DNORAVEL_WINDOWS_PREFIXES="$list" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$(dirname "$host_info")" \
  -DQt6HostInfo_DIR="$host_info" -DNORAVEL_PICTURE_RENDERER="$renderer_build/render-icon" \
  -DCMAKE_BUILD_TYPE=Release -DNORAVEL_TESTS=OFF -DNORAVEL_BENCH=OFF "$@"
nice -n 10 cmake --build "$build" -j "$(nproc)"
bash "$here/deploy.sh" "$build/program" "${prefixes[@]}"

# The setup program: the program folder but the clinic's data, and the list
# of what it lays there, for the uninstaller.
version=$(sed -n 's/^project(Noravel VERSION \([0-9]*\.[0-9]*\).*/\1/p' "$src/CMakeLists.txt")
files=$build/setup-files.nsh
(
  cd "$build/program"
  find . -path ./Back -prune -o -path ./DGBH.skn -prune -o -type f -print | sed 's|^\./||' | LC_ALL=C sort |
    while read -r f; do printf '!insertmacro UninstallFile "%s"\n' "${f//\//\\}"; done
  # Deepest first, so that each folder is empty when its turn comes.
  find . -mindepth 1 -path ./Back -prune -o -type d -print | sed 's|^\./||' | LC_ALL=C sort -r |
    while read -r d; do printf '!insertmacro UninstallFolder "%s"\n' "${d//\//\\}"; done
) >"$files"
makensis -V2 -DVERSION="$version" -DPROGRAM_DIR="$build/program" -DICON="$build/windows-icon/noravel.ico" \
  -DFILES="$files" -DOUTFILE="$build/setup-Noravel.exe.new" "$here/noravel.nsi"
mv -f "$build/setup-Noravel.exe.new" "$build/setup-Noravel.exe"
finished=$(date +%s)
echo "Noravel for Windows: $build/program, $build/setup-Noravel.exe" \
  "(libraries $((libraries_done - started)) s, programs $((finished - libraries_done)) s)"
