#!/usr/bin/env bash
# Runs tavrix against a throwaway local MariaDB full of sample repair requests.
#
#   scripts/demo.sh            on your desktop when $DISPLAY is set, else headless
#   scripts/demo.sh --headless on a virtual X server (Xvfb), with a screenshot
#   scripts/demo.sh --once     headless: start, take the screenshot, stop
#
# Installs what is missing, builds into build-demo/, starts the database, a
# keyring and (when needed) a sound server of its own, writes config.ini next
# to the built program and starts it. Ctrl+C here, or 退出 in tavrix, stops it
# all again; nothing of yours is changed for good (a config.ini of yours next
# to the demo program is put back afterwards).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TAVRIX_DEMO_BUILD:-$root/build-demo}"
headless=0
once=0
for arg in "$@"; do
    case "$arg" in
    --headless) headless=1 ;;
    --once) headless=1 once=1 ;;
    -h | --help)
        sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "demo: unknown argument \"$arg\" (try --help)" >&2
        exit 2
        ;;
    esac
done
[ -n "${DISPLAY:-}" ] || headless=1

step() { printf '\n\033[1m==> %s\033[0m\n' "$*"; }

# ---------------------------------------------------------------------------
# First half: packages and build, then the rest on a private D-Bus session bus.
# The demo's password goes into a keyring on that bus, so a password you
# stored for a real database in your own keyring is never replaced.
if [ -z "${TAVRIX_DEMO_INNER:-}" ]; then
    step "Installing missing packages to build and run tavrix and its demo (scripts/setup.sh build run demo)"
    bash "$root/scripts/setup.sh" build run demo

    step "Building tavrix and tavrix-password into $build"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVRIX_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target tavrix tavrix-password -j "$(nproc)"

    step "Starting a private D-Bus session for the demo"
    export TAVRIX_DEMO_INNER=1 TAVRIX_DEMO_HEADLESS=$headless TAVRIX_DEMO_ONCE=$once
    exec dbus-run-session -- bash "$0"
fi
headless=$TAVRIX_DEMO_HEADLESS
once=$TAVRIX_DEMO_ONCE

# ---------------------------------------------------------------------------
# Second half, on the private bus.
program_dir="$build/src"
config="$program_dir/config.ini"
marker="; Written by scripts/demo.sh for its demo database."
demo_db=tavrix_demo
demo_user=tavrix_demo
demo_password=tavrix-demo
screenshot="$build/demo-screenshot.png"

export TAVRIX_RUN
TAVRIX_RUN=$(mktemp -d /tmp/tavrix-demo.XXXXXX)
export TAVRIX_ROOT="$root" TAVRIX_BUILD="$build"
for service in mariadb keyring pulse; do
    # shellcheck source=/dev/null
    source "$root/scripts/services/$service.sh"
done

started=() # services to stop, in reverse order
tavrix_pid=""
config_backup=""

