#!/bin/sh
# Set-up of Noravel on Debian 12, run as root from the source folder.
#   ./setup.sh run    install what is missing, build the programs, lay out the program folder and the
#                     data folder for the clinic's group with its menu entry, start Noravel
#   ./setup.sh test   install what is missing, build everything, lay out the folders, run the test suite
#   ./setup.sh bench  as above, then build and run the benchmarks
#   ./setup.sh package [CMAKE-OPTION...]
#                     install what is missing, make the Debian package noravel_<version>_amd64.deb
#                     in the build folder from a release build of the programs only
#   ./setup.sh windows [CMAKE-OPTION...]
#                     install what is missing, build Noravel for 64-bit Windows on this machine and
#                     its setup program (setup/windows/build.sh says where the libraries and the programs go)
# NORAVEL_HOME chooses the program folder (default /opt/noravel; the
# clinic's data goes into its folder Data), NORAVEL_BUILD the build folder
# (default build/ in the source folder), NORAVEL_GROUP the system group of
# the clinic's accounts (default noravel, or the group an administrator
# already gave the data to), NORAVEL_SHARE where the menu entry and the icon
# go (default /usr/local/share; for an account other than root, its own
# ~/.local/share).
set -eu
# What is laid out is for every account of the clinic to run and read,
# whatever umask the administrator's shell has; the clinic's data is given
# its own modes.
umask 022

cd "$(dirname "$0")"
SRC=$(pwd)
MODE=${1:-run}
HOME_DIR=${NORAVEL_HOME:-/opt/noravel}
BUILD=${NORAVEL_BUILD:-$SRC/build}

PACKAGES="build-essential cmake pkg-config qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libpq-dev qt6-svg-dev \
qt6-qpa-plugins libsodium-dev minisign fonts-farsiweb fonts-noto-core fontconfig sqlite3 libsqlite3-dev python3 curl \
adduser libxlsxwriter-dev libreadstat-dev zlib1g-dev qt6-translations-l10n"
# (libxlsxwriter's pkg-config file links zlib, which its -dev package does not pull in.)
# The tests read the PDF files the program writes with pdftotext and its
# exports with readers of their own (Python's csv module, openpyxl and PSPP),
# validate the desktop files, make, check and install the Debian package
# in a fresh Debian chroot, where two accounts start the program under Xvfb,
# and run a PostgreSQL server of their own; the package test builds the
# earlier release's package from this repository's history with git.
# The bench mode builds the suite as well, and its store benchmark runs a
# server of its own.
case "$MODE" in test|bench) PACKAGES="$PACKAGES poppler-utils python3-openpyxl pspp desktop-file-utils appstream \
dpkg-dev file lintian debootstrap xvfb xdotool x11-utils imagemagick postgresql-15 git" ;; esac
# CPack's DEB generator finds the libraries the programs need with file and
# dpkg-shlibdeps; lintian checks the package.
[ "$MODE" = package ] && PACKAGES="$PACKAGES dpkg-dev file lintian"
[ "$MODE" = bench ] && PACKAGES="$PACKAGES libbenchmark-dev"
# The Windows build: Debian's MinGW-w64, its zlib, the tools that build the
# libraries from Debian's sources (tclsh makes SQLite's single source file),
# icotool for the icon, NSIS for the setup program and Wine to run the programs.
[ "$MODE" = windows ] && PACKAGES="$PACKAGES g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev icoutils fonts-dejavu-core \
ninja-build tcl autoconf automake libtool dpkg-dev nsis wine wine64 xvfb xauth"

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

if [ "$MODE" = windows ]; then
  shift
  exec bash "$SRC/setup/windows/build.sh" "$@"
fi

if [ "$MODE" = package ]; then
  shift
  # A release build of the programs only, with Debian's hardening flags, in
  # a folder of its own; CPack makes the package from it into the build folder.
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  cmake -S "$SRC" -B "$BUILD/package" -DCMAKE_BUILD_TYPE=Release -DNORAVEL_TESTS=OFF -DNORAVEL_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" "$@"
  cmake --build "$BUILD/package" -j "$(nproc)"
  (cd "$BUILD/package" && cpack -G DEB -D CPACK_OUTPUT_FILE_PREFIX="$BUILD")
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/package/CMakeCache.txt")
  deb="$BUILD/noravel_${version}_amd64.deb"
  lintian --fail-on error,warning "$deb"
  echo "Package: $deb"
  exit 0
