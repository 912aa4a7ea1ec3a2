# A real X server for tests: Xvfb on a free display number, no TCP, with the
# jwm window manager whose tray has a dock, so XEmbed tray icons work. Its
# files live under $TAVRIX_RUN/xvfb. Source this file; call xvfb_start/xvfb_stop.
#
# Exports: DISPLAY, TAVRIX_XVFB_DIR

# shellcheck source=../pidfile.sh
source "$(dirname "${BASH_SOURCE[0]}")/../pidfile.sh"

xvfb_start() {
    local dir="$TAVRIX_RUN/xvfb" i
    export TAVRIX_XVFB_DIR="$dir"
    mkdir -p "$dir"
    # Xvfb picks the first free display number itself and writes it to fd 3.
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 -dpi 96 3>"$dir/display" \
        >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    for i in $(seq 1 100); do
        [ -s "$dir/display" ] && break
        sleep 0.1
    done
    [ -s "$dir/display" ] || {
        echo "xvfb: no display number came back" >&2
        cat "$dir/xvfb.log" >&2
        return 1
    }
    export DISPLAY=":$(tr -d '\n' <"$dir/display")"

    # A tray with a dock along the bottom edge; no other decorations are needed.
    cat >"$dir/jwmrc" <<'JWM'
<?xml version="1.0"?>
<JWM>
    <Tray x="0" y="-1" height="32" autohide="off">
        <TaskList maxwidth="256"/>
        <Dock/>
    </Tray>
    <Desktops width="1" height="1"/>
    <FocusModel>click</FocusModel>
</JWM>
JWM
    # jwm's dock owns the tray selection once it is ready. A jwm that dies on
    # the way up (seen once under load) is started again.
    local tries=0
    for i in $(seq 1 200); do
        if [ "$tries" -eq 0 ] || ! kill -0 "$(cat "$dir/jwm.pid")" 2>/dev/null; then
            [ "$tries" -lt 3 ] || break
            tries=$((tries + 1))
            jwm -f "$dir/jwmrc" >>"$dir/jwm.log" 2>&1 &
            echo $! >"$dir/jwm.pid"
        fi
        if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
            return 0
        fi
        sleep 0.1
    done
    echo "xvfb: jwm did not come up" >&2
    cat "$dir/jwm.log" >&2
    return 1
}

xvfb_stop() {
    local dir="${TAVRIX_XVFB_DIR:-$TAVRIX_RUN/xvfb}"
    stop_pidfile "$dir/jwm.pid"
    stop_pidfile "$dir/xvfb.pid"
}
