#!/usr/bin/env bash
# End to end on Windows' side: the installed folder of the cross-built program
# (tests/windows/build.sh) run under Wine on the test X server, whose jwm has a
# tray, against the test MariaDB (reached through Wine's odbc32, which hands
# ODBC to the host's unixODBC and MariaDB's driver under the program's driver
# name) and the PulseAudio null sink (Wine's winepulse). The password is stored
# by tavrix-password.exe in Wine's Credential Manager.
#
# What the window shows is read by a test-only Qt plugin loaded into the
# program (probe/), since Wine gives the X server no text of Qt's widgets.
#
# Usage: e2e.sh <repo root> <fixtures dir> <out dir>
# Exits 77 (skipped) with the reason when no Windows SDK is found.
set -uo pipefail
root="$1" fixtures="$2" out="$3"

# shellcheck source=../e2e/checks.sh
source "$root/tests/e2e/checks.sh"
windows_build "$root" "$out"

: "${PULSE_SERVER:?}"
wine_run_begin windows-e2e

# --- the database: requests waiting and accepted, readable by the SELECT-only user
desk_database "tavrix_wine_$$"

# --- the program as installed, in C:\tavrix, with the probe beside it
app=$(unix_path 'C:\tavrix')
cp -r "$out/deploy/bin" "$app"
mkdir -p "$app/generic"
cp "$out/probe/tavrixprobe.dll" "$app/generic/"
write_config "$app/config.ini" 2 "$TAVRIX_DB_HOST" "$database"
probe="$app/probe.txt"

printf '%s\r\n' "$reader_password" | (cd "$app" && "$wine" tavrix-password.exe set) >"$work/password.log" 2>&1
status=$?
check "tavrix-password.exe stores the password in the Credential Manager (status $status)" test "$status" -eq 0

# --- tavrix-password.exe on a Chinese desk (code page 936): what a .cmd saved
# there pipes in (GBK) is stored as typed, UTF-8 stays accepted, and input that
# is no text, or empty, is refused with the stored password kept. The program
# below logs in with what the last of these stored.
mkdir -p "$work/locale"
localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" 2>/dev/null
# password_936 <input file> [argument]: sets said (as UTF-8) and said_status.
password_936() {
    said=$(cd "$app" && LOCPATH="$work/locale" LC_ALL=zh_CN.UTF-8 "$wine" tavrix-password.exe set ${2:+"$2"} \
        <"$1" 2>&1 | iconv -f GBK -t UTF-8 | tr -d '\r'
    exit "${PIPESTATUS[0]}")
    said_status=$?
}
not_text='tavrix-password: 输入的密码无法识别为文字(既不是 UTF-8,也不是本机控制台的编码);什么也没有保存'
empty='tavrix-password: 密码是空的;什么也没有保存。数据库用户确实没有密码时,请用 tavrix-password set --allow-empty'
blank='tavrix-password: 密码以空白字符(空格)开头或结尾,数据库驱动会丢掉它,用它永远无法登录;什么也没有保存'
printf '%s\r\n' "$reader_password" >"$work/utf8.txt"
printf '%s\r\n' "$reader_password" | iconv -f UTF-8 -t GBK >"$work/gbk.txt"
printf 'p;w=1{x \xc3\r\n' >"$work/cut.txt" # GBK cut inside a character
printf 'p;w=\xff\xfe\r\n' >"$work/invalid.txt"
printf '\r\n' >"$work/empty.txt"
printf '\r\n\r\n' >"$work/twice.txt"
printf '%s \r\n' "$reader_password" >"$work/space.txt"
while IFS='|' read -r file argument want_status want_said what; do
    password_936 "$work/$file" "$argument"
    check "tavrix-password.exe under code page 936, $what: status $want_status (status $said_status: $said)" \
        test "$said_status" = "$want_status" -a "$said" = "$want_said"
done <<TABLE
utf8.txt||0|数据库密码已保存|UTF-8
invalid.txt||1|$not_text|bytes in neither UTF-8 nor GBK
cut.txt||1|$not_text|GBK cut inside a character
empty.txt||1|$empty|an empty line
twice.txt||1|$empty|Enter twice
space.txt||1|$blank|a trailing space
gbk.txt||0|数据库密码已保存|GBK
TABLE

# tavrix-check.exe as a desk runs it, redirected (so UTF-8): every step in
# Chinese; then a database the reader may not read, with the driver's own
# text on its step and the Chinese advice last.
(cd "$app" && "$wine" tavrix-check.exe) >"$work/check.log" 2>&1
status=$?
check "tavrix-check.exe passes every step, in Chinese (status $status)" \
    grep -qxF "==> 这台电脑上 tavrix 需要的一切,对当前用户都正常。" "$work/check.log" ||
    sed 's/^/    /' "$work/check.log"
