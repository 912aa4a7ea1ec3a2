#!/usr/bin/env bash
# tavrix-check against the real parts (MariaDB, keyring, PulseAudio) with a
# table of broken setups: each must fail at its step with the exact error and
# end with its advice, exit 1; the working setup passes every step, exit 0.
# The password never shows. Needs the services of scripts/test.sh.
#
# Usage: run.sh <tavrix-check> <tavrix-password> <resources dir> <fixtures dir>
set -uo pipefail

check_tool="$1" password_tool="$2" resources="$3" fixtures="$4"
: "${TAVRIX_RUN:?run through scripts/test.sh}" "${TAVRIX_DB_ROOT:?}" "${TAVRIX_DB_HOST:?}"
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "$TAVRIX_RUN/check.XXXXXX")
database="tavrix_check_$$"
password='Pw;{check 密x'
# shellcheck source=/dev/null
source "$here/../../scripts/services/mariadb.sh"
mariadb_reader_database "$database" tavrix_check "$password" "$fixtures/db/requests.sql" || {
    echo "FAIL: cannot create the database"
    exit 1
}
# shellcheck disable=SC2086 # the root arguments are a word list
mariadb $TAVRIX_DB_ROOT -e "CREATE DATABASE ${database}_empty; GRANT SELECT ON ${database}_empty.* TO 'tavrix_check'@'%'"

# The tool in a folder of its own with the program's files, as installed.
cp "$check_tool" "$work/tavrix-check"
cp "$resources/tishi.mp3" "$work/tishi.mp3"
# shellcheck source=../e2e/checks.sh
source "$here/../e2e/checks.sh"
desk_config() { write_config "$work/config.ini" "$1" "$2" "$3" tavrix_check; } # desk_config <时间> <服务器> <数据库>
store() { printf '%s\n' "$1" | "$password_tool" set >/dev/null; }

# Each case sets up, runs the tool (through run_tool, which may be replaced),
# and puts things back.
run_tool() { "$work/tavrix-check"; }

# expect <case> <exit status> <step line> <last line>: runs the tool; the output
# must hold the step line and end with the last line, and never the password
# ($secret) nor a mask in its place.
secret="$password"
expect() {
    local name="$1" status="$2" step="$3" last="$4" output actual
    output=$(run_tool 2>&1)
    actual=$?
    local ok=1
    [ "$actual" = "$status" ] || ok=0
    grep -qxF -- "$step" <<<"$output" || ok=0
    [ "$(tail -n 1 <<<"$output")" = "$last" ] || ok=0
    [ -z "$secret" ] || ! grep -qF -- "$secret" <<<"$output" || ok=0
    ! grep -qF -- "<password>" <<<"$output" || ok=0
    if [ "$ok" = 1 ]; then
        pass "$name"
    else
        fail "$name (exit $actual, expected $status). Output:"
        sed 's/^/    /' <<<"$output"
    fi
}

config_path="$work/config.ini"
store "$password"

desk_config 30 "$TAVRIX_DB_HOST" "$database"
expect "a working desk" 0 \
    "OK    waiting list: 3 rows" \
    "==> Everything tavrix needs works on this desk for this user."

# A password that is part of everyday words ("through", "from") and of no
# setting: every line reads as written, none masked.
# shellcheck disable=SC2086 # the root arguments are a word list
mariadb $TAVRIX_DB_ROOT --default-character-set=utf8mb4 -e "ALTER USER 'tavrix_check'@'%' IDENTIFIED BY 'ro'"
store ro
secret=""
expect "a working desk whose password is \"ro\"" 0 \
    "OK    connect: $TAVRIX_DB_HOST:3306, database $database, as tavrix_check, through \"MySQL ODBC 5.3 UNICODE Driver\"" \
    "==> Everything tavrix needs works on this desk for this user."
secret="$password"
# shellcheck disable=SC2086
mariadb $TAVRIX_DB_ROOT --default-character-set=utf8mb4 -e "ALTER USER 'tavrix_check'@'%' IDENTIFIED BY '${password//\'/\'\'}'"
store "$password"

# Offline by the program's own rule: only loopback is up.
run_tool() { unshare -n sh -c 'ip link set lo up && exec "$0"' "$work/tavrix-check"; }
expect "only loopback up" 1 \
    "FAIL  network: the system reports no network connection, and tavrix does not poll while offline" \
    "==> Connect this machine to the network: tavrix polls only while the system reports a connection (on Linux: NetworkManager when it runs, else a network interface other than loopback that is up and has an address)."
run_tool() { "$work/tavrix-check"; }

# The sound server stopped: it takes connections and answers nothing.
pulse_pid=$(cat "$TAVRIX_RUN/pulse/runtime/pid")
trap 'kill -CONT "$pulse_pid" 2>/dev/null' EXIT
kill -STOP "$pulse_pid"
expect "sound server stopped" 1 \
    "FAIL  tishi.mp3: 声音系统没有应答" \
    "==> Make sure $work/tishi.mp3 is there and readable, and that this user's session has a working sound output (on Linux: pactl info)."
kill -CONT "$pulse_pid"

rm -f "$work/config.ini"
expect "no config.ini" 1 \
    "FAIL  config.ini: $config_path does not exist, so every setting reads as empty" \
    "==> Put config.ini next to tavrix: $config_path, with [参数] and 时间, 服务器, 数据库, 用户 (see the README, Configuring)."

desk_config 30s "$TAVRIX_DB_HOST" "$database"
expect "时间 not a number" 1 \
    "FAIL  时间: '30s' is not a valid integer value for Integer type" \
    "==> Set 时间 under [参数] in $config_path to whole seconds between polls, e.g. 时间=30."

