#!/usr/bin/env bash
# tavrix beside what a desk could run instead, in one alternating run on the
# test X server (with its tray) against a real database as deployed:
#   floor       bench/bare_window crawl: a window that only crawls the headline
#               across its top as tavrix does (the least a crawling window costs)
#   layout      bench/bare_window layout: the same with tavrix's two (empty)
#               tables, its layout with nothing behind it: the floor for start-up
#               and memory
#   empty, 30   tavrix shown maximised, empty table, 时间=30
#   empty, 3    the same at 时间=3
#   waiting, 3  tavrix shown, 3 requests waiting (the alert plays at every poll), 时间=3
#   tray, 30    tavrix closed to the tray, empty table, 时间=30 (an idle desk)
#   tray+w, 30  the same with 3 requests waiting (an alert every 30 s)
#   birdtray    Debian's birdtray, a Qt tray monitor (scripts/setup.sh bench), when installed,
#               configured to sit in its tray (no setup dialog, no Thunderbird to start)
#   before      with PEERS_BASELINE=<dir holding src/tavrix>: an earlier tavrix, empty, 30
# For each: CPU as a share of one core (its threads' time on a CPU) over
# PEERS_SECONDS (default 60) after 5 s
# to settle, wakeups per second (context switches of its threads, voluntary
# and not), exec to its first paint of its window (birdtray: of its tray icon)
# from the X server's events (bench/firstpaint), VmRSS and Private_Dirty at the
# end; medians of PEERS_ROUNDS rounds (default 3), each round running every
# subject once in turn (start-up of the floors, tavrix, birdtray and the earlier
# tavrix also over PEERS_STARTS more starts, default 7). Every figure also as a
# ratio to its floor (CPU and wakeups: the crawl; start-up and memory: the same
# layout) and to birdtray of the same run. Then the goals, each met
# or not. The machine's load shows in the figures; compare the ratios.
#
# Usage: bench/peers.sh [build-dir]   (a directory with src/tavrix, src/tavrix-password and bench/* will do)
# Starts and stops its own MariaDB, keyring, audio sink and Xvfb with jwm.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

# Outside the services: build, then run this script again inside them.
if [ -z "${TAVRIX_DB_ROOT:-}" ] || [ -z "${TAVRIX_XVFB_DIR:-}" ]; then
    [ -f "$build/CMakeCache.txt" ] && cmake --build "$build" --target tavrix tavrix-password bare_window firstpaint -j2 >/dev/null
    exec dbus-run-session -- bash "$root/scripts/run-tests.sh" "$build" --run bash "$root/bench/peers.sh" "$build"
fi

: "${TAVRIX_DB_HOST:?}" "${TAVRIX_RUN:?}" "${DISPLAY:?}"
seconds="${PEERS_SECONDS:-60}"
rounds="${PEERS_ROUNDS:-3}"
settle=5
work=$(mktemp -d "$TAVRIX_RUN/peers.XXXXXX")
app_pid=""
trap '[ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null; true' EXIT

# Each of its threads now: "tid wakeups cpu-ns", its context switches, voluntary
# (each a wait that ended: a wakeup) and not (put off a CPU for another, which
# a busy machine does more often), and its time on a CPU in nanoseconds
# (schedstat: finer than the 10 ms ticks of /proc/<pid>/stat, which would make
# a 0.5 % figure over 60 s a count of some 30 ticks). Threads come and go, so
# sample_threads takes them every half second and growth_between adds up each
# thread's growth (from 0 for one born meanwhile).
thread_counts() {
    local t
    for t in /proc/"$1"/task/*; do
        echo "${t##*/} $(awk '$1 ~ /ctxt_switches:$/ { n += $2; seen = 1 } END { if (seen) print n }' "$t/status" 2>/dev/null) $(cut -d' ' -f1 "$t/schedstat" 2>/dev/null)"
    done | awk 'NF == 3'
}
sample_threads() { # sample_threads <pid> <file>: until killed
    while kill -0 "$1" 2>/dev/null; do
        thread_counts "$1" >>"$2"
        sleep 0.5
    done
}
growth_between() { # growth_between <first-sample file> <samples file> <column: 2 wakeups, 3 cpu-ns>
    awk -v c="$3" 'FNR == NR { first[$1] = $c; next } { last[$1] = $c }
         END { for (t in last) n += last[t] - (t in first ? first[t] : 0); print n + 0 }' "$1" "$2"
}
rollup_kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/smaps_rollup"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "") }'; }

