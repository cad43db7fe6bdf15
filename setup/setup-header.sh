#!/bin/sh
# Noravel setup program.
#
# Installs the programs Noravel and Noravelupdate and the skin files into the
# folder it is started in: the program folder. The updater starts it there
# after it has checked the publisher's signature; by hand:
#     cd /opt/noravel && sh /path/to/setup-Noravel.exe
# The programs and skin files are replaced. The clinic's data lies in the
# folder's Data folder where there is one (several accounts share it there),
# else beside the programs. The clinic's database DGBH.skn is never touched;
# a data folder without one gets the empty initial database. The backup
# folder Back is made when missing, and nothing in it is touched. A program
# folder that other accounts may write is refused: any of them could
# replace the programs that every account runs. So is a folder the Debian
# package installed: its administrator updates it with a newer package.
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

# A folder the Debian package installed holds the package's files: only a
# newer package replaces them, never this setup.
if [ -e "$target/installed-by-debian-package" ] || [ -L "$target/installed-by-debian-package" ]; then
  fail "$target was installed by the Debian package noravel, and this setup replaces none of its files; \
its administrator updates it by installing the newer package (apt install ./noravel_<version>_amd64.deb)"
fi
[ -d "$target" ] && [ -w "$target" ] || fail "cannot write into $target"
# The programs are for this account alone to change. (A clinic shares its
# data in the folder Data, writable by its group, in a program folder that
# the group may not write: see the README.)
if [ -n "$(find "$target" -maxdepth 0 -perm /022)" ]; then
  fail "other accounts may write in $target, and any of them could replace the programs that every account \
runs; make it writable by its owner alone (chmod go-w $target) and keep the data the clinic's accounts share in \
its folder Data (mkdir -m 2770 Data; chgrp GROUP Data; move DGBH.skn and Back into it), then start the setup again"
fi

# One setup at a time in a folder: the folder itself is locked while this
# runs (the lock goes with the last descriptor, also when the run is killed).
exec 9<"$target" || fail "cannot open $target"
flock -n 9 || fail "another setup is running in $target"

# A run that was killed left its unpacked files behind; no other setup runs
# here now, so they are nobody's.
for old in "$target"/.install-*; do
  [ -d "$old" ] && [ ! -L "$old" ] || continue
  rm -rf -- "$old" || fail "cannot remove $old, left by an earlier setup"
done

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

# What takes a place: the skin files, then the main program, and the updater
# last. The updater refuses a release that is not newer than its own, so it
# must never be newer than the main program: a run that stops between the two
# leaves the new main program with the old updater, which still takes the
# next release.
names=
for file in "$stage/files"/*.skn; do
  [ -f "$file" ] || continue
  name=${file##*/}
  [ "$name" = DGBH.skn ] && continue
  names="$names $name"
done
names="$names Noravel Noravelupdate"

# A folder under one of those names would take the file inside it: it is
# refused before anything is replaced. A link is replaced itself, never what
# it points to.
for name in $names; do
  if [ -d "$target/$name" ] && [ ! -L "$target/$name" ]; then
    fail "$target/$name is a folder; move it away and start the setup again"
  fi
done
for name in $names; do
  mv -fT -- "$stage/files/$name" "$target/$name" || fail "cannot replace $name"
done

# The data folder: Data where there is one, else the program folder. The
# clinic's data is for the owner only, or also for the data folder's group
# where that group may write in it (the clinic's accounts share it); other
# accounts never read it.
data=$target
[ -d "$target/Data" ] && data=$target/Data
shared=no
if [ -n "$(find -H "$data" -maxdepth 0 -perm /022)" ]; then
  shared=yes
fi
if [ -n "$(find -H "$data" -maxdepth 0 -perm -g=w)" ]; then
  data_mode=660 back_mode=770
else
  data_mode=600 back_mode=700
fi
group=$(stat -L -c %g "$data") || fail "cannot read the group of $data"

# The initial database only where there is none: a hard link or, where the
# file system has none, a rename that never replaces takes the name only
# when it is free, so an existing database (or anything else under its name)
# is never replaced. Its owner and mode are set on the unpacked file in this
# setup's private folder, never on a name in the data folder.
written=
if [ ! -e "$data/DGBH.skn" ] && [ ! -L "$data/DGBH.skn" ]; then
  chgrp "$group" "$stage/files/DGBH.skn" && chmod "$data_mode" "$stage/files/DGBH.skn" \
    || fail "cannot set who may read the initial database"
  if ! ln -- "$stage/files/DGBH.skn" "$data/DGBH.skn" 2>/dev/null && [ $shared = no ]; then
    mv -n -- "$stage/files/DGBH.skn" "$data/DGBH.skn" 2>/dev/null || true
  fi
  if [ ! -e "$data/DGBH.skn" ] && [ ! -L "$data/DGBH.skn" ]; then
    fail "the initial database DGBH.skn cannot be put into $data"
  fi
  [ -f "$data/DGBH.skn" ] && written=DGBH.skn
elif [ -e "$data/DGBH.skn" ] && [ $shared = no ]; then
  # Other accounts lose any access an earlier release gave them. Only the
  # file's owner may change that; another account of the clinic that runs
  # the setup is told, and the installation goes on. (In a data folder that
  # others may write, the name may lead anywhere: nothing is done there by
  # name.)
  chmod o-rwx "$data/DGBH.skn" 2>/dev/null \
    || echo "Noravel setup: other accounts may still read $data/DGBH.skn; its owner can run: chmod o-rwx DGBH.skn" >&2
fi

if [ ! -e "$data/Back" ] && [ ! -L "$data/Back" ]; then
  # Made with its mode at once (and, in a setgid data folder, the folder's
  # group), with nothing done by name afterwards.
  (umask "$(printf '%03o' $((0777 & ~0$back_mode)))" && mkdir -- "$data/Back") || fail "cannot make the folder Back"
  if [ $shared = no ]; then
    chgrp "$group" "$data/Back" || fail "cannot make the folder Back"
  fi
elif [ $shared = no ]; then
  chmod o-rwx "$data/Back" 2>/dev/null \
    || echo "Noravel setup: other accounts may still read $data/Back; its owner can run: chmod o-rwx Back" >&2
fi

# Everything written, and the renames in the folder, are on the disk before
# the setup says it is done.
set -- "$target"
[ "$data" = "$target" ] || set -- "$@" "$data"
for name in $names; do
  set -- "$@" "$target/$name"
done
[ -z "$written" ] || set -- "$@" "$data/$written"
sync -- "$@" || fail "the installed files cannot be written to the disk"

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