desk_config 3000000 "$TAVRIX_DB_HOST" "$database"
expect "时间 too large" 1 "FAIL  时间: Integer overflow" \
    "==> Set 时间 under [参数] in $config_path to whole seconds between polls, e.g. 时间=30."

desk_config 30 "" "$database"
expect "no server" 1 \
    "FAIL  connection settings: 没有设置数据库服务器:请在 $config_path 的“服务器”一项填写它的名称或地址" \
    "==> 没有设置数据库服务器:请在 $config_path 的“服务器”一项填写它的名称或地址"

desk_config 30 "$TAVRIX_DB_HOST" "$database"
"$password_tool" --delete >/dev/null
expect "no password stored" 1 \
    "FAIL  password: 没有保存数据库密码。请用 tavrix-password 保存" \
    "==> 没有保存数据库密码。请用 tavrix-password 保存"

# No display, also for the services the bus starts: no unlock prompt can
# appear, as on a desk nobody sits at.
run_tool() {
    env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- \
        bash "$fixtures/keyring/private.sh" locked "$password_tool" "$work/tavrix-check"
}
locked="密钥环已锁定,无法读取数据库密码。请解锁密钥环后重试"
expect "keyring locked" 1 "FAIL  password: $locked" "==> $locked"
run_tool() { "$work/tavrix-check"; }

# A wrong password that is the user's name: the driver's message names the
# user as it is.
store tavrix_check
output=$("$work/tavrix-check" 2>&1)
if grep -q "^FAIL  connect: .*Access denied for user 'tavrix_check'" <<<"$output" &&
    grep -qx "OK    connection settings: server $TAVRIX_DB_HOST, database $database, user tavrix_check" <<<"$output" &&
    ! grep -qF "<password>" <<<"$output"; then
    pass "wrong password equal to the user name: nothing masked"
else
    fail "wrong password equal to the user name:"
    sed 's/^/    /' <<<"$output"
fi

store "wrong-$password"
expect "wrong password" 1 \
    "SKIP  statements: need a connection" \
    "==> The database did not accept the connection. Check 服务器, 数据库 and 用户 in $config_path, store the password again with tavrix-password, and ask the database administrator whether the server takes connections on port 3306 from this desk."
output=$("$work/tavrix-check" 2>&1)
if grep -q "^FAIL  connect: .*Access denied for user 'tavrix_check'" <<<"$output"; then
    pass "wrong password: the driver's own message"
else
    fail "wrong password: the driver's message is missing:"
    sed 's/^/    /' <<<"$output"
fi
store "$password"

desk_config 30 127.0.0.3 "$database" # nothing listens there
expect "server down" 1 \
    "SKIP  statements: need a connection" \
    "==> The database did not accept the connection. Check 服务器, 数据库 and 用户 in $config_path, store the password again with tavrix-password, and ask the database administrator whether the server takes connections on port 3306 from this desk."

desk_config 30 "$TAVRIX_DB_HOST" "${database}_empty"
table_fix="==> The table tavrix in database ${database}_empty lacks what tavrix reads: the database administrator can create it with scripts/dba/create-table.sql, or a view named tavrix over an existing table (README, For the database administrator)."
expect "table missing" 1 "OK    connect: $TAVRIX_DB_HOST:3306, database ${database}_empty, as tavrix_check, through \"MySQL ODBC 5.3 UNICODE Driver\"" "$table_fix"

# No driver under that name: unixODBC reads an empty list of drivers.
desk_config 30 "$TAVRIX_DB_HOST" "$database"
mkdir -p "$work/odbc"
: >"$work/odbc/odbcinst.ini"
run_tool() { ODBCSYSINI="$work/odbc" "$work/tavrix-check"; }
expect "driver name not registered" 1 \
    "SKIP  statements: need a connection" \
    "==> The ODBC driver \"MySQL ODBC 5.3 UNICODE Driver\" is not registered on this machine (odbcinst -q -d lists the registered ones): reinstall the tavrix package, or register MariaDB's Connector/ODBC under that name as the README says."

# The driver registered, its library gone: the advice names the library.
printf '[MySQL ODBC 5.3 UNICODE Driver]\nDriver=%s\n' "$work/odbc/gone/libmaodbc.so" >"$work/odbc/odbcinst.ini"
run_tool() { ODBCSYSINI="$work/odbc" "$work/tavrix-check"; }
expect "driver registered, library missing" 1 \
    "SKIP  statements: need a connection" \
    "==> The ODBC driver \"MySQL ODBC 5.3 UNICODE Driver\" is registered, but its library $work/odbc/gone/libmaodbc.so cannot be loaded (file not found): reinstall the driver's package (odbc-mariadb), or correct the Driver line of \"MySQL ODBC 5.3 UNICODE Driver\" in odbcinst.ini (odbcinst -j shows which file) to name the library."

# No sound server: libpulse finds nothing at the address it is given.
run_tool() { PULSE_SERVER="unix:$work/no-such-socket" "$work/tavrix-check"; }
expect "no audio device" 1 \
    "FAIL  tishi.mp3: 没有可用的音频输出设备" \
    "==> Make sure $work/tishi.mp3 is there and readable, and that this user's session has a working sound output (on Linux: pactl info)."
run_tool() { "$work/tavrix-check"; }

# The steps after a failing one still run where they can: one run names
# every fault at once, and the advice is the first one's.
rm -f "$work/config.ini"
"$password_tool" --delete >/dev/null
output=$("$work/tavrix-check" 2>&1)
if grep -q '^FAIL  config.ini:' <<<"$output" && grep -q '^FAIL  password:' <<<"$output" &&
    grep -qx 'SKIP  connect: needs the connection settings and the password' <<<"$output"; then
    pass "several faults are named in one run"
else
    fail "several faults in one run:"
    sed 's/^/    /' <<<"$output"
fi
store "$password"

tally
