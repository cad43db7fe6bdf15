#!/bin/sh
# Set-up of Noravel on Debian 12, run as root from the source folder.
#   ./setup.sh run    install what is missing, build the programs, lay out the program folder, start Noravel
#   ./setup.sh test   install what is missing, build everything, lay out the program folder, run the test suite
#   ./setup.sh bench  as above, then build and run the benchmarks
# NORAVEL_HOME chooses the program folder (default /opt/noravel), NORAVEL_BUILD
# the build folder (default build/ in the source folder).
set -eu

cd "$(dirname "$0")"
SRC=$(pwd)
MODE=${1:-run}
HOME_DIR=${NORAVEL_HOME:-/opt/noravel}
BUILD=${NORAVEL_BUILD:-$SRC/build}

PACKAGES="build-essential cmake pkg-config qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libpq-dev qt6-svg-dev \
qt6-qpa-plugins libsodium-dev minisign fonts-farsiweb fonts-noto-core fontconfig sqlite3 libsqlite3-dev python3 curl"
# The tests read the PDF files the program writes with pdftotext, and run a
# PostgreSQL server of their own.
[ "$MODE" = test ] && PACKAGES="$PACKAGES poppler-utils postgresql-15"
[ "$MODE" = bench ] && PACKAGES="$PACKAGES libbenchmark-dev"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "These Debian packages are missing:$missing" >&2
    echo "Run this script as root, or install them first." >&2
    exit 1
  fi
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # shellcheck disable=SC2086
  apt-get install -y -q --no-install-recommends $missing
fi

BENCH=OFF
[ "$MODE" = bench ] && BENCH=ON
cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORAVEL_BENCH=$BENCH
if [ "$MODE" = run ]; then
  # Starting Noravel needs the two programs and their files only; the test
  # suite, most of the build, is built by the test and bench modes.
  cmake --build "$BUILD" -j "$(nproc)" --target Noravel Noravelupdate noravel_assets
else
  cmake --build "$BUILD" -j "$(nproc)"
fi

# The program folder: the programs, the skin files, a Back folder and the database.
# An existing database is the clinic's data and is never replaced; a DGBH.skn
# that is a link (the database on another disk) counts as existing even when
# it leads nowhere. The database and Back are for the owner only, or also for
# the folder's group where that group may write in the folder (the clinic's
# accounts share it); other accounts lose any access they had.
mkdir -p "$HOME_DIR"
if [ -n "$(find "$HOME_DIR" -maxdepth 0 -perm -g=w)" ]; then
  data_mode=660 back_mode=770
else
  data_mode=600 back_mode=700
fi
group=$(stat -c %g "$HOME_DIR")
if [ ! -d "$HOME_DIR/Back" ]; then
  mkdir -m "$back_mode" "$HOME_DIR/Back"
  chgrp "$group" "$HOME_DIR/Back"
fi
chmod o-rwx "$HOME_DIR/Back"
for f in "$BUILD"/program/*; do
  name=$(basename "$f")
  [ -d "$f" ] && continue
  if [ "$name" = DGBH.skn ]; then
    if [ -e "$HOME_DIR/DGBH.skn" ] || [ -L "$HOME_DIR/DGBH.skn" ]; then
      chmod o-rwx "$HOME_DIR/DGBH.skn" 2>/dev/null || true
    else
      rm -f "$HOME_DIR/DGBH.skn.new"
      cp "$f" "$HOME_DIR/DGBH.skn.new"
      chgrp "$group" "$HOME_DIR/DGBH.skn.new"
      chmod "$data_mode" "$HOME_DIR/DGBH.skn.new"
      mv -n "$HOME_DIR/DGBH.skn.new" "$HOME_DIR/DGBH.skn"
      rm -f "$HOME_DIR/DGBH.skn.new"
    fi
    continue
  fi
  cp -f "$f" "$HOME_DIR/$name.new" && mv -f "$HOME_DIR/$name.new" "$HOME_DIR/$name"
done
echo "Program folder: $HOME_DIR"

case "$MODE" in
  run)
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "Noravel is built and laid out in $HOME_DIR, but there is no display to show it on"
      echo "(neither DISPLAY nor WAYLAND_DISPLAY is set), so it was not started."
      echo "Start it from a desktop session with: cd $HOME_DIR && ./Noravel"
      exit 0
    fi
    cd "$HOME_DIR"
    exec ./Noravel
    ;;
  test)
    cd "$BUILD"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)"
    ;;
  bench)
    cd "$BUILD"
    for b in bench/*_bench; do
      [ -x "$b" ] && "$b"
    done
    ;;
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac
