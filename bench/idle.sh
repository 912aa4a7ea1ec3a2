#!/usr/bin/env bash
# Idle cost and start-up time of the real program on the test X server, against
# a real database as e2e runs it (SELECT-only user, password in the keyring):
#  1. shown maximised with the headline crawling and a poll every 30 s: CPU as a
#     share of one core over IDLE_SECONDS (default 60), after 5 s to settle, for
#     the program and for Xvfb, which does the drawing; resident memory.
#     The same for a bare window with a menu bar and two table views
#     (bench/bare_window.cpp), the baseline for resident memory.
#  2. exec to its main window's first paint (bench/firstpaint), against an empty Qt window shown
#     the same way (bench/bare_window.cpp), and against the same first pass done
#     by other means: the mariadb client running the three statements of the
#     first refresh, then the empty window. Medians of 5 alternating runs.
#  3. where start-up goes, step by step (bench/startup_bench.cpp): medians of 5 runs.
#
# Usage: bench/idle.sh [build-dir]   (a directory with src/tavrix, src/tavrix-password and bench/* will do)
# Starts and stops its own MariaDB, keyring, audio sink and Xvfb with jwm.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

# Outside the services: build, then run this script again inside them.
if [ -z "${TAVRIX_DB_ROOT:-}" ] || [ -z "${TAVRIX_XVFB_DIR:-}" ]; then
    [ -f "$build/CMakeCache.txt" ] && cmake --build "$build" --target tavrix tavrix-password bare_window startup_bench firstpaint -j2 >/dev/null
    exec dbus-run-session -- bash "$root/scripts/run-tests.sh" "$build" --run bash "$root/bench/idle.sh" "$build"
fi

: "${TAVRIX_DB_HOST:?}" "${TAVRIX_RUN:?}" "${DISPLAY:?}"
idle_seconds="${IDLE_SECONDS:-60}"
runs=5
hz=$(getconf CLK_TCK)
work=$(mktemp -d "$TAVRIX_RUN/idle.XXXXXX")
xvfb_pid=$(cat "$TAVRIX_XVFB_DIR/xvfb.pid")
app_pid=""
trap '[ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null; true' EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
# utime + stime of a process, in clock ticks (the fields after the command name).
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
status_kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# --- the database and the password, as the program is deployed
database="tavrix_idle_$$"
reader_password='idle;pw=1 密'
# shellcheck source=/dev/null
source "$root/scripts/services/mariadb.sh"
mariadb_reader_database "$database" tavrix_ro "$reader_password" "$root/tests/fixtures/db/requests.sql"
printf '%s\n' "$reader_password" | "$build/src/tavrix-password" set >/dev/null

cp "$build/src/tavrix" "$work/tavrix"
sync "$work/tavrix" # a fresh copy's unwritten pages would count as Private_Dirty
cp "$root/resources/tishi.mp3" "$work/tishi.mp3"
printf '[参数]\r\n时间=30\r\n服务器=%s\r\n数据库=%s\r\n用户=tavrix_ro\r\n' "$TAVRIX_DB_HOST" "$database" \
    >"$work/config.ini"

# The reference for a start-up that does the first pass: the mariadb client
# connects and runs the three statements (in GBK, as the program does), then
# the empty window starts in its place.
"$build/bench/startup_bench" statements | iconv -f UTF-8 -t GBK >"$work/statements.sql"
first_pass_then_window() {
    mariadb --no-defaults --protocol=TCP --host="$TAVRIX_DB_HOST" --port=3306 --user=tavrix_ro \
        --password="$reader_password" --default-character-set=gbk --batch "$database" <"$work/statements.sql" \
        >/dev/null && exec "$build/bench/bare_window"
}

bench_name=idle
# shellcheck source=windowstart.sh
source "$root/bench/windowstart.sh"

echo "load average at start: $(load)"

