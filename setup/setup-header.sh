#!/bin/sh
# Noravel setup program.
#
# Installs the programs Noravel and Noravelupdate and the skin files into the
# folder it is started in: the program folder. The updater starts it there
# after it has checked the publisher's signature; by hand:
#     cd /opt/noravel && sh /path/to/setup-Noravel.exe
# The programs and skin files are replaced. The clinic's database DGBH.skn is
# never touched; a folder without one gets the empty initial database. The
# backup folder Back is made when missing, and nothing in it is touched.
#
# The files to install follow this script as a gzip-compressed tar archive,
# after the marker line at its end.
set -eu
umask 022

fail() {
  echo "Noravel setup: $*" >&2
  exit 1
}

self=$0
target=$(pwd -P) || fail "the working folder cannot be read"
[ -d "$target" ] && [ -w "$target" ] || fail "cannot write into $target"

# The files are unpacked beside their places, so that each one then takes its
# place in one rename: a running program keeps its old file until it ends,
# and a setup that stops half way leaves every file either old or new.
stage=$(mktemp -d "$target/.install-XXXXXX") || fail "cannot make a folder in $target"
trap 'rm -rf "$stage"' EXIT
trap 'exit 1' HUP INT TERM

skip=$(awk '/^__NORAVEL_PAYLOAD_BELOW__$/ { print NR + 1; exit }' "$self")
[ -n "$skip" ] || fail "$self holds no files to install"
tail -n +"$skip" "$self" > "$stage/payload.tar.gz"
gzip -t "$stage/payload.tar.gz" 2>/dev/null || fail "the files to install are damaged"
mkdir "$stage/files"
tar -xzmf "$stage/payload.tar.gz" -C "$stage/files" || fail "the files to install cannot be unpacked"
for program in Noravel Noravelupdate; do
  [ -f "$stage/files/$program" ] || fail "$program is missing from the setup"
done

# Skin files first, then the updater, and the main program last.
for file in "$stage/files"/*.skn; do
  [ -f "$file" ] || continue
  name=${file##*/}
  [ "$name" = DGBH.skn ] && continue
  mv -f "$file" "$target/$name" || fail "cannot replace $name"
done
for program in Noravelupdate Noravel; do
  mv -f "$stage/files/$program" "$target/$program" || fail "cannot replace $program"
done

# The initial database only where there is none: a link is made only when
# the name is free, so an existing database (or anything else under its name)
# is never replaced.
if [ -f "$stage/files/DGBH.skn" ] && [ ! -e "$target/DGBH.skn" ] && [ ! -L "$target/DGBH.skn" ]; then
  ln "$stage/files/DGBH.skn" "$target/DGBH.skn" 2>/dev/null || true
fi

if [ ! -d "$target/Back" ]; then
  mkdir "$target/Back" || fail "cannot make the folder Back"
fi

# The updater starts this program from a private copy in a hidden folder of
# the program folder; that copy has served its purpose.
case $self in
  "$target"/.setup-*/setup-Noravel.exe)
    rm -f "$self"
    rmdir "${self%/*}" 2>/dev/null || true
    ;;
esac

echo "Noravel is installed in $target"
exit 0
__NORAVEL_PAYLOAD_BELOW__
