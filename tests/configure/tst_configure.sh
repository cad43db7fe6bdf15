#!/bin/sh
# The build's configuration, run on this source tree in a folder of its own:
# the release date follows the day of each configuration (SOURCE_DATE_EPOCH's
# day here) unless a date is given, which is kept; and a libxlsxwriter whose
# LXW_VERSION the Excel export was not checked with stops the configuration.
#   tst_configure.sh SOURCE-DIR WORK-DIR
set -u
src=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

build=$work/build
configure() {
  cmake -S "$src" -B "$build" -DNORAVEL_TESTS=OFF -DNORAVEL_BENCH=OFF "$@" >"$work/log" 2>&1
}
# Whether the configuration said the words (CMake wraps its messages' lines).
said() {
  tr '\n' ' ' <"$work/log" | tr -s ' ' | grep -qF "$1"
}
# The release date the metadata of the configured build carries.
released() {
  sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' "$build"/desktop/metainfo/*.metainfo.xml
}
expect_date() { # what the configuration was, the date expected
  [ "$(released)" = "$2" ] || fail "$1: the release date is '$(released)', not $2"
}

# 1000000000 is 2001-09-09, 2000000000 is 2033-05-18 (UTC).
SOURCE_DATE_EPOCH=1000000000 configure || { cat "$work/log"; fail "the first configuration failed"; exit 1; }
expect_date "first configuration" 2001-09-09
SOURCE_DATE_EPOCH=2000000000 configure || fail "the second configuration failed"
expect_date "configured again on a later day" 2033-05-18

SOURCE_DATE_EPOCH=2000000000 configure -DNORAVEL_RELEASE_DATE=2024-03-20 || fail "a given date was refused"
expect_date "a date given" 2024-03-20
SOURCE_DATE_EPOCH=1000000000 configure || fail "configuring again after a given date failed"
expect_date "configured again after a date was given" 2024-03-20
SOURCE_DATE_EPOCH=1000000000 configure -DNORAVEL_RELEASE_DATE= || fail "emptying the date failed"
expect_date "the date emptied" 2001-09-09

if configure -DNORAVEL_RELEASE_DATE=20.3.2024; then
  fail "a date not written YYYY-MM-DD was taken"
else
  said "NORAVEL_RELEASE_DATE must be a date written YYYY-MM-DD" || fail "no word on the wrong date: $(cat "$work/log")"
fi

# A libxlsxwriter of another release, as pkg-config finds it first.
fake=$work/xlsxwriter-1.1.9
mkdir -p "$fake/include" "$fake/pkgconfig"
sed 's/^#define LXW_VERSION .*/#define LXW_VERSION "1.1.9"/' /usr/include/xlsxwriter.h >"$fake/include/xlsxwriter.h"
cat >"$fake/pkgconfig/xlsxwriter.pc" <<PC
includedir=$fake/include
Name: libxlsxwriter
Description: another release
Version: 4
Cflags: -I\${includedir}
Libs: -lxlsxwriter -lz
PC
rm -rf "$build"
if PKG_CONFIG_PATH=$fake/pkgconfig configure; then
  fail "libxlsxwriter 1.1.9 was taken"
else
  said "libxlsxwriter 1.1.9 (LXW_VERSION in $fake/include/xlsxwriter.h) is not one the Excel export was checked with (1.1.4)" \
    || fail "no word on the release of libxlsxwriter: $(cat "$work/log")"
fi

[ $failed = 0 ] && rm -rf "$work"
exit $failed
