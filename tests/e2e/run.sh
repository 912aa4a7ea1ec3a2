#!/usr/bin/env bash
# End to end on the test X server: the built tavrix against a real MariaDB
# database, driven with xdotool/wmctrl as a user would drive it. Needs the
# services of scripts/test.sh (MariaDB, keyring, Xvfb with jwm and its tray).
#
# Usage: run.sh <tavrix> <tavrix-password> <resources dir> <fixtures dir>
set -uo pipefail

tavrix="$1" password_tool="$2" resources="$3" fixtures="$4"
: "${TAVRIX_RUN:?run through scripts/test.sh}" "${TAVRIX_DB_ROOT:?}" "${TAVRIX_DB_HOST:?}" "${DISPLAY:?}"
shot="${TAVRIX_BUILD:-$PWD}/e2e-screenshot.png"
general_log="$TAVRIX_RUN/mariadb/general.log"

# shellcheck source=checks.sh
source "$(dirname "$0")/checks.sh"

work=$(mktemp -d "$TAVRIX_RUN/e2e.XXXXXX")
app_pid=""
# On exit: the script fails when a check failed, none ran, or it broke off.
# (An exit trap must give its status to exit explicitly: otherwise, and with a
# bare exit, the status stays that of the command before the trap.)
finish() {
    local status=$?
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    report_and_exit "$status"
}

# --- the database: requests waiting and accepted, readable by the SELECT-only user
desk_database "tavrix_e2e_$$"
printf '%s\n' "$reader_password" | "$password_tool" set >/dev/null || {
    echo "FAIL: tavrix-password could not store the password"
    exit 1
}
# On a terminal, Enter alone at the prompt stores nothing: the program below
# still logs in with the password stored above.
said=$(python3 "$(dirname "$0")/../windows/terminal.py" "数据库密码:" "" "$password_tool" set 2>&1)
said_status=$?
empty_refused() { [ "$said_status" = 1 ] && grep -qF "密码是空的;什么也没有保存" <<<"$said"; }
check "Enter alone at tavrix-password's prompt stores nothing (status $said_status)" empty_refused

# --- the program in a directory of its own, as it is installed
deploy_program "$work" "$tavrix" "$resources" "$database"
(cd "$work" && exec ./tavrix) >"$work/tavrix.log" 2>&1 &
app_pid=$!
trap finish EXIT

# --- start-up: shown maximised, filled, with the headline
until_ok 30 has_main_window
window=$(main_window)
check "the window comes up" test -n "$window"
[ -n "$window" ] || exit 1 # every later step looks at that window
check "the window is maximised" until_ok 10 is_maximised "$window"
check "the tray icon is docked" until_ok 10 tray_icon
check "start-up refreshed the lists" until_ok 10 runs_above 0
check "no report is found while none is open" no_start_report
sleep 0.5 # a few headline steps after the refresh
import -window root "$shot" && check "screenshot saved to $shot" test -s "$shot"

# --- closing hides the window; polling goes on
wmctrl -i -c "$window"
check "closing hides the window" until_ok 10 is_unmapped "$window"
check "closing leaves the program running" alive
runs=$(waiting_count_runs)
check "the hidden program keeps polling" until_ok 15 runs_above "$runs"

# --- a left click on the tray icon brings it back, maximised and refreshed
runs=$(waiting_count_runs)
click_tray 1
check "a tray click shows the window" until_ok 10 is_viewable "$window"
check "the restored window is maximised" until_ok 10 is_maximised "$window"
check "restoring refreshed the lists" until_ok 5 runs_above "$runs"

# --- one program per desk: a second start shows the running one's window and ends
wmctrl -i -c "$window"
check "closing hides the window again" until_ok 10 is_unmapped "$window"
# second_start <log>: starts the program once more and waits up to 5 s for it
# to end; sets second_status and second_seconds.
second_start() {
    local started=$EPOCHREALTIME pid
    (cd "$work" && exec ./tavrix) >"$1" 2>&1 &
    pid=$!
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid"
        second_status=running
    else
        wait "$pid"
        second_status=$?
    fi
    second_seconds=$(awk -v from="$started" -v to="$EPOCHREALTIME" 'BEGIN { print to - from }')
}
second_start "$work/second.log"
check "a second start ends by itself, with status 0 (status $second_status)" test "$second_status" = 0
check "a second start ends within a second (${second_seconds} s)" awk -v s="$second_seconds" 'BEGIN { exit !(s < 1) }'
check "the second start brought the first's window back" until_ok 10 is_viewable "$window"
check "the brought-back window is maximised" until_ok 10 is_maximised "$window"
main_windows() { xdotool search --onlyvisible --name '^QuorvelV15\.0$' 2>/dev/null | wc -l; }
check "one main window on the screen" test "$(main_windows)" -eq 1

