#!/usr/bin/env bash
# N desks polling one private MariaDB server (general log off): what one tick
# sends, then the desks' ticks spread over the period and all at the same
# second, on a small table and on a large one; with DESKS_REPLICAS, the same
# runs again through HAProxy on read replicas (scripts/replicas.sh). Prints
# each run and a summary.
#
#   bench/desks.sh N [seconds]      (seconds measured per run, default 60)
#
# Environment:
#   TAVRIX_BUILD_DIR   build directory (default build/)
#   DESKS_PERIOD       poll period in seconds (default 30, the deployed 时间)
#   DESKS_LARGE_PERIOD period for the large table, default DESKS_PERIOD x N / 50
#                      (at least DESKS_PERIOD): each large tick costs the desk side
#                      ~0.2 s of CPU, so 2 cores drive ~50 desks at 30 s, not more
#   DESKS_LOCKSTEP_MAX lock-step runs on the large table only up to this many
#                      desks (default 200: every desk holds ~10 MiB of rows)
#   DESKS_SERVER_ARGS  extra mariadbd options (default max_connections N + 100)
#   DESKS_RUNS         which runs, default "small large"; add "history" for a
#                      table that also holds 100 000 finished requests, "index"
#                      for that table with the index of scripts/dba/static-index.sql
#   DESKS_MODES        default "spread lockstep"
#   DESKS_KEYWORDS     connection-string keywords appended for every run, and
#                      compared with the plain string in the one-tick count
#   DESKS_REPLICAS     e.g. "1 2": after the runs on one server, the same runs
#                      through the proxy on that many replicas, each replica with
#                      max_connections N + 100 (it carries every desk when the
#                      other is down) and DESKS_SERVER_ARGS
#   DESKS_WRITES       the help desk's own writes during every run, on the server
#                      it writes to (the primary): requests filed, and as many
#                      accepted and finished, per second (default 0); through the
#                      proxy, each write is followed to every replica (the lag)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TAVRIX_BUILD_DIR:-$root/build}"
desks="${1:?usage: bench/desks.sh N [seconds]}"
seconds="${2:-60}"
period="${DESKS_PERIOD:-30}"
large_period="${DESKS_LARGE_PERIOD:-$((period * (desks > 50 ? desks : 50) / 50))}"
cmake --build "$build" --target desks -j 2 >/dev/null

export TAVRIX_RUN
TAVRIX_RUN=$(mktemp -d /tmp/tavrix-desks.XXXXXX)
# shellcheck source=../scripts/services/mariadb.sh
source "$root/scripts/services/mariadb.sh"
trap 'mariadb_stop; rm -rf "$TAVRIX_RUN"' EXIT
export TAVRIX_DB_ARGS="--general-log=0 --max-connections=$((desks + 100)) ${DESKS_SERVER_ARGS:-}"
mariadb_start
cpus=$(nproc)
echo "server: mariadbd $TAVRIX_DB_ARGS; machine: $cpus cores shared with the desks (and whatever else runs)"

bin="$build/bench/desks"
"$bin" 1 --log-tick
if [ -n "${DESKS_KEYWORDS:-}" ]; then
    "$bin" 1 --log-tick --keywords "$DESKS_KEYWORDS"
fi

rows="$TAVRIX_RUN/rows"
: >"$rows"
run() {
    echo
    local out
    out=$("$bin" "$desks" --seconds "$seconds" --keywords "${DESKS_KEYWORDS:-}" --writes "${DESKS_WRITES:-0}" "$@")
    grep -v '^ROW|' <<<"$out"
    grep '^ROW|' <<<"$out" >>"$rows"
}
runs() {
    local kind mode table p
    for kind in ${DESKS_RUNS:-small large}; do
        case "$kind" in
        small) table=(--waiting 30 --accepted 200) p=$period ;;
        large) table=(--waiting 2000 --accepted 20000) p=$large_period ;;
        history) table=(--waiting 30 --accepted 200 --history 100000) p=$period ;;
        index) table=(--waiting 30 --accepted 200 --history 100000 --index) p=$period ;;
        *) echo "unknown run $kind" >&2 && exit 2 ;;
        esac
        for mode in ${DESKS_MODES:-spread lockstep}; do
            if [ "$mode" = spread ]; then
                run "${table[@]}" --period "$p"
            elif [ "$kind" = large ] && [ "$desks" -gt "${DESKS_LOCKSTEP_MAX:-200}" ]; then
                echo "(no lock-step run on the large table for $desks desks)"
            else
                run "${table[@]}" --period "$p" --lockstep
            fi
        done
    done
}
runs
mariadb_stop # the replicas' runs have the machine to themselves

for replicas in ${DESKS_REPLICAS:-}; do
    # A subshell: the bed's environment stays in it, and it stops the bed.
    (
        # shellcheck source=../scripts/replicas.sh
        source "$root/scripts/replicas.sh"
        trap replicas_stop EXIT
        trap 'exit 130' INT TERM
        export TAVRIX_REPLICAS_ARGS="--max-connections=$((desks + 100)) ${DESKS_SERVER_ARGS:-}"
        replicas_start "$replicas"
        echo
        echo "through HAProxy $(haproxy -v | head -n 1 | cut -d' ' -f3) on $replicas replica(s) of a primary" \
            "(scripts/dba/haproxy.cfg, replica.cnf, primary.cnf); each replica: mariadbd $TAVRIX_REPLICAS_ARGS"
        runs
    )
done

echo
echo "| server | desks | ticks | rows (waiting+accepted+other) | period s | writes/s | desk-ticks/s | server CPU ms/desk-tick (net of idle, all servers) | each replica: ms per desk-tick it served × share of the desks' connections | proxy CPU ms/desk-tick | connects/s | selects/s | tick p50 ms | p99 ms | max ms | failed | replication lag p50 / p99 / max ms | client CPU % |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
while read -r row; do
    echo "|${row#ROW|}|"
done <"$rows"
