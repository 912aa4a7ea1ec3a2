# Shared by the end-to-end runs (run.sh, sni.sh): numbered checks, waiting,
# the program's files, and what the X server says of the program's windows.
# Source it; the window checks look at the process $app_pid.

# shellcheck source=../tally.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tally.sh"

# until_ok <seconds> <command...>: retries the command until it succeeds or time runs out.
until_ok() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# deploy_program <directory> <tavrix> <resources dir> <database>: the program,
# its sound and a config.ini (2-second interval, the read-only user), as installed.
deploy_program() {
    cp "$2" "$1/tavrix"
    cp "$3/tishi.mp3" "$1/tishi.mp3"
    write_config "$1/config.ini" 2 "$TAVRIX_DB_HOST" "$4"
}

# write_config <file> <时间> <server> <database> [user]: config.ini as a desk
# has it (CR LF line ends; the user the read-only tavrix_ro unless named).
write_config() {
    printf '[参数]\r\n时间=%s\r\n服务器=%s\r\n数据库=%s\r\n用户=%s\r\n' "$2" "$3" "$4" "${5:-tavrix_ro}" >"$1"
}

# An empty id must fail here: xwininfo and xprop given -id "" wait for a click.
is_viewable() { [ -n "$1" ] && xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
is_unmapped() { ! is_viewable "$1"; }
is_maximised() {
    local state
    [ -n "$1" ] || return 1
    state=$(xprop -id "$1" _NET_WM_STATE 2>/dev/null)
    [[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
}
alive() { kill -0 "$app_pid" 2>/dev/null; }
ended() { ! alive; }

# icon_sized <window id>: at most 48 × 48, as a tray icon's window is.
icon_sized() {
    local w h
    read -r w h < <(xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
    [ "$w" -le 48 ] && [ "$h" -le 48 ]
}
# The XEmbed icon: the program's own small window docked in the tray.
tray_icon() {
    local id
    for id in $(xdotool search --pid "$app_pid" 2>/dev/null); do
        is_viewable "$id" || continue
        icon_sized "$id" && echo "$id" && return 0
    done
    return 1
}

# --- the program's windows, its tray icon and its menus (run.sh, the Windows runs)

# Executions of the waiting-count statement on connections to $database,
# from the server's general log $general_log.
waiting_count_runs() {
    awk -v db="$database" '
        { sub(/^[0-9]+ +[0-9]+:[0-9:]+/, "") }
        $2 == "Connect" && index($0, " on " db " ") { mine[$1] = 1 }
        $2 == "Connect" && !index($0, " on " db " ") { delete mine[$1] }
        ($2 == "Query" || $2 == "Execute") && ($1 in mine) && /select \* from tavrix where static =/ { n++ }
        END { print n + 0 }' "$general_log"
}

# runs_above <n>: the statement has run more than n times.
runs_above() { [ "$(waiting_count_runs)" -gt "$1" ]; }
windows_above() { [ "$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l)" -gt "$1" ]; }

# The program's main window; with $window_pid set, only that process's.
main_window() { xdotool search --onlyvisible ${window_pid:+--pid "$window_pid"} --name '^QuorvelV15\.0$' 2>/dev/null | head -1; }
has_main_window() { [ -n "$(main_window)" ]; }
# The error report: a visible window of the program captioned "tavrix". --all:
# without it xdotool takes a window that meets any one condition (the main
# window is visible and the program's too).
start_report() { xdotool search --all --onlyvisible --pid "$app_pid" --name '^tavrix$' 2>/dev/null | head -1; }
has_start_report() { [ -n "$(start_report)" ]; }
no_start_report() { [ -z "$(start_report)" ]; }
click_tray() { # click_tray <button>
    local id x y w h
    id=$(tray_icon) || return 1
    eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ { print "x=" $4 } /Absolute upper-left Y/ { print "y=" $4 }
        /Width:/ { print "w=" $2 } /Height:/ { print "h=" $2 }')"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) sleep 0.2 click "$1"
}

# tray_menu_wait: after the click that opens the tray icon's menu. The Wine
# runs, whose menu comes up more slowly, wait for it to show instead.
tray_menu_wait() { sleep 0.3; }

# exit_from_tray <description>: "退出" from the tray icon's menu; the program
# must end, and normally.
exit_from_tray() {
    click_tray 3
    tray_menu_wait
    xdotool key Down Down Return # 关于, 退出
    if check "$1" until_ok 10 ended; then
        wait "$app_pid"
        local status=$?
        app_pid=""
        check "the program exits normally" test "$status" -eq 0
    else
        return 1
    fi
}

dialog() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
has_dialog() { [ -n "$(dialog "$1")" ]; }
no_dialog() { [ -z "$(dialog "$1")" ]; }

# --- Wine, for the Windows runs: Debian's wine64 (its loader and server are
# not on $PATH) in a throwaway prefix.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

# wine_start <prefix dir>: creates and boots a Wine prefix there; exports WINEPREFIX.
wine_start() {
    export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    local started=$EPOCHREALTIME
    "$wine" wineboot -i >"$1.wineboot.log" 2>&1 || {
        cat "$1.wineboot.log" >&2
        return 1
    }
    awk -v from="$started" -v to="$EPOCHREALTIME" 'BEGIN { printf "wineboot: %.1f s\n", to - from }'
}
# wine_stop: ends every process of the prefix and its server.
wine_stop() {
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
}
# The Windows build (tests/windows/build.sh) a Wine run starts with: exits
# 77 (skipped) when no Windows SDK is found, and fails the run when it fails.
windows_build() { # windows_build <repo root> <out dir>
    bash "$1/tests/windows/build.sh" "$1" "$2"
    local status=$?
    [ "$status" -ne 77 ] || exit 77
    [ "$status" -eq 0 ] || {
        echo "FAIL: the Windows build (status $status)"
        exit 1
    }
}

# desk_database <name>: the database <name> of waiting and accepted requests
# ($fixtures/db/requests.sql), readable by the SELECT-only user tavrix_ro with
# $reader_password; the run ends when it cannot be made. Sets database and
# reader_password.
desk_database() {
    database=$1
    reader_password='p;w=1{x 密'
    # shellcheck source=/dev/null
    source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/services/mariadb.sh"
    mariadb_reader_database "$database" tavrix_ro "$reader_password" "$fixtures/db/requests.sql" || {
        fail "cannot create the database"
        exit 1
    }
}

# For an installed program in <dir>: desk_database <name>, and a config.ini
# there (时间=2) that names it, kept as $work/config.desk.
install_desk_database() { # install_desk_database <name> <dir>
    desk_database "$1"
    write_config "$2/config.ini" 2 "$TAVRIX_DB_HOST" "$database"
    cp "$2/config.ini" "$work/config.desk"
}

# wine_run_begin <name>: the start every Windows run shares, after its build:
# the test services' variables, a work folder $work under $TAVRIX_RUN, an exit
# trap that ends the program and Wine and reports, and a booted prefix.
wine_run_begin() {
    : "${TAVRIX_RUN:?run through scripts/test.sh}" "${TAVRIX_DB_ROOT:?}" "${TAVRIX_DB_HOST:?}" "${DISPLAY:?}"
    general_log="$TAVRIX_RUN/mariadb/general.log"
    work=$(mktemp -d "$TAVRIX_RUN/$1.XXXXXX")
    app_pid=""
    trap wine_run_finish EXIT
    started=$SECONDS
    wine_start "$work/prefix" || {
        echo "FAIL: Wine did not start"
        exit 1
    }
}
wine_run_finish() {
    local status=$?
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    wine_stop
    report_and_exit "$status"
}
# wine_windows: the number of visible windows of the Windows program <exe name>.
wine_windows() { xdotool search --onlyvisible --class "^${1//./\\.}\$" 2>/dev/null | wc -l; }

# wine_exit_from_tray <description>: exit_from_tray for a Windows program
# under Wine: its tray menu shows after a while, as one more window of tavrix.exe.
# When the program does not end, the screen goes to $shots/tray-exit.png.
wine_exit_from_tray() {
    wine_menu_before=$(wine_windows tavrix.exe)
    exit_from_tray "$1" && return 0
    import -window root "$shots/tray-exit.png" 2>/dev/null && echo "    the screen then: $shots/tray-exit.png"
    return 1
}
wine_menu_up() { [ "$(wine_windows tavrix.exe)" -gt "$wine_menu_before" ]; }
# Wine's tray at times drops the first right-click after the program's start
# (the icon's tooltip shows instead): then it is clicked once more, and said so.
wine_tray_menu_wait() {
    if ! until_ok 5 wine_menu_up; then
        echo "    (the tray menu did not come up: right-clicking the icon once more)"
        click_tray 3
        until_ok 10 wine_menu_up
    fi
    sleep 0.3
}

# unix_path <windows path>: where Wine keeps it (drive C: of $WINEPREFIX).
unix_path() {
    local path=${1//\\//}
    echo "$WINEPREFIX/drive_c/${path#[Cc]:/}"
}
# wine_tray_icon: Wine docks every tray icon of the prefix through its
# explorer.exe: a small window of that process in the tray's dock (not one of
# the top-level windows it shows, such as the icon's tooltip).
wine_tray_icon() {
    local id
    for id in $(xdotool search --onlyvisible --class '^explorer\.exe$' 2>/dev/null); do
        xwininfo -tree -id "$id" | grep -q 'Parent window id: .*(the root window)' && continue
        icon_sized "$id" && echo "$id" && return 0
    done
    return 1
}
