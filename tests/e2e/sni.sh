#!/usr/bin/env bash
# End to end on a StatusNotifierItem desktop: the built tavrix on the test X
# server, with Debian's status-notifier-watcher and a registered host on a
# D-Bus session of its own (Qt shows the tray icon over D-Bus only when it
# finds both at start; the XEmbed run, run.sh, keeps the test session's bus
# without them). The icon is driven over D-Bus as a desktop's panel drives it.
# Needs the services of scripts/test.sh (MariaDB, Xvfb with jwm); starts its
# own keyring, watcher and host, and stops them.
#
# Usage: dbus-run-session -- sni.sh <tavrix> <tavrix-password> <resources dir> <fixtures dir>
set -uo pipefail

tavrix="$1" password_tool="$2" resources="$3" fixtures="$4"
: "${TAVRIX_RUN:?run through scripts/test.sh}" "${TAVRIX_DB_ROOT:?}" "${TAVRIX_DB_HOST:?}" "${DISPLAY:?}"
: "${DBUS_SESSION_BUS_ADDRESS:?run under dbus-run-session}"
here=$(cd "$(dirname "$0")" && pwd)
sni() { /usr/bin/python3 "$here/sni.py" "$@"; } # Debian's python3, which has python3-dbus

# shellcheck source=checks.sh
source "$here/checks.sh"

work=$(mktemp -d "$TAVRIX_RUN/e2e-sni.XXXXXX")
app_pid="" watcher_pid="" host_pid="" clicker_pid=""
# shellcheck source=/dev/null
source "$here/../../scripts/services/keyring.sh"
finish() {
    local pid
    for pid in "$app_pid" "$clicker_pid" "$host_pid" "$watcher_pid"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    (TAVRIX_RUN="$work" keyring_stop)
    report_and_exit
}
trap finish EXIT
fail_setup() {
    fail "$1"
    exit 1
}

# --- this session's keyring (its files and control socket under $work) and the password
mkdir -m 700 "$work/runtime"
(TAVRIX_RUN="$work" XDG_RUNTIME_DIR="$work/runtime" keyring_start) || fail_setup "cannot start the keyring"
desk_database "tavrix_sni_$$"
printf '%s\n' "$reader_password" | "$password_tool" set >/dev/null ||
    fail_setup "tavrix-password could not store the password"

# --- the desktop's side: the watcher, then a host registered with it
status-notifier-watcher >"$work/watcher.log" 2>&1 &
watcher_pid=$!
watcher_up() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q 'boolean true'
}
until_ok 20 watcher_up || fail_setup "status-notifier-watcher did not come up"
coproc HOST { exec /usr/bin/python3 "$here/sni.py" host; }
host_pid=$HOST_PID
read -r -t 20 registered <&"${HOST[0]}"
[ "${registered:-}" = registered ] || fail_setup "the host could not register with the watcher"

# --- the program in a directory of its own
deploy_program "$work" "$tavrix" "$resources" "$database"
(cd "$work" && exec ./tavrix) >"$work/tavrix.log" 2>&1 &
app_pid=$!

window_pid=$app_pid
item_registered() { item=$(sni item "$app_pid") && [ -n "$item" ]; }
tooltip_is() { [ "$(sni tooltip "$item" | head -1)" = "$1" ]; }
menu_is() { [ "$(sni labels "$item" | paste -sd ' ')" = "$1" ]; }
has_dialog() { [ -n "$(xdotool search --onlyvisible --pid "$app_pid" --name "^$1\$" 2>/dev/null)" ]; }
no_xembed_icon() { ! tray_icon >/dev/null; }

until_ok 30 has_main_window
window=$(main_window)
check "the window comes up" test -n "$window"
[ -n "$window" ] || exit 1 # every later step looks at that window
item=""
check "the program registers its item with the watcher" until_ok 15 item_registered
check "the icon is not docked over XEmbed as well" no_xembed_icon
check "the item's tooltip is 报修提示" until_ok 10 tooltip_is 报修提示
check "the item's menu holds 关于 and 退出" until_ok 10 menu_is "关于 退出"

# --- closing hides the window (the tray can bring it back); Activate does
wmctrl -i -c "$window"
check "closing hides the window" until_ok 10 is_unmapped "$window"
check "closing leaves the program running" alive
sni activate "$item"
check "Activate shows the window" until_ok 10 is_viewable "$window"
check "the restored window is maximised" until_ok 10 is_maximised "$window"

# --- a close followed at once by Activate (sent from a client already
# connected, so it may reach the program before the window manager's close
# does): the window ends up shown, every time
coproc CLICKER { exec /usr/bin/python3 "$here/sni.py" activate-lines "$item"; }
clicker_pid=$CLICKER_PID
shown=0 rounds=10
for _ in $(seq 1 "$rounds"); do
    wmctrl -i -c "$window"
    echo >&"${CLICKER[1]}"
    read -r -t 10 sent <&"${CLICKER[0]}"
    [ "${sent:-}" = sent ] || break
    # shown within 5 s, and still shown once the close has long been handled
    until_ok 5 is_viewable "$window" && sleep 1 && is_viewable "$window" && shown=$((shown + 1))
done
exec {CLICKER[1]}>&-
wait "$clicker_pid" 2>/dev/null
clicker_pid=""
check "a close followed at once by Activate leaves the window shown ($shown of $rounds)" test "$shown" = "$rounds"

# --- the menu over dbusmenu: 关于 opens the about dialog, 退出 ends the program
# with the dialog still open
sni click "$item" 关于
check "the menu's 关于 opens the about dialog" until_ok 10 has_dialog 关于系统
sni click "$item" 退出
if check "the menu's 退出 ends the program" until_ok 10 ended; then
    wait "$app_pid"
    status=$?
    app_pid=""
    check "the program exits normally" test "$status" -eq 0
fi
