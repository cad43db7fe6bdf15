#!/bin/bash
# The Debian package as a clinic's administrator meets it, on a fresh Debian 12
# (a minbase chroot):
#   - it is made from this build folder, twice (this release and a raised one)
#     and lintian finds no error or warning in it; the updater is not in it;
#   - fresh: installing makes the group, puts the programs in /opt/noravel,
#     root's alone, and the data in /var/opt/noravel (the initial database,
#     Back), the group's and no one else's; two accounts of the group start
#     Noravel from its menu entry one after the other under Xvfb and each
#     registers a subject; the second one's start is refused while the first
#     one's Noravel runs; after the first one's program died in a write, the
#     second one's Noravel rolls its journal back; a member of the group can
#     change nothing that Noravel loads or runs, nor its setting (a setting
#     written into the data folder is not read), and an account of no group
#     reaches none of the data; links a member put under the names the
#     maintainer scripts touch leave root's files alone through an upgrade;
#     removing and purging the package leave the data;
#   - over a clinic's folder from before the package (/opt/noravel holding
#     the data, the group's to write): its database (holding a subject) and
#     Back move to /var/opt/noravel byte for byte, a journal of root's crash
#     and a guard for root alone with them, given to the group, so that an
#     account's Noravel rolls the journal back and another account's start
#     is refused meanwhile; links and a Qt setting a member planted in the
#     old folder are neither followed nor left among the programs;
#   - upgrade from the package main made before the data folder (commit
#     OLD_PACKAGE_COMMIT below, built once and kept in the cache): the data
#     moves across once, the subject kept, and removal keeps it;
#   - over a dangling link named DGBH.skn: it stays a dangling link.
#
#   tst_package.sh BUILD-FOLDER SCRATCH-FOLDER APP-ID
#
# Needs root (chroot, mounts, accounts): without it the test is skipped
# (exit 77). The Debian 12 base and a layer with the package's dependencies
# are made once with debootstrap and apt from the Debian mirror this machine
# uses, and kept in NORAVEL_CHROOT_CACHE (default /var/cache/noravel-test);
# each case then runs in a throwaway overlay of that layer, in a private mount
# namespace, so nothing of it outlives the test.
set -euo pipefail

build=$(realpath "$1")
scratch=$2
app_id=$3
cache=${NORAVEL_CHROOT_CACHE:-/var/cache/noravel-test}

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: the package test needs root (chroot, mounts, accounts)"
  exit 77
fi
for tool in cpack lintian debootstrap dpkg-deb sqlite3 Xvfb xdotool import unshare git; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (./setup.sh test installs it)"; exit 1; }
done

# Everything below runs in a mount namespace of its own: the chroots' mounts
# go away with it, whatever happens. Its mounts are private to it, except
# where this machine is itself a chroot whose root is no mount point (a
# fresh machine made with debootstrap): there the propagation cannot be
# changed, and the mounts go away with the cleanup at the end.
if [ -z "${NORAVEL_PACKAGE_TEST_NS:-}" ]; then
  propagation=private
  unshare --mount --propagation private true 2>/dev/null || propagation=unchanged
  exec env NORAVEL_PACKAGE_TEST_NS=1 unshare --mount --propagation "$propagation" bash "$0" "$@"
fi

rm -rf --one-file-system "$scratch"
mkdir -p "$scratch" "$cache"
scratch=$(realpath "$scratch")
folder=/opt/noravel
data=/var/opt/noravel
conf=/etc/opt/noravel
marker=installed-by-debian-package
# The package main made before the data folder had a place of its own.
OLD_PACKAGE_COMMIT=4b586f954ec12fcfeb5c2e9c1e80b3c207f5bacf
# shellcheck source=../checks.sh
. "$(dirname "$0")/../checks.sh"

# --- The packages -----------------------------------------------------------

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
major=${version%%.*}
minor=${version#*.}
raised=$major.$((minor + 1))
(cd "$build" && cpack --config CPackConfig.cmake -B "$scratch/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$scratch") \
  >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; echo "FAIL: cpack"; exit 1; }
(cd "$build" && cpack --config CPackConfig.cmake -B "$scratch/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$scratch" \
  -D CPACK_PACKAGE_VERSION="$raised") >>"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log"; echo "FAIL: cpack of the raised release"; exit 1; }
deb=$scratch/noravel_${version}_amd64.deb
newer=$scratch/noravel_${raised}_amd64.deb
[ -f "$deb" ] && [ -f "$newer" ] || { ls "$scratch"; echo "FAIL: the packages are not named noravel_<version>_amd64.deb"; exit 1; }

echo "lintian $deb"
lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 || fail "lintian finds errors or warnings"
grep -v '^running with root privileges' "$scratch/lintian.log" || true

# The clinic's database is never a file of the package: dpkg would replace it
# on upgrade and delete it on removal.
dpkg-deb -c "$deb" | awk '{print $6}' >"$scratch/contents"
check "the package holds a database in the program folder" \
  bash -c "! grep -q '^\./opt/noravel/DGBH\.skn' '$scratch/contents'"
