#!/usr/bin/env bash
# Throwaway replicated MariaDB for tests and benchmarks: a primary, N read
# replicas (GTID replication, read_only) and HAProxy in front of the replicas,
# each on a loopback address of its own on port 3306 (the connection string
# fixes the port), configured by the shipped scripts/dba/primary.cnf,
# replica.cnf and haproxy.cfg. Everything lives under $TAVRIX_RUN/replicas.
# Not one of scripts/services: the tests and benchmarks that need it start it.
#
#   bash scripts/replicas.sh run N CMD...   starts the bed with N replicas, runs
#                                           CMD, stops everything it started
#   bash scripts/replicas.sh kill NAME      SIGKILLs one server of a running bed
#   bash scripts/replicas.sh start NAME     starts it again (primary, replica1, ...)
#   bash scripts/replicas.sh sync           waits until every replica has what
#                                           the primary wrote so far
# or source it and call replicas_start N, replicas_stop and the others.
#
# Environment for CMD (exported by replicas_start):
#   TAVRIX_DB_HOST       the proxy's address: what a desk's 服务器 names
#   TAVRIX_DB_ROOT       mariadb client arguments, as root on the primary
#   TAVRIX_REPLICAS      the replicas' names: replica1 replica2 ...
#   TAVRIX_REPLICAS_DIR  $TAVRIX_RUN/replicas: <name>/address, mysqld.sock,
#                        mysqld.pid, error.log; proxy.address (statistics on
#                        its port 8404)
# TAVRIX_REPLICAS_ARGS, when set, adds server options on every server.

replicas_dba="$(cd "$(dirname "${BASH_SOURCE[0]}")/dba" && pwd)"
# shellcheck source=pidfile.sh
source "$(dirname "${BASH_SOURCE[0]}")/pidfile.sh"

# replicas_root NAME: mariadb client arguments, as root on that server.
replicas_root() {
    printf '%s' "--no-defaults --socket=$TAVRIX_REPLICAS_DIR/$1/mysqld.sock --user=$(id -un)"
}

replicas_sql() { # replicas_sql NAME SQL: runs SQL as root there, prints the result bare
    # shellcheck disable=SC2046 # the root arguments are a word list
    mariadb $(replicas_root "$1") --batch --skip-column-names -e "$2"
}

replicas_start() {
    local count="${1:-2}" i name
    export TAVRIX_REPLICAS_DIR="$TAVRIX_RUN/replicas"
    TAVRIX_REPLICAS=""
    for i in $(seq 1 "$count"); do
        TAVRIX_REPLICAS+="${TAVRIX_REPLICAS:+ }replica$i"
    done
    export TAVRIX_REPLICAS
    # Addresses of their own, away from scripts/services/mariadb.sh's 127.0.0.x.
    local base="127.$((1 + RANDOM % 250)).$((1 + RANDOM % 250))"
    rm -rf "$TAVRIX_REPLICAS_DIR" # what an earlier bed left (stopped, it keeps its logs)
    mkdir -p "$TAVRIX_REPLICAS_DIR/primary/tmp"
    echo "$base.10" >"$TAVRIX_REPLICAS_DIR/proxy.address"
    echo "$base.11" >"$TAVRIX_REPLICAS_DIR/primary/address"
    # One fresh data directory, copied for every replica before any server ran.
    mariadb-install-db --no-defaults --auth-root-authentication-method=socket --skip-test-db \
        --datadir="$TAVRIX_REPLICAS_DIR/primary/data" --tmpdir="$TAVRIX_REPLICAS_DIR/primary/tmp" \
        --user="$(id -un)" >"$TAVRIX_REPLICAS_DIR/install.log" 2>&1 || {
        cat "$TAVRIX_REPLICAS_DIR/install.log" >&2
        return 1
    }
    for i in $(seq 1 "$count"); do
        mkdir -p "$TAVRIX_REPLICAS_DIR/replica$i/tmp"
        echo "$base.$((11 + i))" >"$TAVRIX_REPLICAS_DIR/replica$i/address"
        cp -a "$TAVRIX_REPLICAS_DIR/primary/data" "$TAVRIX_REPLICAS_DIR/replica$i/data"
    done
    for name in primary $TAVRIX_REPLICAS; do
        replicas_server_start "$name" || return 1
    done

    # On the primary, and so on every replica: the replicas' login, and the
    # proxy's check login, which may do nothing.
    replicas_sql primary "CREATE USER tavrix_repl@'%' IDENTIFIED BY 'repl';
        GRANT REPLICATION SLAVE ON *.* TO tavrix_repl@'%';
        CREATE USER haproxy_check@'$(cat "$TAVRIX_REPLICAS_DIR/proxy.address")';" || return 1
    for name in $TAVRIX_REPLICAS; do
        replicas_sql "$name" "CHANGE MASTER TO MASTER_HOST='$base.11', MASTER_PORT=3306,
            MASTER_USER='tavrix_repl', MASTER_PASSWORD='repl', MASTER_USE_GTID=slave_pos,
            MASTER_CONNECT_RETRY=1; START SLAVE;" || return 1
    done
    replicas_sync || return 1
    replicas_proxy_start || return 1
    export TAVRIX_DB_HOST TAVRIX_DB_ROOT
    TAVRIX_DB_HOST=$(cat "$TAVRIX_REPLICAS_DIR/proxy.address")
    TAVRIX_DB_ROOT=$(replicas_root primary)
}