# shellcheck disable=SC2317 # called through the trap
cleanup() {
    local status=$? i
    trap - EXIT INT TERM
    step "Stopping the demo"
    if [ -n "$tavrix_pid" ] && kill -0 "$tavrix_pid" 2>/dev/null; then
        kill "$tavrix_pid" 2>/dev/null || true
        wait "$tavrix_pid" 2>/dev/null || true
    fi
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        echo "demo: stopping ${started[i]}"
        "${started[i]}_stop" || true
    done
    if [ -n "$config_backup" ]; then
        mv -f "$config_backup" "$config"
        echo "demo: put your config.ini back in place: $config"
    fi
    rm -rf "$TAVRIX_RUN"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step "Starting a throwaway MariaDB server on loopback"
mariadb_start || {
    echo "demo: the database did not start. Is another server already listening on port 3306 of every address?" >&2
    exit 1
}
started+=(mariadb)
read -ra db_root <<<"$TAVRIX_DB_ROOT" # the client's arguments for the administrator
echo "demo: MariaDB listens on $TAVRIX_DB_HOST:3306; its files are in $TAVRIX_RUN/mariadb"

step "Creating database $demo_db with sample requests and the SELECT-only user $demo_user"
mariadb_reader_database "$demo_db" "$demo_user" "$demo_password" "$root/scripts/demo/requests.sql"
mariadb "${db_root[@]}" --default-character-set=utf8mb4 "$demo_db" --table \
    -e "select static as status, count(*) as requests from tavrix group by static"

step "Starting a keyring (Secret Service) for the demo password"
# It ends with the private bus, once this script is done.
keyring_start
printf '%s\n' "$demo_password" | "$program_dir/tavrix-password" set

if pactl info >/dev/null 2>&1; then
    step "Using the running sound server for the alert"
else
    step "No sound server is running: starting PulseAudio with a silent null sink"
    pulse_start
    started+=(pulse)
fi

step "Writing $config"
if [ -f "$config" ] && ! head -n 1 "$config" | grep -qF "$marker" \
    && ! cmp -s "$config" "$root/resources/config.ini"; then
    config_backup="$config.before-demo-$(date +%Y%m%d-%H%M%S)"
    cp -p "$config" "$config_backup"
    echo "demo: WARNING: $config holds settings that are not the demo's."
    echo "demo: saved a copy as $config_backup; it is put back when the demo stops."
fi
printf '%s\r\n[参数]\r\n时间=10\r\n服务器=%s\r\n数据库=%s\r\n用户=%s\r\n' \
    "$marker" "$TAVRIX_DB_HOST" "$demo_db" "$demo_user" >"$config"
sed 's/\r$//; s/^/    /' "$config"
for leftover in "$config".before-demo-*; do
    if [ -f "$leftover" ] && [ "$leftover" != "$config_backup" ]; then
        echo "demo: NOTE: an earlier demo was interrupted; your config.ini from then is $leftover"
    fi
done

if [ "$headless" = 1 ]; then
    step "Starting a virtual X server with a tray"
    # shellcheck source=/dev/null
    source "$root/scripts/services/xvfb.sh"
    xvfb_start
    started+=(xvfb)
    echo "demo: DISPLAY=$DISPLAY"
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        export XDG_RUNTIME_DIR="$TAVRIX_RUN/runtime"
        mkdir -m 700 "$XDG_RUNTIME_DIR"
    fi
fi

step "Starting tavrix"
"$program_dir/tavrix" &
tavrix_pid=$!
echo "demo: tavrix runs as process $tavrix_pid"

if [ "$headless" = 1 ]; then
    # Wait for the main window, give the first refresh a moment, photograph the screen.
    window=""
    for _ in $(seq 1 150); do
        kill -0 "$tavrix_pid" 2>/dev/null || break
        window=$(xdotool search --onlyvisible --pid "$tavrix_pid" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || {
        echo "demo: tavrix showed no window" >&2
        exit 1
    }
    sleep 3
    import -window root "$screenshot"
    step "Screenshot saved: $screenshot"
fi

cat <<EOF

tavrix shows the demo database: 4 requests waiting (报修中), 3 accepted (已接单).
Add a waiting request and watch it appear at the next poll (every 10 seconds):

    mariadb $TAVRIX_DB_ROOT $demo_db -e "insert into tavrix (danwei, name, tel, static, addtime, conten) values ('网络中心', '新用户', '0571-8800 1999', '报修中', now(), '演示：新报修')"

To point tavrix at your real database instead (after this demo has stopped):

    $program_dir/tavrix-password          # store the database password
    edit $config       # 服务器, 数据库, 用户 under [参数]
    $program_dir/tavrix

EOF

if [ "$once" = 1 ]; then
    exit 0
fi
if [ "$headless" = 1 ]; then
    echo "Press Ctrl+C to stop tavrix and the demo database."
else
    echo "Choose 退出 in tavrix's menu, or press Ctrl+C here, to stop tavrix and the demo database."
fi
status=0
wait "$tavrix_pid" || status=$?
tavrix_pid=""
exit "$status"