check "the package has no Back folder of its own" bash -c "! grep -q '^\./opt/noravel/Back' '$scratch/contents'"
check "the package holds something in /var/opt or /etc/opt" bash -c "! grep -qE '^\./(var|etc)/opt' '$scratch/contents'"
check "the package holds the updater" bash -c "! grep -q 'Noravelupdate' '$scratch/contents'"
check "the package has not the helper" grep -qx './usr/lib/noravel/noravel-clinic-folder' "$scratch/contents"
depends=$(dpkg-deb -f "$deb" Depends)
# dpkg-shlibdeps found the libraries the programs link.
check "the dependencies do not name the widget library" grep -q 'libqt6widgets6' <<<"$depends"

# The package of main before the data folder, from its commit, made once and
# kept: a release build of its two programs, packed as its ./setup.sh package
# packed it.
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
old_deb=$cache/old-package-$OLD_PACKAGE_COMMIT/noravel_2.0_amd64.deb
if [ ! -f "$old_deb" ]; then
  echo "Making the package of $OLD_PACKAGE_COMMIT (once)"
  rm -rf --one-file-system "$scratch/old-source" "$scratch/old-build" "$cache/old-package-$OLD_PACKAGE_COMMIT.tmp"
  mkdir -p "$scratch/old-source" "$cache/old-package-$OLD_PACKAGE_COMMIT.tmp"
  launcher=
  command -v ccache >/dev/null && launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
  if ! { git -C "$source_dir" archive "$OLD_PACKAGE_COMMIT" | tar -x -C "$scratch/old-source" \
      && eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)" \
      && cmake -S "$scratch/old-source" -B "$scratch/old-build" -DCMAKE_BUILD_TYPE=Release -DNORAVEL_TESTS=OFF \
        -DNORAVEL_BENCH=OFF -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" $launcher \
      && nice -n 10 cmake --build "$scratch/old-build" -j "$(nproc)" \
      && (cd "$scratch/old-build" \
        && cpack -G DEB -D CPACK_OUTPUT_FILE_PREFIX="$cache/old-package-$OLD_PACKAGE_COMMIT.tmp"); \
    } >"$scratch/old-package.log" 2>&1; then
    tail -30 "$scratch/old-package.log"
    echo "FAIL: the package of $OLD_PACKAGE_COMMIT could not be made (is the commit in $source_dir?)"
    exit 1
  fi
  rm -rf --one-file-system "$cache/old-package-$OLD_PACKAGE_COMMIT"
  mv "$cache/old-package-$OLD_PACKAGE_COMMIT.tmp" "$cache/old-package-$OLD_PACKAGE_COMMIT"
  rm -rf --one-file-system "$scratch/old-source" "$scratch/old-build"
fi

# --- Debian 12 base and the dependencies' layer (cached) ---------------------

mirror=$(grep -hoE '^(URIs:|deb) +[^ ]+' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null \
  | awk '{print $2}' | grep -v security | head -n 1 || true)
security=$(grep -hoE '^(URIs:|deb) +[^ ]+' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null \
  | awk '{print $2}' | grep security | head -n 1 || true)