# replicas_server_start NAME: starts that server with its shipped
# configuration and waits until it answers.
replicas_server_start() {
    local name="$1" dir="$TAVRIX_REPLICAS_DIR/$1" cnf=replica.cnf id
    if [ "$name" = primary ]; then
        cnf=primary.cnf id=1
    else
        id=$((1 + ${name#replica}))
    fi
    # shellcheck disable=SC2086 # extra options are a word list
    mariadbd --defaults-file="$replicas_dba/$cnf" --server-id="$id" --datadir="$dir/data" --tmpdir="$dir/tmp" \
        --socket="$dir/mysqld.sock" --bind-address="$(cat "$dir/address")" --port=3306 \
        --pid-file="$dir/mysqld.pid" --user="$(id -un)" --skip-name-resolve --general-log=0 \
        --log-error="$dir/error.log" ${TAVRIX_REPLICAS_ARGS:-} >/dev/null 2>&1 &
    disown # a SIGKILL on purpose is no news
    local i
    for i in $(seq 1 150); do
        replicas_sql "$name" 'select 1' >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    echo "replicas: $name did not start:" >&2
    cat "$dir/error.log" >&2
    return 1
}

# replicas_kill NAME: SIGKILL, as a crash or a power cut would stop it.
replicas_kill() {
    local pidfile="$TAVRIX_REPLICAS_DIR/$1/mysqld.pid" pid
    pid=$(cat "$pidfile")
    kill -9 "$pid"
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
    rm -f "$pidfile"
}

# replicas_sync: waits (up to 60 s) until every running replica has applied
# what the primary has written so far.
replicas_sync() {
    local position name
    position=$(replicas_sql primary 'SELECT @@gtid_binlog_pos') || return 1
    for name in $TAVRIX_REPLICAS; do
        [ -f "$TAVRIX_REPLICAS_DIR/$name/mysqld.pid" ] || continue
        [ "$(replicas_sql "$name" "SELECT MASTER_GTID_WAIT('$position', 60)")" = 0 ] || {
            echo "replicas: $name did not catch up with $position:" >&2
            replicas_sql "$name" 'SHOW SLAVE STATUS\G' >&2
            return 1
        }
    done
}

# The shipped haproxy.cfg with this bed's addresses, the proxy's own address as
# the source of its connections (the check login's host), and its statistics
# on port 8404 of that address.
replicas_proxy_start() {
    local dir="$TAVRIX_REPLICAS_DIR" proxy name
    proxy=$(cat "$dir/proxy.address")
    {
        sed -e "s/^\( *bind \).*:3306/\1$proxy:3306/" -e '/^ *server /d' "$replicas_dba/haproxy.cfg"
        for name in $TAVRIX_REPLICAS; do
            echo "    server $name $(cat "$dir/$name/address"):3306 check"
        done
        printf '    source %s\n\nlisten stats\n    bind %s:8404\n    mode http\n    stats enable\n    stats uri /stats\n' \
            "$proxy" "$proxy"
    } >"$dir/haproxy.cfg"
    haproxy -c -q -f "$dir/haproxy.cfg" || return 1
    # In the foreground, as a job of this shell: it goes with the shell's process
    # group, also when whatever runs the bed ends that group without warning.
    haproxy -db -f "$dir/haproxy.cfg" >"$dir/haproxy.log" 2>&1 &
    echo $! >"$dir/haproxy.pid"
    disown
    # Until every replica has passed its check.
    local i state
    for i in $(seq 1 100); do
        state=$(replicas_state 2>/dev/null) || state=""
        [ -n "$state" ] && ! grep -qv ' UP ' <<<"$state" && return 0
        sleep 0.2
    done
    echo "replicas: the proxy's checks did not pass:" >&2
    replicas_state >&2
    return 1
}

# replicas_state: the proxy's view, one line per replica: name, status (UP,
# DOWN, UP_1/2 when going down, ...), connections handed to it, connects
# retried, connects that went to another replica instead.
replicas_state() {
    local fd
    exec {fd}<>"/dev/tcp/$(cat "$TAVRIX_REPLICAS_DIR/proxy.address")/8404" || return 1
    printf 'GET /stats;csv HTTP/1.0\r\n\r\n' >&"$fd"
    # Columns: pxname svname ... stot (8) ... wretr (16) wredis (17) status (18)
    tr -d '\r' <&"$fd" | awk -F, '$1 == "replicas" && $2 != "BACKEND" { gsub(" ", "_", $18); print $2, $18, $8, $16, $17 }'
    exec {fd}>&-
}

replicas_stop() {
    local dir="${TAVRIX_REPLICAS_DIR:-$TAVRIX_RUN/replicas}" pidfile
    # Under set -e too: a process already gone must not end the stop early.
    if [ -f "$dir/haproxy.pid" ]; then
        kill "$(cat "$dir/haproxy.pid")" 2>/dev/null || true
    fi
    for pidfile in "$dir"/*/mysqld.pid; do
        stop_pidfile "$pidfile" 10
    done
    return 0
}

replicas_run() { # replicas_run N CMD...
    local count="$1"
    shift
    trap replicas_stop EXIT
    trap 'exit 143' TERM INT
    replicas_start "$count" || return 1
    "$@"
}

# Run directly: bash replicas.sh run|kill|start|sync|state <arguments>
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -eu
    : "${TAVRIX_RUN:?set TAVRIX_RUN to a scratch directory}"
    export TAVRIX_REPLICAS_DIR="${TAVRIX_REPLICAS_DIR:-$TAVRIX_RUN/replicas}"
    TAVRIX_REPLICAS=""
    for replica in "$TAVRIX_REPLICAS_DIR"/replica*/; do
        [ ! -d "$replica" ] || TAVRIX_REPLICAS+="$(basename "$replica") "
    done
    case "$1" in
    run | kill | sync | state) "replicas_$1" "${@:2}" ;;
    start) replicas_server_start "$2" ;;
    *)
        echo "replicas: unknown command \"$1\" (run, kill, start, sync, state)" >&2
        exit 2
        ;;
    esac
fi
