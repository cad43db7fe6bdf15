#!/bin/sh
# The PostgreSQL server the test suite runs against: a fresh cluster in a
# temporary folder, reached only through a Unix socket in a folder of its own
# (no TCP port), run by an unprivileged account (the server refuses to run as
# root: as root the cluster belongs to the account "postgres"), and removed
# when it is stopped.
#
#   test_server.sh start STATE [fast]  makes and starts a cluster; STATE/server.env then holds
#                                      NORAVEL_TEST_HOST, NORAVEL_TEST_PORT, NORAVEL_TEST_DATA,
#                                      NORAVEL_TEST_ADMIN (a superuser), NORAVEL_TEST_ROLE (an
#                                      ordinary role that owns the test databases) and
#                                      NORAVEL_TEST_WORKSTATION (the workstations' login role, which
#                                      owns nothing; the owner may end its sessions, as the tests'
#                                      dropped connections do). "fast" turns fsync off (the shared
#                                      suite cluster).
#   test_server.sh stop STATE          stops it and removes its folder
#   test_server.sh restart STATE       stops it at once (as a crash would) and starts it again
#   test_server.sh halt STATE          stops it at once and leaves it stopped
#   test_server.sh resume STATE        starts a halted one again
#
# NORAVEL_PG_BINDIR names the folder of initdb and pg_ctl (Debian's
# postgresql-15 by default).
set -eu

BINDIR=${NORAVEL_PG_BINDIR:-/usr/lib/postgresql/15/bin}
# The server's programs run as another account, which may not enter the
# folder the script was started from (a checkout in root's home): they start
# from the root folder, and every path given to them is absolute.
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
case "${2:-}" in /*) ;; ?*) set -- "$1" "$(pwd)/$2" "${3:-}" ;; esac
cd /
command=${1:-}
state=${2:-}
[ -n "$command" ] && [ -n "$state" ] || { echo "usage: $0 start|stop|restart|halt|resume STATE [fast]" >&2; exit 2; }

if [ "$(id -u)" = 0 ]; then
  if ! id postgres >/dev/null 2>&1; then
    echo "$0: the account \"postgres\" (made by Debian's postgresql-15 package) is missing" >&2
    exit 1
  fi
  owner=postgres
  as() { runuser -u postgres -- "$@"; }
else
  owner=$(id -un)
  as() { "$@"; }
fi

server_options() {
  # shellcheck disable=SC1091
  . "$state/server.env"
  echo "-k $NORAVEL_TEST_HOST -p $NORAVEL_TEST_PORT -c listen_addresses='' $(cat "$state/options")"
}

pg_ctl_run() {
  # shellcheck disable=SC1091
  . "$state/server.env"
  as "$BINDIR/pg_ctl" -D "$NORAVEL_TEST_DATA" -l "$NORAVEL_TEST_DATA/../server.log" -w "$@"
}

case "$command" in
  start)
    [ -f "$state/server.env" ] && "$self" stop "$state" >/dev/null 2>&1 || true
    mkdir -p "$state"
    dir=$(mktemp -d /tmp/noravel-test-server.XXXXXX)
    chmod 700 "$dir"
    mkdir "$dir/socket"
    chmod 700 "$dir/socket"
    chown -R "$owner" "$dir"
    as "$BINDIR/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 \
      || { cat "$dir/initdb.log" >&2; rm -rf "$dir"; exit 1; }
    cat >"$state/server.env" <<END
NORAVEL_TEST_HOST=$dir/socket
NORAVEL_TEST_PORT=5432
NORAVEL_TEST_DATA=$dir/data
NORAVEL_TEST_ADMIN=postgres
NORAVEL_TEST_ROLE=noravel
NORAVEL_TEST_WORKSTATION=noravel_workstation
END
    options="-c max_connections=300"
    [ "${3:-}" = fast ] && options="$options -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
    echo "$options" >"$state/options"
    pg_ctl_run -o "$(server_options)" start >/dev/null
    as "$BINDIR/psql" -X -q -h "$dir/socket" -p 5432 -U postgres -d postgres -v ON_ERROR_STOP=1 \
      -c "CREATE ROLE noravel LOGIN CREATEDB; CREATE ROLE noravel_workstation LOGIN" \
      -c "GRANT pg_signal_backend TO noravel" >/dev/null
    echo "test server running in $dir"
    ;;
  stop)
    [ -f "$state/server.env" ] || exit 0
    # shellcheck disable=SC1091
    . "$state/server.env"
    dir=$(dirname "$NORAVEL_TEST_DATA")
    as "$BINDIR/pg_ctl" -D "$NORAVEL_TEST_DATA" -m immediate -w stop >/dev/null 2>&1 || true
    case "$dir" in
      /tmp/noravel-test-server.*) rm -rf "$dir" ;;
    esac
    rm -f "$state/server.env" "$state/options"
    echo "test server stopped"
    ;;
  restart)
    pg_ctl_run -m immediate stop >/dev/null
    pg_ctl_run -o "$(server_options)" start >/dev/null
    ;;
  halt)
    pg_ctl_run -m immediate stop >/dev/null
    ;;
  resume)
    pg_ctl_run -o "$(server_options)" start >/dev/null
    ;;
  *)
    echo "usage: $0 start|stop|restart|halt|resume STATE [fast]" >&2
    exit 2
    ;;
esac