mirror=${mirror:-http://deb.debian.org/debian}
security=${security:-http://deb.debian.org/debian-security}

# The package's dependencies as package names (first of alternatives).
names=$(sed 's/([^)]*)//g; s/|[^,]*//g; s/,/ /g' <<<"$depends" | xargs -n 1 | sort -u | xargs)
# A layer for each set of dependencies with their versions: a package that
# asks for newer libraries gets a layer of its own.
layer=$cache/deps-$(printf '%s\n' "$depends" | sha256sum | cut -c 1-16)

exec 9>"$cache/.lock"
flock 9
if [ ! -x "$cache/base/bin/bash" ]; then
  echo "Making the Debian 12 base in $cache/base (once)"
  rm -rf --one-file-system "$cache/base.tmp"
  debootstrap --variant=minbase bookworm "$cache/base.tmp" "$mirror" >"$scratch/debootstrap.log" 2>&1 \
    || { tail -20 "$scratch/debootstrap.log"; echo "FAIL: debootstrap (is $mirror reachable?)"; exit 1; }
  cat >"$cache/base.tmp/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
  mv "$cache/base.tmp" "$cache/base"
fi
if [ ! -x "$layer/bin/bash" ]; then
  echo "Installing the package's dependencies into $layer (once for these dependencies)"
  rm -rf --one-file-system "$layer.tmp"
  cp -a "$cache/base" "$layer.tmp"
  cp /etc/resolv.conf "$layer.tmp/etc/resolv.conf"
  mount -t proc proc "$layer.tmp/proc"
  # shellcheck disable=SC2086
  if ! chroot "$layer.tmp" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c "apt-get update -q && apt-get install -y -q --no-install-recommends $names && apt-get clean" \
    >"$scratch/layer.log" 2>&1; then
    umount "$layer.tmp/proc"
    tail -20 "$scratch/layer.log"
    echo "FAIL: the dependencies could not be installed in the chroot"
    exit 1
  fi
  umount "$layer.tmp/proc"
  # Only the layer of the present dependencies is kept.
  for old in "$cache"/deps-*; do
    [ "$old" = "$layer.tmp" ] || rm -rf --one-file-system "$old"
  done
  mv "$layer.tmp" "$layer"
fi
exec 9>&-

# --- One throwaway machine per case ------------------------------------------

root=
machine() { # NAME: a fresh root from the layer, with the packages in /tmp
  root=$scratch/$1/root
  mkdir -p "$scratch/$1/upper" "$scratch/$1/work" "$root"
  mount -t overlay overlay -o "lowerdir=$layer,upperdir=$scratch/$1/upper,workdir=$scratch/$1/work" "$root"
  mount -t proc proc "$root/proc"
  # The earlier package has the same file name as this one: it goes in
  # under a name of its own.
  cp "$deb" "$newer" "$root/tmp/"
  cp "$old_deb" "$root/tmp/old-noravel_2.0_amd64.deb"
  # A file and a folder of root's, outside Noravel's folders, that links
  # planted by a member of the group lead to.
  printf 'root:secret\n' >"$root/root/victim"
  chmod 0600 "$root/root/victim"
  mkdir -p "$root/root/victim.d"
  chmod 0700 "$root/root/victim.d"
}
victim_state() { # what the planted links lead to: owner, mode, content
  (cd "$root/root" && stat -c '%n %a %u %g %s' victim victim.d && sha256sum victim && ls -A victim.d)
}
in_root() { # COMMAND...: runs a shell command as root of the machine
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive sh -c "$*"
}
apt_in_root() { # apt-get ARGUMENTS...: must succeed; its output goes to the case's log
  in_root apt-get -y -q "$@" >>"$root/../apt.log" 2>&1 || { tail -30 "$root/../apt.log"; return 1; }
}
stat_of() { # PATH in the machine: mode, owner and group, named as the machine names them
  chroot "$root" stat -c '%a %U %G' "$1" 2>/dev/null || echo missing
}
group_of_machine() { grep "^$1:" "$root/etc/group" || true; }
# What an operator's data is: each entry's name, type, mode, owner, size and
# content, below a folder (the folder itself left out: its group may change).
data_print() {
  [ -d "$root$1" ] || { echo "no folder $1"; return; }
  (cd "$root$1" && find . -mindepth 1 -printf '%p %y %m %U %G %s\n' | sort \
    && find . -type f -exec sha256sum {} + | sort)
}
subject_of() { # CODE: the first name stored for the code in the machine's database
  sqlite3 "$root$data/DGBH.skn" "SELECT FName FROM IDE WHERE Code = '$1'"
}
as_account() { # ACCOUNT COMMAND: runs a shell command as an account of the machine
  chroot "$root" runuser -u "$1" -- /usr/bin/env -i PATH=/usr/bin:/bin sh -c "$2" >/dev/null 2>&1
}
# CASE: a member of the group can neither replace nor add anything that
# Noravel loads or runs, nor its setting; the data is the group's to use,
# and no other account's.
member_is_kept_out() {
  local attempt
  while read -r attempt; do
    [ -n "$attempt" ] || continue
    ! as_account clara "$attempt" || fail "$1: a member of the group could: $attempt"
  done <<EOF
mv $folder/Noravel $folder/Noravel.old
cp /bin/true $folder/Noravel
echo x >$folder/Noravel
echo '[Paths]' >$folder/qt.conf
mkdir $folder/platforms
echo x >$folder/Comander.skn
rm -f $folder/$marker
echo 'database = host=elsewhere' >$conf/Noravel.conf
mv $conf $conf.old
mv $data $data.old
chmod o+rx $data
EOF
  as_account clara "test -r $data/DGBH.skn && test -w $data/DGBH.skn && touch $data/Back/.probe && rm $data/Back/.probe" \
    || fail "$1: a member of the group cannot use the data"
  ! as_account olga "cat $data/DGBH.skn" || fail "$1: an account of no group reads the database"
  ! as_account olga "ls $data" || fail "$1: an account of no group lists the data folder"
}
# CASE WHERE: as the member clara, links under the names the maintainer
# scripts touch in the folder, to root's file.
plant_links() {
  local name
  for name in .Noravel.lock DGBH.skn-journal .DGBH.skn.initial DGBH.skn.new Noravel.new; do
    as_account clara "rm -f $2/$name; ln -s /root/victim $2/$name" || fail "$1: clara cannot plant $2/$name"
  done
}
unplant_links() { # WHERE: the member's links gone again
  local name
  for name in .Noravel.lock DGBH.skn-journal .DGBH.skn.initial DGBH.skn.new Noravel.new; do
    if [ -L "$root$1/$name" ]; then rm -f "$root$1/$name"; fi
  done
  return 0
}
installed_version() { in_root "dpkg-query -W -f='\${Status} \${Version}' noravel" 2>/dev/null || true; }

# --- Operators at the machine's display -------------------------------------

xpid=
display=
running_pids=
session=
window=
case_name=
cleanup() {
  local pid
  for pid in ${running_pids:-}; do
    kill $(pgrep -P "$pid") "$pid" 2>/dev/null || true
  done
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  for m in "$scratch"/*/root; do
    [ -d "$m" ] || continue
    umount "$m/tmp/.X11-unix" 2>/dev/null || true
    umount "$m/proc" 2>/dev/null || true
    umount "$m" 2>/dev/null || true
  done
}
trap cleanup EXIT

start_x() {
  rm -f "$scratch/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  xpid=$!
  local i
  for i in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.1
  done
  display=:$(cat "$scratch/display")
  export DISPLAY=$display
}

# The main window's place and the registration panel's controls, in twips
# (15 twips a pixel; without a window manager the window's client area lies
# at its own place).
win_left=2340 win_top=765 panel_left=1500 panel_top=780
centre() { # LEFT TOP WIDTH HEIGHT inside the window -> X Y on the screen
  echo $(((win_left + $1 + $3 / 2) / 15)) $(((win_top + $2 + $4 / 2) / 15))
}
in_panel() { # LEFT TOP WIDTH HEIGHT inside the registration panel
  centre $((panel_left + $1)) $((panel_top + $2)) "$3" "$4"
}
press() { # X Y: a click there
  xdotool mousemove --sync "$1" "$2" click 1
}
pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1; }
await_pixel() { # X Y REGEX: the screen's pixel there matches within 20 s
  local i
  for i in $(seq 200); do
    pixel "$1" "$2" | grep -qiE "$3" && return 0
    sleep 0.1
  done
  return 1
}
await_subject() { # CODE NAME: the row is stored within 20 s
  local i
  for i in $(seq 200); do
    [ "$(subject_of "$1" 2>/dev/null)" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# ACCOUNT: the account starts Noravel in the background as its menu entry
# says; its process is $session, what it says goes to the case's log.
start_as() {
  local account=$1
  local entry=$root/usr/share/applications/$app_id.desktop
  local exec_line path
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  path=$(sed -n 's/^Path=//p' "$entry")
  chroot "$root" runuser -u "$account" -- /usr/bin/env -i PATH=/usr/bin:/bin HOME="/home/$account" \
    DISPLAY="$display" LANG=C.UTF-8 sh -c "cd '$path' && exec $exec_line" \
    >>"$root/../$account.log" 2>&1 &
  session=$!
  running_pids="$running_pids $session"
}
visible_windows() { # NAME-REGEX: the visible windows of that name, one a line
  xdotool search --onlyvisible --name "$1" 2>/dev/null || true
}
end_session() { # PID: the account ends its session
  local program
  program=$(pgrep -P "$1" || true)
  kill ${program:-$1} 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# ACCOUNT: the account starts Noravel from its menu entry and its main
# window shows; the session stays for operator_registers and end_session.
operator_starts() {
  local account=$1
  start_as "$account"
  window=
  local i
  for i in $(seq 200); do
    window=$(visible_windows '^Noravel$' | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    fail "$case_name: $account: no main window (log: $root/../$account.log, screen: $root/../$account-start.png)"
    import -window root "$root/../$account-start.png" 2>/dev/null || true
    return 1
  fi
  xdotool windowfocus --sync "$window"
  # The registration button, once the window is drawn (not black).
  local x y
  read -r x y < <(centre $((8280 + 240)) $((540 + 180)) 1785 555)
  await_pixel "$x" "$y" '^#[^0]|^#0[^0]' || { fail "$case_name: $account: the main window is not drawn"; return 1; }
}

# ACCOUNT CODE NAME: in the running session, the account registers a
# subject in the registration panel with real clicks and keys.
operator_registers() {
  local account=$1 code=$2 name=$3
  local ok=1 x y
  read -r x y < <(centre $((8280 + 240)) $((540 + 180)) 1785 555)
  press "$x" "$y"
  # The code box turns white, at its edge (a proposed code may stand in its middle).
  read -r x y < <(in_panel 5340 300 90 435)
  if ! await_pixel "$x" "$y" '^#FFFFFF$'; then
    fail "$case_name: $account: the registration panel did not open"
    ok=0
  else
    press "$x" "$y"
    xdotool key ctrl+a
    xdotool type "$code"
    press $(in_panel 3180 300 1515 435)
    xdotool type "$name"
    press $(in_panel 120 300 1815 510)
    xdotool type "Operator"
    press $(in_panel 5490 840 675 435)
    xdotool type 34
    for list in "4095 855 915 405" "4920 1380 1035 510" "2940 1380 1395 510"; do
      # shellcheck disable=SC2086
      press $(in_panel $list)
      xdotool key Down Return
    done
    press $(in_panel 120 1320 1815 510)
    xdotool type "BA"
    press $(in_panel 2040 2220 975 555)
    await_subject "$code" "$name" || { fail "$case_name: $account: the subject $code was not stored"; ok=0; }
  fi
  # Nothing but the main window: no box of a refused file.
  local shown
  shown=$(xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | grep -vx 'Noravel' || true)
  [ -z "$shown" ] || { fail "$case_name: $account: other windows are shown: $shown"; ok=0; }
  [ $ok = 1 ] || import -window root "$root/../$account-$code.png" 2>/dev/null || true
}

# ACCOUNT CODE NAME: a whole session: start, register, end.
operator_session() {
  if operator_starts "$1"; then
    operator_registers "$@"
  fi
  end_session "$session"
}

# ACCOUNT: while another account's Noravel runs in the folder, this one's
# start is refused with the program's message, which the account answers,
# and its Noravel ends; the first one runs on.
start_is_refused() {
  local account=$1 first=$session
  start_as "$account"
  local second=$session box= i
  for i in $(seq 200); do
    box=$(visible_windows '^Warnnig$' | head -n 1)
    [ -n "$box" ] && break
    [ "$(visible_windows '^Noravel$' | wc -l)" -gt 1 ] && break
    sleep 0.1
  done
  if [ -z "$box" ]; then
    fail "$case_name: $account started a second Noravel while another account's runs"
    import -window root "$root/../$account-beside.png" 2>/dev/null || true
  else
    xdotool windowfocus --sync "$box" key Return
    for i in $(seq 200); do
      kill -0 "$second" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$second" 2>/dev/null && fail "$case_name: $account's refused Noravel did not end"
    kill -0 "$first" 2>/dev/null || fail "$case_name: the first account's Noravel ended"
  fi
  end_session "$second"
  session=$first
}

# ACCOUNT: a program of the account dies in the middle of a transaction
# that has already written into the database, leaving the journal that the
# next program to open the database must roll back (a hot journal). The
# account's umask is a private one. Runs the sqlite3 tool of this machine
# with the account's ids on the machine's file, reached through a bind mount
# of the program folder in /run: the machine lies below this build folder,
# which the account may not be able to enter (a checkout in root's home), and
# SQLite opens the journal by the database's full path.
crash_in_transaction() {
  local account=$1 ids spot
  ids="--reuid=$(chroot "$root" id -u "$account") --regid=$(chroot "$root" id -g "$account")"
  ids="$ids --groups=$(chroot "$root" id -G "$account" | tr ' ' ,)"
  spot=$(mktemp -d /run/noravel-crash.XXXXXX)
  chmod 755 "$spot"
  mount --bind "$root$data" "$spot"
  # shellcheck disable=SC2086
  setpriv $ids sh -c 'umask 077; exec sqlite3 "$1" "PRAGMA cache_size = 2; BEGIN;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
      INSERT INTO IDE (Code, FName) SELECT 90000 + i, hex(randomblob(400)) FROM n;" ".shell kill -KILL \$PPID"' \
    sh "$spot/DGBH.skn" >>"$root/../crash.log" 2>&1 || true
  umount "$spot"
  rmdir "$spot"
  # The journal's header is written whole only when pages of the database
  # were written over: a hot journal.
  [ "$(od -An -tx1 -N8 "$root$data/DGBH.skn-journal" 2>/dev/null | tr -d ' \n')" = d9d505f920a163d7 ]
}
crash_rows() { sqlite3 "$root$data/DGBH.skn" "SELECT count(*) FROM IDE WHERE CAST(Code AS INTEGER) >= 90000"; }

# Two operators, Clara and Dariush, whom the administrator adds to the
# group (made here when the package has not made it yet), and Olga, an
# account of the machine in no group of the clinic's; the machine's display
# is this test's X server.
add_operators() {
  local account
  in_root "getent group noravel >/dev/null || addgroup --system --quiet noravel" || fail "$1: no group noravel"
  for account in clara dariush; do
    in_root "useradd --create-home --shell /bin/bash $account && adduser --quiet $account noravel" \
      || fail "$1: cannot add the account $account to the group"
  done
  in_root "useradd --create-home --shell /bin/bash olga" || fail "$1: cannot add the account olga"
  mkdir -p "$root/tmp/.X11-unix"
  [ -n "$xpid" ] || start_x
  mountpoint -q "$root/tmp/.X11-unix" || mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
}

# The layout every installed package leaves, whatever was there before.
layout_is_sound() { # CASE
  check "$1: the program folder is $(stat_of $folder)" test "$(stat_of $folder)" = "755 root root"
  check "$1: the marker is $(stat_of $folder/$marker)" test "$(stat_of $folder/$marker)" = "644 root root"
  check "$1: the program is $(stat_of $folder/Noravel)" test "$(stat_of $folder/Noravel)" = "755 root root"
  check "$1: the updater is installed" test ! -e "$root$folder/Noravelupdate"
  check "$1: the data folder is $(stat_of $data)" test "$(stat_of $data)" = "2770 root noravel"
  check "$1: the configuration folder is $(stat_of $conf)" test "$(stat_of $conf)" = "755 root root"
  check "$1: the program folder's owner is still kept by dpkg" \
    bash -c "! chroot '$root' dpkg-statoverride --list $folder"
  local name
  for name in DGBH.skn DGBH.skn-journal Back .DGBH.skn.initial; do
    check "$1: $folder/$name is left beside the programs" test ! -e "$root$folder/$name" -a ! -L "$root$folder/$name"
  done
}

# --- Case: a fresh machine, and two accounts of the group ---------------------

echo "Case: a fresh machine"
machine fresh
apt_in_root install "/tmp/noravel_${version}_amd64.deb" || fail "fresh: apt install of the package"
check "fresh: not installed: $(installed_version)" test "$(installed_version)" = "install ok installed $version"
gid=$(group_of_machine noravel | cut -d: -f3)
check "fresh: the group noravel is not a system group ($gid)" test -n "$gid" -a "${gid:-1000}" -lt 1000
layout_is_sound fresh
check "fresh: Back is $(stat_of $data/Back)" test "$(stat_of $data/Back)" = "2770 root noravel"
check "fresh: the database is $(stat_of $data/DGBH.skn)" test "$(stat_of $data/DGBH.skn)" = "660 root noravel"
check "fresh: the database is not the initial one" cmp -s "$root$data/DGBH.skn" "$root/usr/share/noravel/DGBH.skn"
check "fresh: the initial database has not the 28 questions" \
  test "$(sqlite3 "$root/usr/share/noravel/DGBH.skn" 'SELECT count(*) FROM QUS')" = 28
check "fresh: a staging copy is left" \
  test -z "$(find "$root$data" "$root$folder" -maxdepth 1 -name '.DGBH.skn*')"
check "fresh: the package install is not marked" test -f "$root$folder/$marker"

add_operators fresh
case_name=fresh
member_is_kept_out fresh
# A setting a member writes into the data folder names a server that is not
# there: it is not read, and the accounts work on the clinic's file.
as_account clara "echo 'database = host=192.0.2.1 connect_timeout=1' >$data/Noravel.conf" \
  || fail "fresh: clara cannot write into the data folder"
# Clara works; Dariush, who would start Noravel meanwhile, is refused.
if operator_starts clara; then
  operator_registers clara 501 Clara
  start_is_refused dariush
fi
end_session "$session"
# Clara's next program dies in a write; Dariush's Noravel rolls its journal
# back and works.
check "fresh: Clara's crash left no hot journal" crash_in_transaction clara
check "fresh: Clara's journal is $(stat_of $data/DGBH.skn-journal)" \
  test "$(stat_of $data/DGBH.skn-journal)" = "660 clara noravel"
operator_session dariush 502 Dariush
check "fresh: the journal of Clara's crash is left" test ! -e "$root$data/DGBH.skn-journal"
check "fresh: the crashed transaction was not rolled back" test "$(crash_rows)" = 0
check "fresh: Clara's subject is gone after Dariush's session" test "$(subject_of 501)" = Clara
check "fresh: after the sessions the database is $(stat_of $data/DGBH.skn)" \
  test "$(stat_of $data/DGBH.skn)" = "660 root noravel"
rm -f "$root$data/Noravel.conf"
# A member's export reads the clinic's file; should an administrator give
# the setting to an account (here Clara's), Noravel refuses to work.
as_account clara "/opt/noravel/Noravel --export /tmp/clara.csv" || fail "fresh: Clara's export failed"
check "fresh: Clara's export holds not the subjects" grep -q 'Clara' "$root/tmp/clara.csv"
in_root "echo 'database = host=elsewhere' >$conf/Noravel.conf && chown clara $conf/Noravel.conf"
! as_account clara "/opt/noravel/Noravel --export /tmp/clara2.csv" || fail "fresh: Noravel read a setting of Clara's"
check "fresh: an export was written from a setting of Clara's" test ! -e "$root/tmp/clara2.csv"
rm -f "$root$conf/Noravel.conf"

# Clara puts links under the names the maintainer scripts touch; the upgrade
# follows none of them.
victim=$(victim_state)
plant_links fresh "$data"
db_sum=$(sha256sum <"$root$data/DGBH.skn")
apt_in_root install "/tmp/noravel_${raised}_amd64.deb" || fail "fresh: apt install of the newer package"
check "fresh: not upgraded: $(installed_version)" test "$(installed_version)" = "install ok installed $raised"
check "fresh: the upgrade followed a link a member planted" test "$(victim_state)" = "$victim"
check "fresh: the upgrade changed the database" test "$(sha256sum <"$root$data/DGBH.skn")" = "$db_sum"
layout_is_sound "fresh, upgraded"
unplant_links "$data"

back=$(data_print "$data/Back")
apt_in_root remove noravel || fail "fresh: apt remove"
check "fresh: the program is left after removal" test ! -e "$root$folder/Noravel"
check "fresh: the helper is left after removal" test ! -e "$root/usr/lib/noravel/noravel-clinic-folder"
check "fresh: the menu entry is left after removal" test ! -e "$root/usr/share/applications/$app_id.desktop"
check "fresh: removal changed the database" test "$(sha256sum <"$root$data/DGBH.skn")" = "$db_sum"
apt_in_root purge noravel || fail "fresh: apt purge"
check "fresh: purge changed the database" test "$(sha256sum <"$root$data/DGBH.skn")" = "$db_sum"
check "fresh: purge changed Back" test "$(data_print "$data/Back")" = "$back"
check "fresh: purge changed the data folder: $(stat_of $data)" test "$(stat_of $data)" = "2770 root noravel"
check "fresh: the subjects are gone after purge" test "$(subject_of 502)" = Dariush
check "fresh: purge left the empty configuration folder" test ! -e "$root$conf"
check "fresh: purge left the folder's override" bash -c "! chroot '$root' dpkg-statoverride --list $folder"

# --- Case: a clinic's folder from before the package -------------------------

echo "Case: the clinic's folder from before the package"
machine clinic
add_operators clinic
case_name=clinic
# As ./setup.sh laid it out before: the folder the group's to write, with
# the data in it.
mkdir -p "$root$folder/Back"
in_root "chgrp noravel $folder $folder/Back && chmod 2775 $folder && chmod 2770 $folder/Back"
cp "$build/debian/initial/DGBH.skn" "$root$folder/DGBH.skn"
sqlite3 "$root$folder/DGBH.skn" "INSERT INTO IDE (Code, FName, LName) VALUES ('77', 'Roya', 'Before');
  INSERT INTO Answer (Code) VALUES ('77');"
chmod 0644 "$root$folder/DGBH.skn"
printf 'a backup of the clinic\n' >"$root$folder/Back/1403-01-01.mdbB"
mkdir "$root$folder/Back/kept by hand"
printf 'another\n' >"$root$folder/Back/kept by hand/old.mdbB"
chmod 0600 "$root$folder/Back/1403-01-01.mdbB"
# Noravel ran as root here: its last write died half way, and its guard
# was made for root alone (an earlier release, a private umask).
data_was=$data
data=$folder
check "clinic: root's crash left no hot journal" crash_in_transaction root
data=$data_was
# The engine gives a journal the database's mode, owner and group (the
# folder's group: the folder is setgid).
check "clinic: root's journal is $(stat_of $folder/DGBH.skn-journal), the database $(stat_of $folder/DGBH.skn)" \
  test "$(stat_of $folder/DGBH.skn-journal)" = "$(stat_of $folder/DGBH.skn)"
(umask 077 && : >"$root$folder/.Noravel.lock")
# A member planted links under the names the scripts touch, and a Qt
# setting and a setting of Noravel's beside the programs.
victim=$(victim_state)
for name in Noravel.new .DGBH.skn.initial DGBH.skn.new; do
  as_account clara "ln -s /root/victim $folder/$name" || fail "clinic: clara cannot plant $folder/$name"
done
as_account clara "echo '[Paths]' >$folder/qt.conf && echo 'database = host=elsewhere' >$folder/Noravel.conf" \
  || fail "clinic: clara cannot write into the folder"
db_sum=$(sha256sum <"$root$folder/DGBH.skn")
journal_sum=$(sha256sum <"$root$folder/DGBH.skn-journal")
back=$(data_print "$folder/Back")

apt_in_root install "/tmp/noravel_${version}_amd64.deb" || fail "clinic: apt install"
layout_is_sound clinic
check "clinic: install followed a link a member planted" test "$(victim_state)" = "$victim"
check "clinic: install changed the database" test "$(sha256sum <"$root$data/DGBH.skn")" = "$db_sum"
check "clinic: install changed the journal" test "$(sha256sum <"$root$data/DGBH.skn-journal")" = "$journal_sum"
check "clinic: install changed Back" test "$(data_print "$data/Back")" = "$back"
check "clinic: the database from before is $(stat_of $data/DGBH.skn)" \
  test "$(stat_of $data/DGBH.skn)" = "660 root noravel"
check "clinic: the journal from before is $(stat_of $data/DGBH.skn-journal)" \
  test "$(stat_of $data/DGBH.skn-journal)" = "660 root noravel"
check "clinic: Back from before is $(stat_of $data/Back)" test "$(stat_of $data/Back)" = "2770 root noravel"
check "clinic: the member's Qt setting stays beside the programs" test ! -e "$root$folder/qt.conf"
check "clinic: the member's setting stays beside the programs" test ! -e "$root$folder/Noravel.conf"
check "clinic: the member's setting became the package's" test ! -e "$root$conf/Noravel.conf"
check "clinic: the member's files are not kept aside" test -f "$root$folder/Quarantine/qt.conf"
check "clinic: Quarantine is $(stat_of $folder/Quarantine)" test "$(stat_of $folder/Quarantine)" = "700 root root"
member_is_kept_out clinic

# The group's accounts: Clara's Noravel rolls root's journal back; while it
# runs, Dariush's start is refused.
if operator_starts clara; then
  operator_registers clara 601 Clara
  start_is_refused dariush
fi
end_session "$session"
check "clinic: the journal from before is left" test ! -e "$root$data/DGBH.skn-journal"
check "clinic: root's crashed transaction was not rolled back" test "$(crash_rows)" = 0
check "clinic: the subject is gone after install" test "$(subject_of 77)" = Roya
check "clinic: Clara's subject is not stored" test "$(subject_of 601)" = Clara
db_sum=$(sha256sum <"$root$data/DGBH.skn")
# An administrator's own choice for the database's mode stays through upgrades.
in_root "chmod 0640 $data/DGBH.skn"
apt_in_root install "/tmp/noravel_${raised}_amd64.deb" || fail "clinic: apt install of the newer package"
check "clinic: not upgraded: $(installed_version)" test "$(installed_version)" = "install ok installed $raised"
check "clinic: the upgrade changed the database" test "$(sha256sum <"$root$data/DGBH.skn")" = "$db_sum"
check "clinic: the upgrade changed the database's mode" test "$(stat_of $data/DGBH.skn)" = "640 root noravel"
check "clinic: the upgrade changed Back" test "$(data_print "$data/Back")" = "$back"
layout_is_sound "clinic, upgraded"
apt_in_root remove noravel || fail "clinic: apt remove"
apt_in_root purge noravel || fail "clinic: apt purge"
check "clinic: the program is left after purge" test ! -e "$root$folder/Noravel"
check "clinic: removal changed the database" test "$(sha256sum <"$root$data/DGBH.skn")" = "$db_sum"
check "clinic: the subject is gone after removal" test "$(subject_of 77)" = Roya
check "clinic: removal changed Back" test "$(data_print "$data/Back")" = "$back"

# --- Case: upgrade from the package main made before the data folder ---------

echo "Case: upgrade from the package of $OLD_PACKAGE_COMMIT"
machine upgrade
case_name=upgrade
apt_in_root install /tmp/old-noravel_2.0_amd64.deb || fail "upgrade: apt install of the earlier package"
check "upgrade: the earlier package is not installed: $(installed_version)" \
  test "$(installed_version)" = "install ok installed 2.0"
check "upgrade: the earlier package laid out $(stat_of $folder)" test "$(stat_of $folder)" = "2775 root noravel"
add_operators upgrade
sqlite3 "$root$folder/DGBH.skn" "INSERT INTO IDE (Code, FName, LName) VALUES ('88', 'Sara', 'Earlier');
  INSERT INTO Answer (Code) VALUES ('88');"
printf 'a backup\n' >"$root$folder/Back/old.mdbB"
# The earlier package let Clara write in the program folder: her links and
# her Qt setting.
victim=$(victim_state)
plant_links upgrade "$folder"
as_account clara "echo '[Paths]' >$folder/qt.conf" || fail "upgrade: clara cannot write into the folder"
db_sum=$(sha256sum <"$root$folder/DGBH.skn")
back=$(data_print "$folder/Back")

apt_in_root install "/tmp/noravel_${raised}_amd64.deb" || fail "upgrade: apt install of the package"
check "upgrade: not upgraded: $(installed_version)" test "$(installed_version)" = "install ok installed $raised"
layout_is_sound upgrade
check "upgrade: a link a member planted was followed" test "$(victim_state)" = "$victim"
check "upgrade: the database did not move across whole" test "$(sha256sum <"$root$data/DGBH.skn")" = "$db_sum"
check "upgrade: the subject is not kept" test "$(subject_of 88)" = Sara
check "upgrade: Back did not move across whole" test "$(data_print "$data/Back")" = "$back"
check "upgrade: the database is $(stat_of $data/DGBH.skn)" test "$(stat_of $data/DGBH.skn)" = "660 root noravel"
check "upgrade: the member's Qt setting stays beside the programs" test ! -e "$root$folder/qt.conf"
member_is_kept_out upgrade
operator_session dariush 801 Dariush
check "upgrade: the subject from before is gone after a session" test "$(subject_of 88)" = Sara
check "upgrade: Dariush's subject is not stored" test "$(subject_of 801)" = Dariush
db_sum=$(sha256sum <"$root$data/DGBH.skn")
apt_in_root remove noravel || fail "upgrade: apt remove"
check "upgrade: removal changed the database" test "$(sha256sum <"$root$data/DGBH.skn")" = "$db_sum"
check "upgrade: the subject is gone after removal" test "$(subject_of 88)" = Sara

# --- Case: the database's name is a dangling link ----------------------------

echo "Case: DGBH.skn is a link to a disk that is not mounted"
machine link
mkdir -p "$root$folder"
ln -s /media/clinic-disk/DGBH.skn "$root$folder/DGBH.skn"
apt_in_root install "/tmp/noravel_${version}_amd64.deb" || fail "link: apt install"
check "link: not installed: $(installed_version)" test "$(installed_version)" = "install ok installed $version"
check "link: the link was replaced" test "$(readlink "$root$data/DGBH.skn")" = /media/clinic-disk/DGBH.skn
check "link: a database was laid through the link" test ! -e "$root/media/clinic-disk/DGBH.skn"

finish "All package checks passed" "the machines' logs are in $scratch"