# --- the databases and the password, as the program is deployed
password='peers;pw=1 密'
# shellcheck source=/dev/null
source "$root/scripts/services/mariadb.sh"
: >"$work/no-rows.sql"
mariadb_reader_database "peers_empty_$$" tavrix_ro "$password" "$work/no-rows.sql"
mariadb_reader_database "peers_waiting_$$" tavrix_ro "$password" "$root/tests/fixtures/db/requests.sql"
printf '%s\n' "$password" | "$build/src/tavrix-password" set >/dev/null

# deploy <dir> <program> <database> <时间>
deploy() {
    mkdir -p "$1"
    cp "$2" "$1/tavrix"
    cp "$root/resources/tishi.mp3" "$1/tishi.mp3"
    # Written back before it runs: pages of a fresh copy still waiting for the
    # disk count as the program's Private_Dirty, as the floor's never do.
    sync "$1/tavrix"
    printf '[参数]\r\n时间=%s\r\n服务器=%s\r\n数据库=%s\r\n用户=tavrix_ro\r\n' "$4" "$TAVRIX_DB_HOST" "$3" >"$1/config.ini"
}
deploy "$work/empty30" "$build/src/tavrix" "peers_empty_$$" 30
deploy "$work/empty3" "$build/src/tavrix" "peers_empty_$$" 3
deploy "$work/waiting3" "$build/src/tavrix" "peers_waiting_$$" 3
deploy "$work/tray30" "$build/src/tavrix" "peers_empty_$$" 30
deploy "$work/traywait30" "$build/src/tavrix" "peers_waiting_$$" 30

subjects=(floor layout empty30 empty3 waiting3 tray30 traywait30)
birdtray=$(command -v birdtray || true)
[ -n "$birdtray" ] && subjects+=(birdtray)
# PEERS_SUBJECTS="floor tray30 ...": only those, for a quick look (the goals
# whose figures are missing are left out).
if [ -n "${PEERS_SUBJECTS:-}" ]; then
    read -r -a subjects <<<"$PEERS_SUBJECTS"
    [[ " $PEERS_SUBJECTS " == *" birdtray "* ]] || birdtray=left-out
fi
if [ -n "${PEERS_BASELINE:-}" ]; then
    deploy "$work/before" "$PEERS_BASELINE/src/tavrix" "peers_empty_$$" 30
    subjects+=(before)
fi

bench_name=peers
# shellcheck source=windowstart.sh
source "$root/bench/windowstart.sh"