# --- a first program that answers nothing (stopped, as one stuck in a wait
# would be): each later start says so in a box within seconds and ends, ten
# in a row (more than its queue of requests holds); resumed, it shows its window
box_of() { xdotool search --all --onlyvisible --pid "$1" --name '^tavrix$' 2>/dev/null | head -1; }
has_box_of() { [ -n "$(box_of "$1")" ]; }
gone() { ! kill -0 "$1" 2>/dev/null; }
wmctrl -i -c "$window"
check "closing hides the window once more" until_ok 10 is_unmapped "$window"
kill -STOP "$app_pid"
told=0 slowest=0
for i in $(seq 1 10); do
    started=$EPOCHREALTIME
    (cd "$work" && exec ./tavrix) >"$work/stopped-$i.log" 2>&1 &
    start=$!
    if until_ok 5 has_box_of "$start"; then
        slowest=$(awk -v s="$slowest" -v from="$started" -v to="$EPOCHREALTIME" \
            'BEGIN { t = to - from; printf "%.1f", (t > s ? t : s) }')
        wmctrl -i -c "$(box_of "$start")"
        until_ok 5 gone "$start"
    fi
    if gone "$start"; then
        wait "$start"
        [ $? = 1 ] && told=$((told + 1))
    else
        kill -9 "$start"
        wait "$start"
    fi
done
check "against a stopped program, 10 of 10 starts showed a box within 5 s and ended ($told; slowest box $slowest s)" \
    test "$told" = 10
kill -CONT "$app_pid"
check "resumed, the first program shows its window for the starts that waited" until_ok 10 is_viewable "$window"
check "the first program runs on" alive

# --- both dialogs open from the menus and close again, writing nothing
cp "$work/config.ini" "$work/config.before"
xdotool mousemove --window "$window" 20 10 click 1 # 系统
sleep 0.3
xdotool key Down Return # 设置
check "系统 → 设置 opens the settings dialog" until_ok 10 has_dialog 系统设置
xdotool mousemove --window "$(dialog 系统设置)" 717 292 click 1 # 关闭
check "关闭 closes the settings dialog" until_ok 10 no_dialog 系统设置
check "closing the settings dialog wrote nothing" cmp -s "$work/config.before" "$work/config.ini"
xdotool mousemove --window "$window" 20 10 click 1
sleep 0.3
xdotool key Down Down Return # 关于
check "系统 → 关于 opens the about dialog" until_ok 10 has_dialog 关于系统
wmctrl -i -c "$(dialog 关于系统)"
check "the caption's close button closes the about dialog" until_ok 10 no_dialog 关于系统
check "the program runs on after the dialogs" alive

# --- "退出" in the tray menu ends the program, also over an open dialog
windows_before=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l)
xdotool mousemove --window "$window" 20 10 click 1 # 系统
sleep 0.3
xdotool key Down Down Return # 设置, 关于
check "关于 opens a dialog" until_ok 10 windows_above "$windows_before"
exit_from_tray "退出 in the tray menu ends the program"

# --- a box open over the window stays in front when a second start or a tray
# click brings the window back: an error report from a tick, then the 提示信息
# that 保存 in the settings dialog shows (the settings dialog between the two)
(cd "$work" && exec ./tavrix) >"$work/tavrix-boxes.log" 2>&1 &
app_pid=$!
until_ok 30 has_main_window
window=$(main_window)
check "a new start comes up for the boxes" test -n "$window"
# The root window's children (the window manager's frames) from the top down,
# as xwininfo lists them, in decimal.
frames_top_down() {
    local id
    for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
        echo "$((id))"
    done
}
# frame_of <window>: the root window's child that holds it.
frame_of() {
    local id=$1 tree
    while tree=$(xwininfo -tree -id "$id" 2>/dev/null) && ! grep -q 'Parent window id: .*(the root window)' <<<"$tree"; do
        id=$(awk '/Parent window id:/ { print $4 }' <<<"$tree")
        [ -n "$id" ] || return 1
    done
    echo "$((id))"
}
# in_front <box> <window...>: the box is the active window and lies above each window.
in_front() {
    local order box=$1 at other
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$box" ] || return 1
    order=$(frames_top_down)
    at=$(grep -nx -- "$(frame_of "$box")" <<<"$order" | cut -d: -f1)
    [ -n "$at" ] || return 1
    shift
    for other in "$@"; do
        [ "$at" -lt "$(grep -nx -- "$(frame_of "$other")" <<<"$order" | cut -d: -f1)" ] || return 1
    done
}
# box_stays_in_front <name> <box> <window...>: after a second start and after a tray click.
box_stays_in_front() {
    local name=$1
    shift
    second_start "$work/second-$name.log"
    check "over the $name, a second start ends by itself (status $second_status)" test "$second_status" = 0
    check "a second start leaves the $name in front of the window" until_ok 5 in_front "$@"
    click_tray 1
    sleep 0.5
    check "a tray click leaves the $name in front of the window" until_ok 5 in_front "$@"
}
cp "$work/config.ini" "$work/config.good"
printf '[参数]\r\n时间=1\r\n服务器=127.0.0.3\r\n数据库=%s\r\n用户=tavrix_ro\r\n' "$database" >"$work/config.ini"
check "a tick that cannot connect shows its error report" until_ok 30 has_start_report
cp "$work/config.good" "$work/config.ini"
report=$(start_report)
box_stays_in_front "error report" "$report" "$window"
xdotool key Return # the report is the active window
check "Return closes the error report" until_ok 10 no_start_report
xdotool mousemove --window "$window" 20 10 click 1 # 系统
sleep 0.3
xdotool key Down Return # 设置
check "系统 → 设置 opens the settings dialog over the boxes' window" until_ok 10 has_dialog 系统设置
settings=$(dialog 系统设置)
xdotool mousemove --window "$settings" 464 74 click --repeat 3 1 # the 时间 field
xdotool key ctrl+a type 15
xdotool mousemove --window "$settings" 621 292 click 1 # 保存
check "保存 shows 提示信息" until_ok 10 has_dialog 提示信息
box_stays_in_front "提示信息 box" "$(dialog 提示信息)" "$settings" "$window"
xdotool key Return # 提示信息 is the active window
if check "after 提示信息 the program ends" until_ok 10 ended; then
    wait "$app_pid"
    app_pid=""
fi
check "config.ini holds 时间=15" grep -q "^时间=15"$'\r'"\?$" "$work/config.ini"
cp "$work/config.good" "$work/config.ini"

# --- "退出" from the tray while the start-up report is still open ends the
# program: the report runs before the message loop, and leaving it must not
# start the loop all the same.
write_config "$work/config.ini" 1 127.0.0.3 "$database" # nothing listens there
(cd "$work" && exec ./tavrix) >"$work/tavrix-report.log" 2>&1 &
app_pid=$!
check "a failed connect at start-up is reported" until_ok 30 has_start_report
write_config "$work/config.ini" 1 "$TAVRIX_DB_HOST" "$database"
check "a later tick behind the report shows the tray icon" until_ok 20 tray_icon
exit_from_tray "退出 during the start-up report ends the program"

# --- after 退出 a start works again, and a program killed outright leaves
# nothing behind that keeps the next start from running
write_config "$work/config.ini" 2 "$TAVRIX_DB_HOST" "$database"
(cd "$work" && exec ./tavrix) >"$work/tavrix-again.log" 2>&1 &
app_pid=$!
check "after 退出 a new start comes up" until_ok 30 windows_above 0
kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null
(cd "$work" && exec ./tavrix) >"$work/tavrix-after-kill.log" 2>&1 &
app_pid=$!
check "after a killed program a new start comes up" until_ok 30 windows_above 0
check "its tray icon is docked" until_ok 10 tray_icon
exit_from_tray "退出 ends the program started after the killed one"
