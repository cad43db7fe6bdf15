#!/bin/sh
# Makes the setup program: the installer script followed by its files as a
# gzip-compressed tar archive.
#   make-setup.sh OUTPUT HEADER STAGE STRIP PROGRAM... -- FILE...
# The programs are stripped of their debugging information (with STRIP, when
# it is not empty) and installed executable; the other files read-only for
# others. STAGE is a scratch folder, left holding the files as packed.
set -eu

out=$1 header=$2 stage=$3 strip=$4
shift 4

rm -rf "$stage"
mkdir -p "$stage/files"
programs=yes
for f in "$@"; do
  if [ "$f" = -- ]; then
    programs=no
    continue
  fi
  name=${f##*/}
  cp "$f" "$stage/files/$name"
  if [ $programs = yes ]; then
    [ -n "$strip" ] && "$strip" --strip-unneeded "$stage/files/$name"
    chmod 755 "$stage/files/$name"
  else
    chmod 644 "$stage/files/$name"
  fi
done

(cd "$stage/files" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -cf - -- *) \
  | gzip -9n > "$stage/payload.tar.gz"
cat "$header" "$stage/payload.tar.gz" > "$out.tmp"
chmod 755 "$out.tmp"
mv -f "$out.tmp" "$out"