# --- 1. idle with the window shown
start_timed '^QuorvelV15.0$' "$work/tavrix"
sleep 5
ticks_app=$(cpu_ticks "$app_pid") ticks_x=$(cpu_ticks "$xvfb_pid") start=$(now_ns)
sleep "$idle_seconds"
ticks_app=$(($(cpu_ticks "$app_pid") - ticks_app)) ticks_x=$(($(cpu_ticks "$xvfb_pid") - ticks_x))
elapsed_ns=$(($(now_ns) - start))
share() { awk -v t="$1" -v hz="$hz" -v ns="$elapsed_ns" 'BEGIN { printf "%.2f %%", 100 * t / hz / (ns / 1e9) }'; }
echo "idle, window shown, headline crawling, polling every 30 s (over ${idle_seconds} s):"
echo "  tavrix CPU: $(share "$ticks_app") of one core (target <= 1 %)"
echo "  Xvfb CPU:   $(share "$ticks_x") of one core"
app_rss=$(status_kib "$app_pid" VmRSS)
echo "  tavrix VmRSS $app_rss KiB, VmHWM $(status_kib "$app_pid" VmHWM) KiB"
stop_app
start_timed '^bare_window$' "$build/bench/bare_window" tables
sleep 5
bare_rss=$(status_kib "$app_pid" VmRSS)
stop_app
echo "  bare window with a menu bar and two table views: VmRSS $bare_rss KiB"
awk -v a="$app_rss" -v b="$bare_rss" 'BEGIN { printf "  RSS ratio: %.2fx (target <= 1.5x)\n", a / b }'

# --- 2. start-up to the first window; one untimed run each warms the caches
start_timed '^bare_window$' "$build/bench/bare_window"
stop_app
start_timed '^QuorvelV15.0$' "$work/tavrix"
stop_app
start_timed '^bare_window$' first_pass_then_window
stop_app
bare=() app=() reference=()
for _ in $(seq 1 "$runs"); do
    start_timed '^bare_window$' "$build/bench/bare_window"
    bare+=("$elapsed_ms")
    stop_app
    start_timed '^bare_window$' first_pass_then_window
    reference+=("$elapsed_ms")
    stop_app
    start_timed '^QuorvelV15.0$' "$work/tavrix"
    app+=("$elapsed_ms")
    stop_app
done
bare_median=$(printf '%s\n' "${bare[@]}" | median)
app_median=$(printf '%s\n' "${app[@]}" | median)
reference_median=$(printf '%s\n' "${reference[@]}" | median)
echo "start-up, exec to the maximised window's first paint (median of $runs):"
echo "  bare Qt window: $bare_median ms  (runs: ${bare[*]})"
echo "  tavrix:         $app_median ms  (runs: ${app[*]}; includes config, sound, keyring and database connect)"
echo "  client + bare:  $reference_median ms  (runs: ${reference[*]}; the mariadb client's three statements, then the bare window)"
awk -v a="$app_median" -v b="$bare_median" 'BEGIN { printf "  ratio to the bare window: %.2fx (target <= 1.3x)\n", a / b }'
awk -v a="$app_median" -v b="$reference_median" 'BEGIN { printf "  ratio to client + bare window: %.2fx\n", a / b }'

# --- 3. the steps of start-up, each cold, in the program's order
steps="$work/steps"
: >"$steps"
for _ in $(seq 1 "$runs"); do
    "$build/bench/startup_bench" "$(now_ns)" "$work" >>"$steps" 2>>"$work/startup_bench.log" ||
        echo "idle: a startup_bench run failed: $(tail -n1 "$work/startup_bench.log")"
done
echo "start-up step by step (startup_bench, medians of $runs):"
awk '{ v[$1] = v[$1] " " $2; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
     END { for (i = 1; i <= n; i++) {
               k = split(v[order[i]], a, " "); asort(a)
               printf "  %-24s %7.1f ms\n", order[i], a[int((k + 1) / 2)] } }' "$steps"
echo "load average at end: $(load)"