start_subject() {
    case "$1" in
    floor) start_timed '^bare_window$' "$build/bench/bare_window" crawl ;;
    layout) start_timed '^bare_window$' "$build/bench/bare_window" layout ;;
    birdtray)
        # A home of its own, where it keeps its settings: set up as a user who
        # has configured it, it starts in its tray. Its icon (no title) is up
        # when it is first drawn.
        mkdir -p "$work/birdtray-home/.config"
        cat >"$work/birdtray-home/.config/birdtray-config.json" <<'CONFIG'
{
    "accounts": [],
    "common/showDialogIfNoAccountsConfigured": false,
    "advanced/updateOnStartup": false,
    "common/launchthunderbird": false,
    "common/monitorthunderbirdwindow": false,
    "common/restartthunderbird": false,
    "common/startClosedThunderbird": false
}
CONFIG
        HOME="$work/birdtray-home" XDG_CONFIG_HOME="$work/birdtray-home/.config" start_timed '' "$birdtray"
        ;;
    tray30 | traywait30)
        start_timed '^QuorvelV15.0$' "$work/$1/tavrix"
        # Closed as a user closes it: through the window manager, to the tray;
        # once the manager has settled the window (its first paint can come
        # first), and again each second until it has gone.
        local window="" tries
        for _ in $(seq 1 100); do
            window=$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^QuorvelV15.0$' | head -n1)
            [ -n "$window" ] && break
            sleep 0.05
        done
        sleep 0.5
        for tries in $(seq 1 1000); do
            [ $((tries % 100)) = 1 ] && wmctrl -i -c "$(printf '0x%x' "${window:-0}")"
            xdotool search --all --onlyvisible --pid "$app_pid" --name '^QuorvelV15.0$' >/dev/null 2>&1 || return 0
            sleep 0.01
        done
        echo "peers: tavrix did not go to the tray" >&2
        return 1
        ;;
    *) start_timed '^QuorvelV15.0$' "$work/$1/tavrix" ;;
    esac
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
[ -n "$birdtray" ] || echo "birdtray is not installed (scripts/setup.sh bench installs it): no birdtray figures"
[ "$birdtray" != left-out ] || echo "birdtray is not among PEERS_SUBJECTS: no birdtray figures"
results="$work/results" # subject cpu% wakeups/s start-ms rss-kib private-dirty-kib
: >"$results"
for round in $(seq 1 "$rounds"); do
    for subject in "${subjects[@]}"; do
        start_subject "$subject"
        startup=$elapsed_ms
        sleep "$settle"
        thread_counts "$app_pid" >"$work/threads.first"
        : >"$work/threads"
        start=$(now_ns)
        sample_threads "$app_pid" "$work/threads" &
        sampler=$!
        sleep "$seconds"
        elapsed_ns=$(($(now_ns) - start))
        thread_counts "$app_pid" >>"$work/threads"
        kill "$sampler" 2>/dev/null || true
        wait "$sampler" 2>/dev/null || true
        woken=$(growth_between "$work/threads.first" "$work/threads" 2)
        cpu_ns=$(growth_between "$work/threads.first" "$work/threads" 3)
        awk -v s="$subject" -v cpu="$cpu_ns" -v w="$woken" -v ns="$elapsed_ns" -v up="$startup" \
            -v rss="$(rollup_kib "$app_pid" Rss)" -v pd="$(rollup_kib "$app_pid" Private_Dirty)" \
            'BEGIN { printf "%s %.3f %.2f %d %d %d\n", s, 100 * cpu / ns, w / (ns / 1e9), up, rss, pd }' \
            >>"$results"
        stop_app
    done
    echo "round $round of $rounds done"
done

# Start-up alone, PEERS_STARTS (default 7) times more in turn: what a busy
# machine does to one start is large, a median of many tells more.
starts="$work/starts" # subject ms
: >"$starts"
for _ in $(seq 1 "${PEERS_STARTS:-7}"); do
    for subject in "${subjects[@]}"; do
        case "$subject" in floor | layout | empty30 | birdtray | before) ;; *) continue ;; esac
        start_subject "$subject"
        echo "$subject $elapsed_ms" >>"$starts"
        stop_app
    done
done

# Medians per subject and column; start-up from all its starts.
med() { awk -v s="$1" -v c="$2" '$1 == s { print $c }' "$results" | median; }
declare -A value spread
for subject in "${subjects[@]}"; do
    for c in 2 3 4 5 6; do value[$subject,$c]=$(med "$subject" "$c"); done
    all=$( (awk -v s="$subject" '$1 == s { print $4 }' "$results"; awk -v s="$subject" '$1 == s { print $2 }' "$starts") | sort -n)
    value[$subject,4]=$(median <<<"$all")
    # How far the starts spread: a busy machine's noise, seen beside the median.
    spread[$subject]=$(awk '{ v[NR] = $1 } END { if (NR) printf "(%d starts, quartiles %d-%d)", NR, v[int((NR + 3) / 4)], v[int((3 * NR + 3) / 4)] }' <<<"$all")
