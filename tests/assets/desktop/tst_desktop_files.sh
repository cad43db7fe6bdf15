#!/bin/sh
# The desktop files the build makes: each passes its validator without a
# word, and they name each other as the desktop looks them up (the entry's
# icon is drawn in every size, the metadata launches the entry, the entry
# starts the program in its folder).
#   tst_desktop_files.sh DESKTOP-DIR APP-ID INSTALL-FOLDER "SIZES"
set -u
dir=$1 id=$2 folder=$3 sizes=$4
entry=$dir/applications/$id.desktop
meta=$dir/metainfo/$id.metainfo.xml
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# desktop-file-validate prints nothing for a clean entry; its hints count too.
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refuses the entry"
[ -z "$out" ] || fail "desktop-file-validate: $out"

# Without the network: the screenshot and the home page lie on the maker's
# site, which a build machine need not reach. Warnings fail as errors do.
out=$(appstreamcli validate --no-net --no-color "$meta" 2>&1) || fail "appstreamcli refuses the metadata: $out"
echo "$out" | grep -E '^[EW]:' && fail "appstreamcli warns"

value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Exec)" = "$folder/Noravel" ] || fail "Exec is '$(value Exec)', not the program in $folder"
[ "$(value Path)" = "$folder" ] || fail "Path is '$(value Path)', not $folder"
[ -n "$(value 'Name\[fa\]')" ] || fail "no Persian name"
[ -n "$(value 'Comment\[fa\]')" ] || fail "no Persian comment"
icon=$(value Icon)
[ -f "$dir/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon named $icon"
for size in $sizes; do
  png=$dir/icons/hicolor/${size}x${size}/apps/$icon.png
  file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png is not a $size x $size PNG: $(file -b "$png")"
done

grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta" || fail "the metadata does not launch $id.desktop"
grep -q "<summary xml:lang=\"fa\">" "$meta" || fail "no Persian summary"
grep -q '<screenshot type="default">' "$meta" || fail "no screenshot"
exit $failed
