#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A PostgreSQL server of its own for the tests and benchmarks: a cluster in
# a scratch directory, listening on a Unix socket in that directory only
# (no TCP port), owned by an unprivileged user, stopped and removed at the
# end.
#
#   postgres_cluster.sh start          makes a directory under $TMPDIR (or
#                                      /tmp), starts a cluster in it and
#                                      prints the URL of its database
#                                      "archive"; the URL's host is DIR
#   postgres_cluster.sh createdb DIR NAME   another database; prints its URL
#   postgres_cluster.sh halt DIR       stops the server, keeping the cluster
#   postgres_cluster.sh resume DIR     starts it again
#   postgres_cluster.sh freeze DIR     stops (SIGSTOP) the server and every
#                                      process of it: a server that hangs
#   postgres_cluster.sh thaw DIR       lets them go on (SIGCONT)
#   postgres_cluster.sh stop DIR|URL   stops the cluster and removes DIR
#
# The server does without flushes to the disk (fsync=off) unless
# QUORVEN_PG_FSYNC=on, for the benchmarks that count them.
#
# Exit status 77 (skip) when the server's programs are not installed
# (Debian: apt-get install postgresql). The server refuses to run as root,
# so as root it runs as `nobody`.
set -euo pipefail

command=${1:?start, createdb, halt, resume, freeze, thaw or stop}
# runuser stands in the administrator's directories.
PATH=$PATH:/usr/sbin:/sbin
# The owner may not enter the caller's directory.
cd /

bindir=
for candidate in /usr/lib/postgresql/*/bin; do
  [[ -x $candidate/initdb && -x $candidate/pg_ctl ]] && bindir=$candidate
done
if [[ -z $bindir ]]; then
  echo "postgres_cluster: the PostgreSQL server is not installed (apt-get install postgresql)" >&2
  exit 77
fi

as_owner() {
  if [[ $(id -u) == 0 ]]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

start_server() {
  local durable=${QUORVEN_PG_FSYNC:-off}
  [[ $durable == on ]] || durable=off
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=$durable -c full_page_writes=$durable" \
    start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
}

case $command in
start)
  # The owner must reach the directory: one of its own, right under /tmp.
  dir=$(mktemp -d "${TMPDIR:-/tmp}/quorven-pg.XXXXXX")
  # A start that fails halfway leaves no server and no directory behind.
  trap 'as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1; rm -rf "$dir"' EXIT
  [[ $(id -u) == 0 ]] && chown nobody "$dir"
  as_owner "$bindir/initdb" -D "$dir/data" -A trust -U archive --no-sync -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  start_server
  as_owner "$bindir/createdb" -h "$dir" -U archive archive
  trap - EXIT
  echo "postgresql:///archive?host=$dir&user=archive"
  ;;
createdb)
  dir=${2:?the directory of the cluster}
  name=${3:?database name}
  as_owner "$bindir/createdb" -h "$dir" -U archive "$name"
  echo "postgresql:///$name?host=$dir&user=archive"
  ;;
freeze | thaw)
  dir=${2:?the directory of the cluster}
  [[ -f $dir/data/postmaster.pid ]] || { echo "postgres_cluster: no server runs in $dir" >&2; exit 1; }
  server=$(head -n 1 "$dir/data/postmaster.pid")
  signal=STOP
  [[ $command == thaw ]] && signal=CONT
  # The server first, so it starts no process that escapes the stop.
  kill -s "$signal" "$server"
  for child in $(ps -o pid= --ppid "$server"); do kill -s "$signal" "$child" 2>/dev/null || true; done
  ;;
halt)
  dir=${2:?the directory of the cluster}
  as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
  ;;
resume)
  dir=${2:?the directory of the cluster}
  start_server
  ;;
stop)
  dir=${2:?the directory of the cluster}
  # The URL that start printed names it too.
  if [[ $dir == postgresql:* ]]; then
    dir=${dir#*host=}
    dir=${dir%%&*}
  fi
  [[ -f $dir/data/PG_VERSION || ! -e $dir ]] || { echo "postgres_cluster: $dir is not the directory of a cluster" >&2; exit 2; }
  if [[ -d $dir/data ]]; then
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "postgres_cluster: unknown command $command" >&2
  exit 2
  ;;
esac