done
ratio() { # ratio <value> <reference>
    awk -v a="$1" -v b="$2" 'BEGIN { if (b == "" || b + 0 == 0) printf "%7s", "-"; else printf "%6.2fx", a / b }'
}
label() {
    case "$1" in
    floor) echo "floor (crawl only)" ;;
    layout) echo "floor (same layout)" ;;
    empty30) echo "tavrix empty, poll 30 s" ;;
    empty3) echo "tavrix empty, poll 3 s" ;;
    waiting3) echo "tavrix waiting, poll 3 s" ;;
    tray30) echo "tavrix in tray, poll 30 s" ;;
    traywait30) echo "  the same, waiting" ;;
    before) echo "earlier tavrix, empty, 30 s" ;;
    *) echo "$1" ;;
    esac
}
echo
echo "medians of $rounds rounds, ${seconds} s each (start-up: of ${PEERS_STARTS:-7} more starts too)"
echo "ratios: x floor (CPU and wakeups: the crawl only; start-up and memory: the same layout) / x birdtray"
names=([2]="CPU % of a core" [3]="wakeups/s (context switches)" [4]="exec to first paint, ms" [5]="RSS, MiB" [6]="Private_Dirty, MiB")
# The floor each column is measured against.
floor_of() { if [ "$1" -ge 4 ] && [ -n "${value[layout,$1]:-}" ]; then echo layout; else echo floor; fi; }
for c in 2 3 4 5 6; do
    echo "${names[$c]}:"
    f=$(floor_of "$c")
    for subject in "${subjects[@]}"; do
        v=${value[$subject,$c]}
        shown=$v
        [ "$c" -ge 5 ] && shown=$(awk -v k="$v" 'BEGIN { printf "%.1f", k / 1024 }')
        printf '  %-26s %9s  %s %s %s\n' "$(label "$subject")" "$shown" "$(ratio "$v" "${value[$f,$c]:-}")" \
            "$(ratio "$v" "${value[birdtray,$c]:-}")" "$([ "$c" = 4 ] && echo "${spread[$subject]:-}")"
    done
done

check() { # check <awk condition on a and b> <a> [b]: 1, 0, or nothing when a figure is missing
    awk -v a="$2" -v b="${3-x}" "BEGIN { if (a == \"\" || b == \"\") exit; print ($1) }"
}
goal() { # goal <text> <met: 1|0|empty when a figure is missing>
    if [ -z "$2" ]; then return 0; fi
    if [ "$2" = 1 ]; then echo "  met:     $1"; else echo "  NOT MET: $1"; fi
}
echo
echo "goals:"
goal "in the tray at 时间=30, at most 1 wakeup/s ($(printf '%s' "${value[tray30,3]:-}")/s)" \
    "$(check 'a <= 1' "${value[tray30,3]:-}")"
goal "shown, empty, 时间=30, at most 1.2x the floor's CPU ($(ratio "${value[empty30,2]:-}" "${value[floor,2]:-}"))" \
    "$(check 'a <= 1.2 * b' "${value[empty30,2]:-}" "${value[floor,2]:-}")"
goal "exec to the window's first paint at most 1.2x the same-layout floor's ($(ratio "${value[empty30,4]:-}" "${value[layout,4]:-}"))" \
    "$(check 'a <= 1.2 * b' "${value[empty30,4]:-}" "${value[layout,4]:-}")"
goal "exec to the window's first paint below birdtray's tray icon (${value[empty30,4]:-} vs ${value[birdtray,4]:-} ms)" \
    "$(check 'a < b' "${value[empty30,4]:-}" "${value[birdtray,4]:-}")"
goal "RSS at most 1.25x the same-layout floor's ($(ratio "${value[empty30,5]:-}" "${value[layout,5]:-}"))" \
    "$(check 'a <= 1.25 * b' "${value[empty30,5]:-}" "${value[layout,5]:-}")"
goal "Private_Dirty at or below birdtray's ($(ratio "${value[empty30,6]:-}" "${value[birdtray,6]:-}"))" \
    "$(check 'a <= b' "${value[empty30,6]:-}" "${value[birdtray,6]:-}")"
goal "waiting at 时间=3, at most 0.2 points of a core above empty at 时间=3 ($(awk -v a="${value[waiting3,2]:-}" -v b="${value[empty3,2]:-}" 'BEGIN { printf "%+.2f", a - b }'))" \
    "$(check 'a - b <= 0.2' "${value[waiting3,2]:-}" "${value[empty3,2]:-}")"
if [ -n "${PEERS_BASELINE:-}" ]; then
    for c in 4 5 6; do
        goal "${names[$c]} not worse than before ($(ratio "${value[empty30,$c]:-}" "${value[before,$c]:-}") of it; 5 % noise allowed)" \
            "$(check 'a <= 1.05 * b' "${value[empty30,$c]:-}" "${value[before,$c]:-}")"
    done
else
    echo "  (start-up and memory against an earlier build: PEERS_BASELINE=<its build directory>)"
fi
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
