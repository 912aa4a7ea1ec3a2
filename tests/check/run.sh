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
mariadb_reader_database "$database" tavrix_check "$password" "$fixtures/db/requests.sql" &&
    mariadb_reader_database "${database}_old" tavrix_check "$password" "$fixtures/db/no-jiedantime.sql" || {
    echo "FAIL: cannot create the databases"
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

# expect_detail <case> <pattern>: the output holds a line that matches pattern
# (the exact technical detail beside the Chinese advice).
expect_detail() {
    local output
    output=$(run_tool 2>&1)
    if grep -q -- "$2" <<<"$output"; then
        pass "$1"
    else
        fail "$1: no line matches $2. Output:"
        sed 's/^/    /' <<<"$output"
    fi
}

config_path="$work/config.ini"
sound_fix="==> 请确认 $work/tishi.mp3 存在且可以读取(可重新安装 tavrix 找回),并确认当前用户有可用的声音输出。(Linux 上:pactl info 应能回答。)"
interval_fix="==> 请把 $config_path 中 [参数] 一节的“时间”设为两次刷新之间的整秒数,例如 时间=30。"
store "$password"

desk_config 30 "$TAVRIX_DB_HOST" "$database"
expect "a working desk" 0 \
    "[正常] 等待列表查询:3 行" \
    "==> 这台电脑上 tavrix 需要的一切,对当前用户都正常。"

# A password that is part of everyday words ("through", "from") and of no
# setting: every line reads as written, none masked.
# shellcheck disable=SC2086 # the root arguments are a word list
mariadb $TAVRIX_DB_ROOT --default-character-set=utf8mb4 -e "ALTER USER 'tavrix_check'@'%' IDENTIFIED BY 'ro'"
store ro
secret=""
expect "a working desk whose password is \"ro\"" 0 \
    "[正常] 连接数据库:$TAVRIX_DB_HOST:3306,数据库 $database,用户 tavrix_check,驱动“MySQL ODBC 5.3 UNICODE Driver”" \
    "==> 这台电脑上 tavrix 需要的一切,对当前用户都正常。"
secret="$password"
# shellcheck disable=SC2086
mariadb $TAVRIX_DB_ROOT --default-character-set=utf8mb4 -e "ALTER USER 'tavrix_check'@'%' IDENTIFIED BY '${password//\'/\'\'}'"
store "$password"

# Offline by the program's own rule: only loopback is up.
run_tool() { unshare -n sh -c 'ip link set lo up && exec "$0"' "$work/tavrix-check"; }
expect "only loopback up" 1 \
    "[失败] 网络:系统报告没有网络连接;没有网络时 tavrix 不刷新" \
    "==> 请把这台电脑连上网络:只有系统报告已连网时,tavrix 才会刷新。(Linux 上:NetworkManager 运行时以它为准,否则要有一个已启用并有地址的网络接口,回环接口不算。)"
run_tool() { "$work/tavrix-check"; }

# The sound server stopped: it takes connections and answers nothing.
pulse_pid=$(cat "$TAVRIX_RUN/pulse/runtime/pid")
trap 'kill -CONT "$pulse_pid" 2>/dev/null' EXIT
kill -STOP "$pulse_pid"
expect "sound server stopped" 1 \
    "[失败] tishi.mp3:声音系统没有应答" \
    "$sound_fix"
kill -CONT "$pulse_pid"

rm -f "$work/config.ini"
expect "no config.ini" 1 \
    "[失败] config.ini:$config_path 不存在,所以每一项设置都读作空" \
    "==> 请把 config.ini 放在 tavrix 旁边:$config_path,其中要有 [参数] 一节和“时间”“服务器”“数据库”“用户”四项(见 README 的“Configuring”一节)。"

desk_config 30s "$TAVRIX_DB_HOST" "$database"
expect "时间 not a number" 1 \
    "[失败] 时间:'30s' is not a valid integer value for Integer type" \
    "$interval_fix"

desk_config 3000000 "$TAVRIX_DB_HOST" "$database"
expect "时间 too large" 1 "[失败] 时间:Integer overflow" "$interval_fix"

desk_config 30 "" "$database"
expect "no server" 1 \
    "[失败] 连接设置:没有设置数据库服务器:请在 $config_path 的“服务器”一项填写它的名称或地址" \
    "==> 没有设置数据库服务器:请在 $config_path 的“服务器”一项填写它的名称或地址"

desk_config 30 "$TAVRIX_DB_HOST" "$database"
"$password_tool" --delete >/dev/null
expect "no password stored" 1 \
    "[失败] 数据库密码:没有保存数据库密码。请用 tavrix-password 保存" \
    "==> 没有保存数据库密码。请用 tavrix-password 保存"

# No display, also for the services the bus starts: no unlock prompt can
# appear, as on a desk nobody sits at.
run_tool() {
    env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- \
        bash "$fixtures/keyring/private.sh" locked "$password_tool" "$work/tavrix-check"
}
locked="密钥环已锁定,无法读取数据库密码。请解锁密钥环后重试"
expect "keyring locked" 1 "[失败] 数据库密码:$locked" "==> $locked"
run_tool() { "$work/tavrix-check"; }

# A wrong password that is the user's name: the driver's message names the
# user as it is.
store tavrix_check
output=$("$work/tavrix-check" 2>&1)
if grep -q "^\[失败\] 连接数据库:.*Access denied for user 'tavrix_check'" <<<"$output" &&
    grep -qx "\[正常\] 连接设置:服务器 $TAVRIX_DB_HOST,数据库 $database,用户 tavrix_check" <<<"$output" &&
    ! grep -qF "<password>" <<<"$output"; then
    pass "wrong password equal to the user name: nothing masked"
else
    fail "wrong password equal to the user name:"
    sed 's/^/    /' <<<"$output"
fi

store "wrong-$password"
expect "wrong password" 1 \
    "[跳过] 查询语句:需要先连接数据库" \
    "==> 数据库服务器拒绝了用户名或密码。请确认 config.ini 中的“用户”无误,再用 tavrix-password 重新保存数据库密码。"
output=$("$work/tavrix-check" 2>&1)
if grep -q "^\[失败\] 连接数据库:.*Access denied for user 'tavrix_check'.*(using password: YES)" <<<"$output"; then
    pass "wrong password: the driver's own message"
else
    fail "wrong password: the driver's message is missing:"
    sed 's/^/    /' <<<"$output"
fi
store "$password"

desk_config 30 127.0.0.3 "$database" # nothing listens there
expect "server down" 1 \
    "[跳过] 查询语句:需要先连接数据库" \
    "==> 无法连接到数据库服务器。请检查本机的网络连接,以及 config.ini 中“服务器”的名称或地址;如果都没有问题,请告诉数据库管理员:服务器可能没有运行,或不接受本机的连接。"
expect_detail "server down: the driver's own message" "^\[失败\] 连接数据库:.*Can't connect to .*127\.0\.0\.3"

# A database that is not there, or one this user may not read: the server
# gives the same answer to both.
database_fix="==> 数据库不存在,或这个用户无权读取它。请确认 config.ini 中的“数据库”和“用户”无误;如果无误,请数据库管理员创建这个数据库或给这个用户读取它的权限。"
desk_config 30 "$TAVRIX_DB_HOST" "${database}_none"
expect "database unknown" 1 "[跳过] 查询语句:需要先连接数据库" "$database_fix"
expect_detail "database unknown: the driver's own message" "^\[失败\] 连接数据库:.*Access denied for user 'tavrix_check'.* to database '${database}_none'"

# Every connection the user may have is taken (one, held by a client here).
desk_config 30 "$TAVRIX_DB_HOST" "$database"
# shellcheck disable=SC2086
mariadb $TAVRIX_DB_ROOT -e "ALTER USER 'tavrix_check'@'%' WITH MAX_USER_CONNECTIONS 1"
mariadb -h "$TAVRIX_DB_HOST" -u tavrix_check "-p$password" -e "SELECT SLEEP(60)" &
holder=$!
for _ in $(seq 50); do
    # shellcheck disable=SC2086
    [ "$(mariadb $TAVRIX_DB_ROOT -N -e "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'tavrix_check'")" = 1 ] && break
    sleep 0.1
done
expect "too many connections" 1 "[跳过] 查询语句:需要先连接数据库" \
    "==> 数据库服务器的连接数已满。tavrix 会在下次轮询时自动重试;如果一直这样,请告诉数据库管理员。"
expect_detail "too many connections: the driver's own message" "^\[失败\] 连接数据库:.*max_user_connections"
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
# shellcheck disable=SC2086
mariadb $TAVRIX_DB_ROOT -e "ALTER USER 'tavrix_check'@'%' WITH MAX_USER_CONNECTIONS 0"

desk_config 30 "$TAVRIX_DB_HOST" "${database}_empty"
table_fix="==> 数据库 ${database}_empty 中的表 tavrix 缺少 tavrix 要读的内容。请告诉数据库管理员:可以用 scripts/dba/create-table.sql 创建这张表,或建一个名为 tavrix 的视图指向已有的表(见 README 的“For the database administrator”一节)。"
expect "table missing" 1 "[正常] 连接数据库:$TAVRIX_DB_HOST:3306,数据库 ${database}_empty,用户 tavrix_check,驱动“MySQL ODBC 5.3 UNICODE Driver”" "$table_fix"
expect_detail "table missing: the driver's own message" "^\[失败\] 等待数量查询:.*Table '${database}_empty.tavrix' doesn't exist"

# The table of an older layout, without jiedantime: the count and the waiting
# list work, the accepted list fails on the column.
desk_config 30 "$TAVRIX_DB_HOST" "${database}_old"
expect "column missing" 1 "[正常] 等待列表查询:1 行" \
    "==> 数据库 ${database}_old 中的表 tavrix 缺少 tavrix 要读的内容。请告诉数据库管理员:可以用 scripts/dba/create-table.sql 创建这张表,或建一个名为 tavrix 的视图指向已有的表(见 README 的“For the database administrator”一节)。"
expect_detail "column missing: the driver's own message" "^\[失败\] 已接单列表查询:.*Unknown column 'jiedantime'"

# No driver under that name: unixODBC reads an empty list of drivers.
desk_config 30 "$TAVRIX_DB_HOST" "$database"
mkdir -p "$work/odbc"
: >"$work/odbc/odbcinst.ini"
run_tool() { ODBCSYSINI="$work/odbc" "$work/tavrix-check"; }
expect "driver name not registered" 1 \
    "[跳过] 查询语句:需要先连接数据库" \
    "==> 本机没有注册 ODBC 驱动“MySQL ODBC 5.3 UNICODE Driver”(odbcinst -q -d 列出已注册的驱动)。请管理员重新安装 tavrix 软件包,或按 README 把 MariaDB 的 Connector/ODBC 注册为这个名称。"
expect_detail "driver name not registered: the driver manager's own message" \
    "^\[失败\] 连接数据库:.*Can't open lib 'MySQL ODBC 5.3 UNICODE Driver'"

# The driver registered, its library gone: the advice names the library.
printf '[MySQL ODBC 5.3 UNICODE Driver]\nDriver=%s\n' "$work/odbc/gone/libmaodbc.so" >"$work/odbc/odbcinst.ini"
run_tool() { ODBCSYSINI="$work/odbc" "$work/tavrix-check"; }
expect "driver registered, library missing" 1 \
    "[跳过] 查询语句:需要先连接数据库" \
    "==> ODBC 驱动“MySQL ODBC 5.3 UNICODE Driver”已注册,但它的库文件无法加载。请管理员重新安装驱动的软件包(odbc-mariadb),或改正 odbcinst.ini 中“MySQL ODBC 5.3 UNICODE Driver”的 Driver 一行(odbcinst -j 显示是哪个文件),让它指向驱动的库文件。"
expect_detail "driver registered, library missing: the library's name" \
    "^\[失败\] 连接数据库:.*Can't open lib '$work/odbc/gone/libmaodbc.so'"

# No sound server: libpulse finds nothing at the address it is given.
run_tool() { PULSE_SERVER="unix:$work/no-such-socket" "$work/tavrix-check"; }
expect "no audio device" 1 \
    "[失败] tishi.mp3:没有可用的音频输出设备" \
    "$sound_fix"
run_tool() { "$work/tavrix-check"; }

# A tishi.mp3 that is no sound: the decoder's own words, and the steps after it still run.
printf 'no sound in here\n' >"$work/tishi.mp3"
expect "tishi.mp3 unplayable" 1 "[正常] 等待列表查询:3 行" "$sound_fix"
expect_detail "tishi.mp3 unplayable: the decoder's own words" "^\[失败\] tishi.mp3:提示音文件 $work/tishi.mp3 无法播放:."
cp "$resources/tishi.mp3" "$work/tishi.mp3"

# The steps after a failing one still run where they can: one run names
# every fault at once, and the advice is the first one's.
rm -f "$work/config.ini"
"$password_tool" --delete >/dev/null
output=$("$work/tavrix-check" 2>&1)
if grep -q '^\[失败\] config.ini:' <<<"$output" && grep -q '^\[失败\] 数据库密码:' <<<"$output" &&
    grep -qx '\[跳过\] 连接数据库:需要连接设置和数据库密码' <<<"$output"; then
    pass "several faults are named in one run"
else
    fail "several faults in one run:"
    sed 's/^/    /' <<<"$output"
fi
store "$password"

tally