check "tavrix-check.exe: the waiting list's step" grep -qxF "[正常] 等待列表查询:3 行" "$work/check.log"
write_config "$app/config.ini" 2 "$TAVRIX_DB_HOST" "${database}_none"
(cd "$app" && "$wine" tavrix-check.exe) >"$work/check-none.log" 2>&1
status=$?
check "tavrix-check.exe names an unknown database, exit 1 (status $status)" test "$status" -eq 1
check "tavrix-check.exe keeps the driver's text" \
    grep -q "^\[失败\] 连接数据库:.*Access denied for user 'tavrix_ro'.* to database '${database}_none'" "$work/check-none.log" ||
    sed 's/^/    /' "$work/check-none.log"
check "tavrix-check.exe says what to do in Chinese" \
    grep -qxF "==> 数据库不存在,或这个用户无权读取它。请确认 config.ini 中的“数据库”和“用户”无误;如果无误,请数据库管理员创建这个数据库或给这个用户读取它的权限。" "$work/check-none.log"
check "tavrix-check.exe makes no Linux remark on Windows" bash -c "! grep -q 'Linux' '$work/check-none.log' '$work/check.log'"
write_config "$app/config.ini" 2 "$TAVRIX_DB_HOST" "$database"

# start_program <log>: tavrix.exe from its folder, the probe loaded. (Wine
# hands QT_* variables to Windows programs only when given as WINEQT_*.)
start_program() {
    (cd "$app" && WINEQT_QPA_GENERIC_PLUGINS="tavrixprobe:probe.txt" exec "$wine" tavrix.exe) >"$1" 2>&1 &
    app_pid=$!
}

tray_icon() { wine_tray_icon; }
tray_menu_wait() { wine_tray_menu_wait; }
shots=$out
# probe_has <fixed text>: the window, as the probe last wrote it, holds the line.
probe_has() { grep -qxF -- "$1" "$probe" 2>/dev/null; }
probe_lines() { grep -c -- "^$1 " "$probe" 2>/dev/null; }
probe_rows_are() { [ "$(probe_lines "$1")" = "$2" ]; }
# A stream of the program's on the null sink (winepulse names it after the program).
sink_inputs() { pactl list sink-inputs 2>/dev/null; }
has_stream() { sink_inputs | grep -q 'application.name = "tavrix"$'; }
config_time_is() { grep -q "^时间=$1"$'\r'"\?$" "$app/config.ini"; }

start_program "$work/tavrix.log"
check "the window \"QuorvelV15.0\" comes up" until_ok 60 has_main_window
window=$(main_window)
check "the window is maximised" until_ok 10 is_maximised "$window"
check "start-up reached the database through Wine's ODBC" until_ok 20 runs_above 0
check "the headline shows the counts" until_ok 20 probe_has "headline 3人等待中,2人服务中"
check "the waiting list holds the three waiting requests" until_ok 10 probe_rows_are dbgrd2 3
check "the accepted list holds the two accepted requests" probe_rows_are dbgrd1 2
# The rows with their Chinese text as the program shows them (GBK from the
# server, through the Windows driver manager).
for text in '财务处	张三	13800000001	报修中' '教务处	李四	13800000002	报修中' '图书馆	王五	13800000003	报修中'; do
    check "a waiting row shows \"${text//	/ }\"" grep -qF -- "$text" "$probe"
done
check "a waiting row shows \"O'Brien 的电脑无法开机\"" grep -qF -- "O'Brien 的电脑无法开机" "$probe"
for text in '后勤处	赵六	13800000004	已接单' '保卫处	钱七	13800000005	已接单'; do
    check "an accepted row shows \"${text//	/ }\"" grep -qF -- "$text" "$probe"
done
check "an accepted row shows its engineer and fault (小刘, 空调不制冷)" \
    grep -qE -- '^dbgrd1 [0-9]+ 后勤处.*小刘.*空调不制冷' "$probe"
probe_lacks() { [ -s "$probe" ] && ! grep -qF -- "$1" "$probe"; }
for text in 孙八 周九 吴十; do
    check "a request in another state ($text) is not shown" probe_lacks "$text"
done

