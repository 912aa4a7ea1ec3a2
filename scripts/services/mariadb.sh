# Throwaway MariaDB server for tests and the demo: a fresh data directory under
# $TAVRIX_RUN, listening only on a loopback address of its own on port 3306 (the
# connection string fixes the port). Source this file; call mariadb_start/mariadb_stop.
#
# TAVRIX_DB_ARGS, when set, adds server options after the defaults (later ones
# win), e.g. "--general-log=0 --max-connections=1100" for a benchmark.
#
# Exports: TAVRIX_DB_HOST, TAVRIX_DB_SOCKET, TAVRIX_DB_ROOT (mariadb client args as root)

# shellcheck source=../pidfile.sh
source "$(dirname "${BASH_SOURCE[0]}")/../pidfile.sh"

mariadb_start() {
    local dir="$TAVRIX_RUN/mariadb"
    export TAVRIX_DB_HOST="${TAVRIX_DB_HOST:-127.0.0.$((20 + RANDOM % 200))}"
    export TAVRIX_DB_SOCKET="$dir/mysqld.sock"
    # A temporary folder of its own: servers sharing /tmp remove each other's
    # temporary tables when several start at once. No test database: every
    # account may write to it, the read-only one too.
    mkdir -p "$dir/tmp"
    [ -d "$dir/data/mysql" ] || mariadb-install-db --no-defaults --auth-root-authentication-method=socket \
        --datadir="$dir/data" --tmpdir="$dir/tmp" --skip-test-db --user="$(id -un)" >"$dir/install.log" 2>&1 || {
        cat "$dir/install.log"
        return 1
    }
    mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$TAVRIX_DB_SOCKET" \
        --bind-address="$TAVRIX_DB_HOST" --port=3306 --pid-file="$dir/mysqld.pid" \
        --user="$(id -un)" --skip-name-resolve --general-log=1 --general-log-file="$dir/general.log" \
        --log-error="$dir/error.log" ${TAVRIX_DB_ARGS:-} >/dev/null 2>&1 &
    export TAVRIX_DB_ROOT="--no-defaults --socket=$TAVRIX_DB_SOCKET --user=$(id -un)"
    local i
    for i in $(seq 1 100); do
        mariadb $TAVRIX_DB_ROOT -e 'select 1' >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    echo "mariadb did not start:" >&2
    cat "$dir/error.log" >&2
    return 1
}

mariadb_stop() {
    stop_pidfile "$TAVRIX_RUN/mariadb/mysqld.pid" 10
}

# mariadb_reader_database <database> <user> <password> <rows.sql>: a fresh GBK
# database with the table of scripts/dba/create-table.sql, the rows (or other
# statements) of rows.sql, and a user who may only SELECT from that table,
# made by scripts/dba/grant-reader.sql: what the database administrator runs.
# The server must be running.
mariadb_reader_database() {
    local database="$1" user="$2" password="$3" rows="$4"
    local dba
    dba="$(cd "$(dirname "${BASH_SOURCE[0]}")/../dba" && pwd)"
    literal() { # an SQL string literal in the client's default mode
        local value="${1//\\/\\\\}"
        printf "'%s'" "${value//\'/\'\'}"
    }
    {
        printf "CREATE DATABASE %s DEFAULT CHARACTER SET gbk;\n" "$database"
        printf "USE %s;\n" "$database"
        cat "$dba/create-table.sql" "$rows"
        printf "SET @reader = %s, @password = %s;\n" "$(literal "$user")" "$(literal "$password")"
        cat "$dba/grant-reader.sql"
        # shellcheck disable=SC2086 # the root arguments are a word list
    } | mariadb $TAVRIX_DB_ROOT --default-character-set=utf8mb4
}

# Run directly (tests use it this way): bash mariadb.sh start|stop|reader_database <arguments>
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -eu
    "mariadb_$1" "${@:2}"
fi
