# A real gnome-keyring on the current (private) D-Bus session bus, unlocked,
# with its keyring files under $TAVRIX_RUN. Run inside dbus-run-session.
# Source this file; call keyring_start/keyring_stop.

# shellcheck source=../pidfile.sh
source "$(dirname "${BASH_SOURCE[0]}")/../pidfile.sh"

keyring_start() {
    export XDG_DATA_HOME="$TAVRIX_RUN/keyring-data"
    mkdir -p "$XDG_DATA_HOME"
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || {
        echo "keyring: no D-Bus session bus (run under dbus-run-session)" >&2
        return 1
    }
    # The daemon forks and prints its environment; the unlock password comes on stdin.
    printf 'tavrix-test\n' | gnome-keyring-daemon --unlock --components=secrets --daemonize \
        >"$TAVRIX_RUN/keyring.env" 2>"$TAVRIX_RUN/keyring.log"
    local i
    for i in $(seq 1 100); do
        if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
            # Remember our daemon, so stopping it leaves any other keyring alone.
            dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets |
                awk '/uint32/ {print $2}' >"$TAVRIX_RUN/keyring.pid"
            return 0
        fi
        sleep 0.1
    done
    echo "keyring: org.freedesktop.secrets never appeared" >&2
    cat "$TAVRIX_RUN/keyring.log" >&2
    return 1
}

keyring_stop() {
    stop_pidfile "$TAVRIX_RUN/keyring.pid"
    rm -f "$TAVRIX_RUN/keyring.pid"
}
