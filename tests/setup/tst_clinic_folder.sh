#!/bin/bash
# The helper noravel-clinic-folder by itself, where ./setup.sh and the
# package's tests do not reach: the data of an earlier layout moved to a
# data folder on another file system (a tmpfs in a mount namespace of the
# test's own), byte for byte, with owners, modes and links, and the old
# entries gone; moved once only; a link another account made is not moved;
# a Noravel that holds its guard on the data stops the move, and nothing
# moves; a setting of root's moves to the configuration folder, another
# account's does not.
#
#   tst_clinic_folder.sh HELPER
#
# Needs root (mounts, files of other accounts): elsewhere it is skipped.
set -euo pipefail

helper=$(realpath "$1")
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: the helper's moves need root (mounts, files of other accounts)"
  exit 77
fi
# A mount namespace of its own, its mounts private; where this machine is
# itself a chroot whose root is no mount point (a private root cannot be
# asked for there), the namespace keeps the machine's propagation and the
# trap below takes the test's mount away.
if [ -z "${NORAVEL_CLINIC_FOLDER_NS:-}" ]; then
  propagation=private
  unshare --mount --propagation private true 2>/dev/null || propagation=unchanged
  exec env NORAVEL_CLINIC_FOLDER_NS=1 unshare --mount --propagation "$propagation" bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'umount "$work/var" 2>/dev/null || true; rm -rf --one-file-system "$work"' EXIT
chmod 755 "$work"
# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"
tree() { # FOLDER: every entry with its type, mode, owner, link and content
  (cd "$1" && find . -mindepth 1 -printf '%p %y %m %u %g %l\n' | sort \
    && find . -type f -exec sha256sum {} + | sort)
}
nobody=$(id -u nobody)
initial=$work/initial.skn
printf 'SQLite format 3\0the initial database\n' >"$initial"

# An earlier layout: the data beside the programs.
old=$work/opt/noravel
mkdir -p "$old/Back/kept by hand" "$work/var"
mount -t tmpfs -o mode=0755 tmpfs "$work/var"
printf 'the database\n' >"$old/DGBH.skn"
printf 'a crash journal\n' >"$old/DGBH.skn-journal"
printf 'a backup\n' >"$old/Back/1403-01-01.mdbB"
printf 'another\n' >"$old/Back/kept by hand/old.mdbB"
ln -s /media/disk/elsewhere.mdbB "$old/Back/on another disk.mdbB"
chmod 0660 "$old/DGBH.skn" "$old/DGBH.skn-journal"
chmod 2770 "$old/Back"
chmod 0600 "$old/Back/1403-01-01.mdbB"
chown "$nobody" "$old/DGBH.skn-journal" "$old/Back/kept by hand/old.mdbB"
: >"$old/.Noravel.lock"
chmod 0644 "$old/.Noravel.lock"
before=$(tree "$old")
data=$work/var/noravel

# A Noravel that works on the old data holds its guard: nothing moves.
exec 8<"$old/.Noravel.lock"
flock 8
if said=$("$helper" data "$data" "$initial" --group users --from "$old" 2>&1); then
  fail "the move went on while Noravel held the guard"
fi
grep -q "Noravel is running" <<<"$said" || fail "the refusal does not say why: $said"
check "the held guard let something move" test "$(tree "$old")" = "$before"
exec 8<&-

# Moved across file systems, whole, and gone from the old place.
said=$("$helper" data "$data" "$initial" --group users --from "$old" 2>&1) || fail "the move failed: $said"
check "the data folder does not lie on another file system" \
  test "$(stat -c %d "$data")" != "$(stat -c %d "$old")"
moved=$(tree "$data" | grep -v '^\./\.Noravel\.lock ' | grep -v ' \./\.Noravel\.lock$')
expected=$(grep -v '^\./\.Noravel\.lock ' <<<"$before" | grep -v ' \./\.Noravel\.lock$')
check "the data did not move whole: $(diff <(echo "$expected") <(echo "$moved") || true)" \
  test "$moved" = "$expected"
for name in DGBH.skn DGBH.skn-journal Back; do
  check "$old/$name is left behind" test ! -e "$old/$name" -a ! -L "$old/$name"
done
check "the data folder is $(stat -c '%a %U %G' "$data")" test "$(stat -c '%a %U %G' "$data")" = "2770 root users"
check "the initial database was laid over the clinic's" test "$(cat "$data/DGBH.skn")" = "the database"

# Once only: what the data folder already holds stays, and so does the old.
printf 'a second database\n' >"$old/DGBH.skn"
said=$("$helper" data "$data" "$initial" --group users --from "$old" 2>&1) || fail "the second run failed: $said"
check "the second run replaced the data" test "$(cat "$data/DGBH.skn")" = "the database"
check "the second run lost the old file" test "$(cat "$old/DGBH.skn")" = "a second database"
grep -q "stays where it is" <<<"$said" || fail "the second run does not say what stays: $said"

# A link another account put under a name of the data is not moved.
rm -rf "$data/DGBH.skn-journal"
ln -s /etc/shadow "$old/DGBH.skn-journal"
chown -h "$nobody" "$old/DGBH.skn-journal"
"$helper" data "$data" "$initial" --group users --from "$old" >/dev/null 2>&1 || fail "the run with a link failed"
check "another account's link was moved" test ! -e "$data/DGBH.skn-journal" -a ! -L "$data/DGBH.skn-journal"

# The setting: root's moves, once; another account's stays where it was.
conf=$work/etc/opt/noravel
mkdir -p "$work/etc/opt"
printf 'database = host=db\n' >"$old/Noravel.conf"
chmod 0644 "$old/Noravel.conf"
"$helper" configuration "$old/Noravel.conf" "$conf" >/dev/null 2>&1 || fail "the setting did not move"
check "root's setting did not move" test "$(cat "$conf/Noravel.conf" 2>/dev/null)" = "database = host=db"
check "root's setting is $(stat -c '%a %U' "$conf/Noravel.conf")" \
  test "$(stat -c '%a %U' "$conf/Noravel.conf")" = "644 root"
check "root's setting stayed in the old place" test ! -e "$old/Noravel.conf"
rm -f "$conf/Noravel.conf"
printf 'database = host=elsewhere\n' >"$old/Noravel.conf"
chown "$nobody" "$old/Noravel.conf"
said=$("$helper" configuration "$old/Noravel.conf" "$conf" 2>&1) || fail "the other setting's run failed: $said"
check "another account's setting became the setting" test ! -e "$conf/Noravel.conf"
grep -q "not root's own" <<<"$said" || fail "the run does not say why the setting stays: $said"

finish "All checks of the helper passed"
