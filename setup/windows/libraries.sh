#!/bin/bash
# Builds the libraries that Noravel for Windows carries, each from Debian's
# source package of the version the Linux build of this machine uses, into
# a cache folder:
#
#   CACHE/src/<package>_<version>/       the source as apt-get source unpacked it
#   CACHE/lib/<name>-<version>-<key>/    the library built for Windows (bin/, lib/, include/)
#   CACHE/build-times.log                how long each build took
#
# <key> is a hash of the library's version, its build script, the toolchain
# file and the keys of the libraries it is built against, so that a library
# is built again only when one of those changed. Qt's SVG module is
# installed into the folder of the Qt it is built with.
#
#   libraries.sh CACHE   prints the library folders, one a line, when all are built
#
# Long builds run at the lowest priority but one (nice 15) on every core.
set -euo pipefail
cache=$1
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/toolchain.cmake
host=x86_64-w64-mingw32
jobs=${NORAVEL_WINDOWS_JOBS:-$(nproc)}
mkdir -p "$cache/src" "$cache/lib" "$cache/apt/lists/partial" "$cache/apt/archives/partial"

# name, Debian source package, the Linux build's binary package of it, the
# libraries it is built against.
libraries="
sqlite3 sqlite3 libsqlite3-dev -
openssl openssl libssl-dev -
libpq postgresql-15 libpq-dev openssl
qtbase qt6-base qt6-base-dev sqlite3,libpq
libsodium libsodium libsodium-dev -
libxlsxwriter libxlsxwriter libxlsxwriter-dev -
"
# (Not qt6-svg: Debian's archive here holds its .dsc without the tarball, so
# Qt's SVG module cannot be built for Windows from Debian's sources. The
# programs' SVG pictures are drawn into PNG images at build time instead;
# see ui/Picture.h.)

say() { echo "libraries: $*" >&2; }

# apt with a source list of its own, made from the Debian suites this machine
# takes its packages from (security suites last, so that a version present
# in the main suite is fetched from there); the machine's own sources and
# package lists are left as they are.
apt_list=$cache/apt/sources.list
apt_own() {
  local tool=apt-get
  [ "$1" = showsrc ] && tool=apt-cache
  "$tool" -q -o Dir::Etc::SourceList="$apt_list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$cache/apt/lists" -o Dir::Cache::Archives="$cache/apt/archives" "$@"
}
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' | sort -u |
  while read -r uri suite component; do
    case $uri in *debian*) ;; *) continue ;; esac
    case $suite in *-security) order=2 ;; *) order=1 ;; esac
    echo "$order deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite $component"
  done | sort -s -k1,1 | cut -d' ' -f2- >"$apt_list.new"
if [ ! -s "$apt_list.new" ]; then
  say "no Debian suite in this machine's apt sources to take the sources from"
  exit 1
fi
if ! cmp -s "$apt_list.new" "$apt_list" || [ -z "$(ls -A "$cache/apt/lists" 2>/dev/null | grep -v partial)" ] \
   || [ -n "$(find "$cache/apt/lists" -maxdepth 0 -mmin +1440)" ]; then
  mv -f "$apt_list.new" "$apt_list"
  apt_own update >/dev/null
  touch "$cache/apt/lists"
else
  rm -f "$apt_list.new"
fi

# The versions of a source package worth building, best first: the one the
# installed binary package was built from, then, should Debian's index no
# longer hold it or its files be missing from the mirror, the versions the
# index has, newest first.
source_versions() {
  local source=$1 binary=$2 installed available
  installed=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null || true)
  available=$(apt_own showsrc "$source" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
  if [ -n "$installed" ] && printf '%s\n' "$available" | grep -qxF "$installed"; then
    echo "$installed"
  fi
  # shellcheck disable=SC2086
  for v in $available; do echo "$v"; done | sort -r -V | grep -vxF "${installed:-none}" || true
}

# Unpacks a source into CACHE/src/<package>_<version>/ (once) and prints the
# folder of the unpacked tree.
fetch() {
  local source=$1 version=$2 place=$cache/src/${1}_$2
  if [ ! -f "$place/.unpacked" ]; then
    rm -rf "$place"
    mkdir -p "$place"
    if ! (cd "$place" && apt_own source "$source=$version" >fetch.log 2>&1); then
      say "apt-get source $source=$version failed:"
      grep -E '^E:' "$place/fetch.log" >&2 || tail -n 5 "$place/fetch.log" >&2
      rm -rf "$place"
      return 1
    fi
    touch "$place/.unpacked"
  fi
  find "$place" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

declare -A key folder
failed=""
while read -r name source binary deps; do
  [ -n "$name" ] || continue
  src=""
  installed=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null || true)
  for version in $(source_versions "$source" "$binary"); do
    if src=$(fetch "$source" "$version"); then
      break
    fi
    src=""
  done
  if [ -z "$src" ]; then
    say "no source of $source could be fetched"
    failed="$failed $name"
    continue
  fi
  [ "$version" = "$installed" ] || say "$source: building $version (the Linux build has ${installed:-none})"
  depkeys=""
  for dep in ${deps//,/ }; do
    [ "$dep" = - ] && continue
    [ -n "${key[$dep]:-}" ] || { say "$name needs $dep, which is missing"; failed="$failed $name"; continue 2; }
    depkeys="$depkeys ${key[$dep]}"
    export "DEP_$dep=${folder[$dep]}"
  done
  key[$name]=$( (echo "$name $version$depkeys"; cat "$here/lib/$name.sh" "$toolchain") | sha256sum | cut -c1-12)
  prefix=$cache/lib/$name-$version-${key[$name]}
  folder[$name]=$prefix
  stamp=$prefix/.built-$name-${key[$name]}
  [ -f "$stamp" ] && continue
  # The work folder of the same key is kept when a build was stopped, so
  # that the next run goes on from where it was; any other goes.
  work=$cache/work/$name-${key[$name]}
  find "$cache/work" -mindepth 1 -maxdepth 1 -name "$name-*" ! -name "$name-${key[$name]}*" -exec rm -rf {} + \
    2>/dev/null || true
  rm -rf "$prefix"
  mkdir -p "$work" "$prefix"
  say "building $name $version (log: $work*.log)"
  start=$(date +%s)
  if ! SRC=$src WORK=$work PREFIX=$prefix HOST=$host JOBS=$jobs TOOLCHAIN=$toolchain \
       nice -n 15 bash "$here/lib/$name.sh"; then
    say "$name $version did not build; its logs are in $cache/work/"
    exit 1
  fi
  # A build that installed no DLL did not build what it is for.
  if [ -z "$(find "$prefix" -name '*.dll' -print -quit)" ]; then
    say "$name $version installed no DLL into $prefix; its logs are in $cache/work/"
    exit 1
  fi
  seconds=$(($(date +%s) - start))
  echo "$(date -u +%FT%TZ) $name $version $seconds s on $(nproc) cores (jobs $jobs, load $(cut -d' ' -f1-3 /proc/loadavg))" \
    >>"$cache/build-times.log"
  say "$name built in $seconds s"
  touch "$stamp"
  rm -rf "$work" "$work".*.log
  # Builds of this library made with other versions or scripts are of no
  # more use.
  find "$cache/lib" -mindepth 1 -maxdepth 1 -name "$name-*" ! -path "$prefix" \
    -exec rm -rf {} + 2>/dev/null || true
done <<<"$libraries"

if [ -n "$failed" ]; then
  say "not built:$failed"
  exit 1
fi
for name in sqlite3 openssl libpq libsodium libxlsxwriter qtbase; do
  echo "${folder[$name]}"
done