fi

# A program folder the Debian package installed holds the package's files:
# only a newer package replaces them.
marker=installed-by-debian-package
layout=yes
if [ -e "$HOME_DIR/$marker" ] || [ -L "$HOME_DIR/$marker" ]; then
  if [ "$MODE" = run ]; then
    echo "$HOME_DIR was installed by the Debian package noravel; its administrator updates it by" >&2
    echo "installing a newer package (./setup.sh package makes one; apt install ./noravel_<version>_amd64.deb)." >&2
    echo "To build and start Noravel beside it, choose another program folder with NORAVEL_HOME." >&2
    exit 1
  fi
  echo "$HOME_DIR was installed by the Debian package noravel: it is left as it is."
  layout=no
fi
case $HOME_DIR in
  *"
"*) echo "The program folder's name holds a line break: $HOME_DIR" >&2; exit 1 ;;
esac

BENCH=OFF
[ "$MODE" = bench ] && BENCH=ON
# The run mode leaves the test suite out of the build altogether: its readers
# (PSPP, openpyxl, pdftotext, PostgreSQL) are installed by the test mode only.
TESTS=ON
[ "$MODE" = run ] && TESTS=OFF
cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORAVEL_BENCH=$BENCH -DNORAVEL_TESTS=$TESTS
if [ "$MODE" = run ]; then
  # Starting Noravel needs the two programs, their files and the helper
  # that lays them out (one target, so that its parts are built in
  # parallel); the test suite, most of the build, is built by the test and
  # bench modes.
  cmake --build "$BUILD" -j "$(nproc)" --target noravel_run
else
  cmake --build "$BUILD" -j "$(nproc)"
fi

