# Shared by the end-to-end runs (run.sh, sni.sh): numbered checks, waiting,
# the program's files, and what the X server says of the program's windows.
# Source it; the window checks look at the process $app_pid.

passed=0 failed=0
check() { # check <description> <command...>
    local what="$1"
    shift
    if "$@"; then
        echo "PASS: $what"
        passed=$((passed + 1))
    else
        echo "FAIL: $what"
        failed=$((failed + 1))
    fi
}

# Prints the tally and exits non-zero unless every check passed. Call it from
# the EXIT trap: a trap's own status is not the script's, so it exits itself.
# report_and_exit [status]: fails when a check failed, none ran, or the script
# broke off (a non-zero status from the exit trap).
report_and_exit() {
    echo "$passed passed, $failed failed"
    [ "${1:-0}" -eq 0 ] && [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ] && exit 0
    exit 1
}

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
    printf '[参数]\r\n时间=2\r\n服务器=%s\r\n数据库=%s\r\n用户=tavrix_ro\r\n' "$TAVRIX_DB_HOST" "$4" >"$1/config.ini"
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

# The XEmbed icon: the program's own small window docked in the tray.
tray_icon() {
    local id w h
    for id in $(xdotool search --pid "$app_pid" 2>/dev/null); do
        is_viewable "$id" || continue
        read -r w h < <(xwininfo -id "$id" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
        if [ "$w" -le 48 ] && [ "$h" -le 48 ]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
