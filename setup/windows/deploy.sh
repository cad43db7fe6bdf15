#!/bin/bash
# Lays the DLLs and Qt plugins the Windows programs load beside them: the Qt
# plugins the programs need, then every DLL that a program, a plugin or
# another such DLL names, found in the libraries' bin/ and lib/ folders or among
# MinGW's runtime libraries. Windows' own DLLs are left to Windows.
#
# Then the fonts the windows use (the Persian faces and the Noto ones the
# Linux program takes from Debian's font packages) into PROGRAM-FOLDER/fonts,
# which the programs load at start (ui/Fonts.cpp).
#
#   deploy.sh PROGRAM-FOLDER LIBRARY-FOLDER...
set -euo pipefail
folder=$1
shift
host=x86_64-w64-mingw32
search=()
for prefix in "$@"; do
  for dir in "$prefix/bin" "$prefix/lib"; do
    [ -d "$dir" ] && search+=("$dir")
  done
done
search+=("/usr/$host/lib" "$(dirname "$($host-gcc-posix -print-libgcc-file-name)")")

qt=""
for prefix in "$@"; do
  [ -d "$prefix/plugins/platforms" ] && qt=$prefix
done
[ -n "$qt" ] || { echo "deploy: no Qt for Windows among $*" >&2; exit 1; }

# The plugins: the Windows platform and style, the SQL drivers, the picture
# formats (JPEG, icons) and Windows' own TLS. (No SVG: the pictures are
# compiled in as PNG images.)
plugins="platforms/qwindows.dll styles/qwindowsvistastyle.dll sqldrivers/qsqlite.dll sqldrivers/qsqlpsql.dll
imageformats/qjpeg.dll imageformats/qico.dll tls/qschannelbackend.dll"
queue=()
for plugin in $plugins; do
  if [ -f "$qt/plugins/$plugin" ]; then
    mkdir -p "$folder/$(dirname "$plugin")"
    cp -f "$qt/plugins/$plugin" "$folder/$plugin"
    queue+=("$folder/$plugin")
  else
    echo "deploy: Qt has no plugin $plugin" >&2
  fi
done
for program in "$folder"/*.exe; do
  [ -f "$program" ] && queue+=("$program")
done

declare -A seen
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r dll; do
    key=${dll,,}
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    for dir in "${search[@]}"; do
      found=$(find "$dir" -maxdepth 1 -iname "$dll" -print -quit)
      if [ -n "$found" ]; then
        cp -f "$found" "$folder/"
        queue+=("$folder/$(basename "$found")")
        break
      fi
    done
  done < <("$host-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done

mkdir -p "$folder/fonts"
for font in /usr/share/fonts/truetype/farsiweb/{homa,nazli,nazlib,titr}.ttf \
            /usr/share/fonts/truetype/noto/Noto{NaskhArabic,SansArabic,KufiArabic,Sans}-{Regular,Bold}.ttf \
            /usr/share/fonts/truetype/dejavu/DejaVuSans{,-Bold}.ttf; do
  [ -f "$font" ] || { echo "deploy: the font $font is missing (fonts-farsiweb, fonts-noto-core, fonts-dejavu-core)" >&2; exit 1; }
  cp -f "$font" "$folder/fonts/"
done