# The Exec value of a desktop entry that starts the program PATH: quoted
# where the path holds more than letters, digits and a few signs, then
# escaped as a desktop entry's string.
desktop_exec() {
  case $1 in
    *[!A-Za-z0-9_/.+,=@:-]*) value="\"$(printf '%s' "$1" | sed 's/[\\"`$]/\\&/g')\"" ;;
    *) value=$1 ;;
  esac
  printf '%s' "$value" | sed 's/%/%%/g; s/\\/\\\\/g'
}
desktop_string() {
  printf '%s' "$1" | sed 's/\\/\\\\/g'
}

# The menu entry, which starts Noravel in the program folder, and its icon
# in every size, where the desktop looks for them.
install_menu_entry() {
  for entry in "$BUILD"/desktop/applications/*.desktop; do
    [ -f "$entry" ] || continue
    id=${entry##*/}
    id=${id%.desktop}
    mkdir -p "$SHARE/applications"
    staged=$(mktemp "$SHARE/applications/.$id.XXXXXX")
    EXEC_VALUE=$(desktop_exec "$HOME_DIR/Noravel") PATH_VALUE=$(desktop_string "$HOME_DIR") awk '
      /^Exec=/ { print "Exec=" ENVIRON["EXEC_VALUE"]; next }
      /^Path=/ { print "Path=" ENVIRON["PATH_VALUE"]; next }
      { print }' "$entry" >"$staged"
    chmod 644 "$staged"
    mv -f "$staged" "$SHARE/applications/$id.desktop"
    for icon in "$BUILD"/desktop/icons/hicolor/*/apps/"$id".*; do
      [ -f "$icon" ] || continue
      size=${icon%/apps/*}
      size=${size##*/}
      mkdir -p "$SHARE/icons/hicolor/$size/apps"
      staged=$(mktemp "$SHARE/icons/hicolor/$size/apps/.${icon##*/}.XXXXXX")
      cat "$icon" >"$staged"
      chmod 644 "$staged"
      mv -f "$staged" "$SHARE/icons/hicolor/$size/apps/${icon##*/}"
    done
    # A desktop that keeps an icon cache there finds the new icon too.
    if [ -f "$SHARE/icons/hicolor/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null; then
      gtk-update-icon-cache -q -f -t "$SHARE/icons/hicolor" || true
    fi
    echo "Menu entry: $SHARE/applications/$id.desktop"
  done
}

if [ $layout = yes ]; then
  # The program folder: the programs and the skin files, replaced, in a
  # folder that only root (or the account that runs this) may change; the
  # clinic's data in a folder of its own that the group's accounts share.
  # Both are laid out by the helper noravel-clinic-folder, which the Debian
  # package runs too and which never acts on a name that another account
  # could swap (setup/clinic-folder.cpp).
  helper=$BUILD/setup/noravel-clinic-folder
  if [ -d "$HOME_DIR" ]; then
    HOME_DIR=$(cd "$HOME_DIR" && pwd -P)
  else
    parent=$(dirname "$HOME_DIR")
    mkdir -p "$parent"
    HOME_DIR=$(cd "$parent" && pwd -P)/$(basename "$HOME_DIR")
  fi
  DATA=$HOME_DIR
  if [ "$(id -u)" = 0 ]; then
    DATA=$HOME_DIR/Data
    if [ -n "${NORAVEL_GROUP:-}" ]; then
      GROUP=$NORAVEL_GROUP
    elif [ -d "$DATA" ] && [ ! -L "$DATA" ] && [ "$(stat -c %g "$DATA")" != 0 ]; then
      # The data's group from before.
      GROUP=$(stat -c %G "$DATA")
    elif [ -d "$HOME_DIR" ] && [ ! -L "$HOME_DIR" ] && [ -n "$(find "$HOME_DIR" -maxdepth 0 -perm -g=w)" ] \
      && [ "$(stat -c %g "$HOME_DIR")" != 0 ]; then
      # The administrator shared the folder with a group of the clinic's own.
      GROUP=$(stat -c %G "$HOME_DIR")
    else
      GROUP=noravel
    fi
    if ! getent group "$GROUP" >/dev/null; then
      addgroup --system --quiet "$GROUP"
    fi
    SHARE=${NORAVEL_SHARE:-/usr/local/share}
    set -- --group "$GROUP"
  else
    # An account cannot make a system group, nor keep the programs from
    # itself: the data is its own alone, beside the programs (or in the
    # folder Data where there is one).
    GROUP=
    [ -d "$HOME_DIR/Data" ] && DATA=$HOME_DIR/Data
    SHARE=${NORAVEL_SHARE:-${XDG_DATA_HOME:-$HOME/.local/share}}
    set --
  fi
  files=
  for f in "$BUILD"/program/*; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    [ "${f##*/}" = DGBH.skn ] && continue
    files="$files $f"
  done
  # shellcheck disable=SC2086
  "$helper" programs "$HOME_DIR" $files
  if [ "$DATA" != "$HOME_DIR" ]; then
    set -- "$@" --from "$HOME_DIR"
  fi
  "$helper" data "$DATA" "$BUILD/program/DGBH.skn" --adopt "$@"
  install_menu_entry
  echo "Program folder: $HOME_DIR"
  echo "Data folder: $DATA${GROUP:+ (group $GROUP)}"
  [ -z "$GROUP" ] || echo "Each account that uses Noravel joins the group: adduser NAME $GROUP"
fi

case "$MODE" in
  run)
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "Noravel is built and laid out in $HOME_DIR, but there is no display to show it on"
      echo "(neither DISPLAY nor WAYLAND_DISPLAY is set), so it was not started."
      echo "Start it from a desktop session with: $HOME_DIR/Noravel"
      exit 0
    fi
    # Root built and laid out the folders. Noravel itself runs as an
    # account of the clinic's group, never as root (whose program would
    # work on files that the group's accounts can change): as the account
    # that started this script with sudo, which joins the group for it.
    if [ "$(id -u)" = 0 ]; then
      if [ -z "${SUDO_USER:-}" ] || [ "$SUDO_USER" = root ]; then
        echo "Noravel is built and laid out in $HOME_DIR. It runs as an account of the group $GROUP, not as root:"
        echo "add the account (adduser NAME $GROUP) and start Noravel from its menu, or run this script"
        echo "with sudo from that account's desktop session."
        exit 0
      fi
      if ! id -nG "$SUDO_USER" | tr ' ' '\n' | grep -qx "$GROUP"; then
        adduser --quiet "$SUDO_USER" "$GROUP"
        echo "$SUDO_USER joins the group $GROUP (its other programs see it from its next login)."
      fi
      echo "Starting Noravel as $SUDO_USER"
      exec runuser -u "$SUDO_USER" -- "$HOME_DIR/Noravel"
    fi
    exec "$HOME_DIR/Noravel"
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
    # The store once more, on a server of its own.
    bench/store_bench --server
    ;;
  *)
    echo "usage: $0 run|test|bench|package|windows" >&2
    exit 2
    ;;
esac