# --- fault texts full of characters in U+xxD8..U+xxDB (付 仙 盘), for which
# MariaDB's driver reports UTF-16 lengths short, are shown whole; so is text
# that fills its column's declared length exactly (单位 100, 姓名 50, 电话 30, 内容 500)
repeat() { python3 -c 'import sys; print((sys.argv[1] * int(sys.argv[2]))[:int(sys.argv[2])])' "$@"; }
full_unit=$(repeat 盘 100) full_name=$(repeat 付仙 50) full_tel=$(repeat 仙 30)
full_text=$(repeat 盘点付款仙林键 500)
fault_rows="('付款处', '仙林', '13800000011', '报修中', '2026-12-02 08:00:00', NULL, NULL, '键盘坏了'),
('盘点组', '付仙', '13800000012', '报修中', '2026-12-02 08:01:00', NULL, NULL, '盘点系统报错仙林校区'),
('$full_unit', '$full_name', '$full_tel', '已接单', '2026-12-02 08:02:00', '2026-12-02 08:03:00', '$full_name', '$full_text')"
# shellcheck disable=SC2086 # the root arguments are a word list
mariadb $TAVRIX_DB_ROOT --default-character-set=utf8mb4 "$database" -e "INSERT INTO tavrix
    (danwei, name, tel, static, addtime, jiedantime, fuwuren, conten) VALUES $fault_rows"
# probe_cell <text> [n]: at least n cells (1) of the lists hold exactly the text.
probe_cell() {
    awk -F'\t' -v text="$1" -v n="${2:-1}" '{ sub(/^dbgrd[12] [0-9]+ /, "", $1); for (i = 1; i <= NF; i++) found += $i == text }
        END { exit found < n }' "$probe" 2>/dev/null
}
check "the waiting list takes in the two new requests" until_ok 20 probe_rows_are dbgrd2 5
check "the accepted list takes in the new one" until_ok 10 probe_rows_are dbgrd1 3
for text in 付款处 仙林 盘点组 付仙 键盘坏了 盘点系统报错仙林校区; do
    check "a waiting row shows \"$text\" whole" probe_cell "$text"
done
check "an accepted row shows 单位 whole at its declared 100 characters (盘 ×100)" probe_cell "$full_unit"
check "an accepted row shows 姓名 and 服务人 whole at their declared 50 characters" probe_cell "$full_name" 2
check "an accepted row shows 电话 whole at its declared 30 characters (仙 ×30)" probe_cell "$full_tel"
check "an accepted row shows 内容 whole at its declared 500 characters" probe_cell "$full_text"
check "the alert plays on the PulseAudio null sink while requests wait" until_ok 20 has_stream
sink_inputs | grep -E 'application.name|media.name' | sed 's/^/    stream: /'
has_tray_icon() { tray_icon >/dev/null; }
check "the tray icon is docked in jwm's tray" until_ok 20 has_tray_icon
import -window root "$out/windows-e2e.png" 2>/dev/null && echo "screenshot: $out/windows-e2e.png"

# --- closing hides the window; polling goes on; the tray icon brings it back
wmctrl -i -c "$window"
check "closing hides the window" until_ok 10 is_unmapped "$window"
check "closing leaves the program running" alive
runs=$(waiting_count_runs)
check "the hidden program keeps polling" until_ok 15 runs_above "$runs"
click_tray 1
check "a click on the tray icon shows the window" until_ok 10 is_viewable "$window"
check "the restored window is maximised" until_ok 10 is_maximised "$window"

# --- 退出 in the tray menu ends the program with status 0
wine_exit_from_tray "退出 in the tray menu ends the program"

# --- 系统 → 设置 saves 时间 and ends the program
start_program "$work/tavrix-settings.log"
check "the program starts again" until_ok 60 has_main_window
window=$(main_window)
until_ok 10 is_maximised "$window"
xdotool mousemove --window "$window" 20 10 click 1 # 系统
sleep 0.5
xdotool key Down Return # 设置
check "系统 → 设置 opens the settings dialog" until_ok 10 has_dialog 系统设置
settings=$(dialog 系统设置)
xdotool mousemove --window "$settings" 464 74 click --repeat 3 1 # the 时间 field
xdotool key ctrl+a type 7
xdotool mousemove --window "$settings" 621 292 click 1 # 保存

until_ok 10 has_dialog 提示信息
shown=$?
check "保存 says the settings are saved" test "$shown" -eq 0
if [ "$shown" -ne 0 ]; then
    import -window root "$out/windows-e2e-settings.png" 2>/dev/null
    echo "    what the screen showed instead: $out/windows-e2e-settings.png"
fi
xdotool key Return
check "after the message the program ends" until_ok 10 ended
if [ -z "$(alive && echo running)" ]; then
    wait "$app_pid"
    check "it ends with status 0" test "$?" -eq 0
    app_pid=""
fi
check "config.ini holds 时间=7" config_time_is 7
check "config.ini keeps the other settings" grep -qF "数据库=$database" "$app/config.ini"
echo "windows e2e: $((SECONDS - started)) s after the build"
