#!/usr/bin/env bash
# Where tavrix's start-up time and memory go, beside its floor: bench/bare_window
# layout, the same window (menu bar, crawling headline, two tables) with nothing
# behind it. tavrix runs as deployed (SELECT-only user, password in the keyring,
# 时间=30, an empty table) on the test X server.
#  1. A timeline of the real program: each start runs under strace, which
#     records only the calls that mark a step (exec, opening a file,
#     connecting a socket, sending a statement; with seccomp-bpf no other call
#     stops), and bench/firstpaint sees its first paint from the X server's
#     events. The steps: exec; shared libraries loaded (the first file opened
#     that is not one); connected to X (QApplication); the first font file
#     opened; config.ini opened (the window is built, the first pass starts);
#     tishi.mp3 opened and the sound server connected; the session bus
#     connected (Qt's one connection, which the keyring read shares); the database connected; each of the three
#     statements sent; the first paint. Milliseconds from exec, medians of
#     STARTUP_RUNS (default 5) starts each, the two programs taking turns.
#     Tracing slows what it records a little; compare the steps, not the totals
#     (bench/peers.sh times starts untraced).
#  2. RSS and Private_Dirty per mapping 5 s after the first paint (each library,
#     the fonts, the heap, other anonymous memory), both programs side by side,
#     the largest differences first.
#  3. CPU from exec to the first paint, of every process on the machine: the
#     program's window thread and each of its other threads by name, the X
#     server, the window manager and the services it speaks to, from the
#     scheduler's own accounting (perf's sched_stat_runtime, machine-wide; the
#     span starts at the program's exec and lasts as long as its start did).
#     Medians of STARTUP_RUNS untraced starts each, the two taking turns. On two
#     cores what runs beside the window's thread also keeps it waiting for one.
#     Needs perf (scripts/setup.sh bench) and the right to trace the machine.
#
# Usage: bench/startup.sh [build-dir]   (a directory with src/tavrix, src/tavrix-password and bench/* will do)
# Starts and stops its own MariaDB, keyring, audio sink and Xvfb with jwm.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

# Outside the services: build, then run this script again inside them.
if [ -z "${TAVRIX_DB_ROOT:-}" ] || [ -z "${TAVRIX_XVFB_DIR:-}" ]; then
    [ -f "$build/CMakeCache.txt" ] && cmake --build "$build" --target tavrix tavrix-password bare_window firstpaint -j2 >/dev/null
    exec dbus-run-session -- bash "$root/scripts/run-tests.sh" "$build" --run bash "$root/bench/startup.sh" "$build"
fi

: "${TAVRIX_DB_HOST:?}" "${TAVRIX_RUN:?}" "${DISPLAY:?}"
runs="${STARTUP_RUNS:-5}"
work=$(mktemp -d "$TAVRIX_RUN/startup.XXXXXX")
app_pid=""
perf_pid=""
trap '[ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null; [ -n "$perf_pid" ] && kill -INT "$perf_pid" 2>/dev/null; true' EXIT
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "") }'; }

password='startup;pw=1 密'
# shellcheck source=/dev/null
source "$root/scripts/services/mariadb.sh"
: >"$work/no-rows.sql"
mariadb_reader_database "startup_$$" tavrix_ro "$password" "$work/no-rows.sql"
printf '%s\n' "$password" | "$build/src/tavrix-password" set >/dev/null
mkdir -p "$work/tavrix"
cp "$build/src/tavrix" "$work/tavrix/tavrix"
cp "$root/resources/tishi.mp3" "$work/tavrix/tishi.mp3"
sync "$work/tavrix/tavrix" # a fresh copy's unwritten pages would count as Private_Dirty
printf '[参数]\r\n时间=30\r\n服务器=%s\r\n数据库=%s\r\n用户=tavrix_ro\r\n' "$TAVRIX_DB_HOST" "startup_$$" \
    >"$work/tavrix/config.ini"

bench_name=startup
# shellcheck source=windowstart.sh
source "$root/bench/windowstart.sh"

# traced <title regex> <program> [args]: starts the program under strace
# (app_pid: the program's own pid) and waits for its first paint; the trace
# goes to $work/trace, the paint's time (ns since the epoch) to paint_ns.
traced() {
    local title="$1" program="$2" start ready elapsed
    shift 2
    coproc FIRSTPAINT { "$build/bench/firstpaint" "$title"; }
    read -r ready <&"${FIRSTPAINT[0]}"
    [ "$ready" = ready ] || return 1
    start=$(now_ns)
    strace -f -ttt -qq --seccomp-bpf -s 64 -e signal=none -e trace=execve,openat,connect,sendto,write \
        -o "$work/trace" "$program" "$@" >>"$work/$(basename "$program").log" 2>&1 &
    strace_pid=$!
    echo "0 $start" >&"${FIRSTPAINT[1]}" # strace's child draws: any process's window with the title
    read -r elapsed <&"${FIRSTPAINT[0]}" || {
        echo "startup: no first paint from $program" >&2
        return 1
    }
    wait "$FIRSTPAINT_PID" 2>/dev/null || true
    paint_ns=$((start + elapsed * 1000000))
    app_pid=$(awk 'NR == 1 { print $1; exit }' "$work/trace")
}
stop_traced() {
    kill "$app_pid" 2>/dev/null || true
    wait "$strace_pid" 2>/dev/null || true
    app_pid=""
}

# The steps a trace shows, "step ms-from-exec", in the order they came.
# Sockets: X by its path, the sound server by PULSE_SERVER's, the session bus
# by DBUS_SESSION_BUS_ADDRESS's, the database by its port.
bus_path=$(sed -n 's/^unix:\(abstract\|path\)=\([^,]*\).*/\2/p' <<<"${DBUS_SESSION_BUS_ADDRESS:-}")
steps_of() { # steps_of <trace> <paint ns>
    awk -v paint="$2" -v pulse="${PULSE_SERVER#unix:}" -v bus="$bus_path" '
        function mark(step, ts) { if (!(step in seen)) { seen[step] = 1; printf "%s %.1f\n", step, (ts - exec) * 1000 } }
        $3 ~ /^execve\(/ && !exec { exec = $2; mark("exec", $2); next }
        $3 ~ /^openat\(/ {
            if ($0 ~ /\.so[.0-9]*"/) { libs = 1; next }
            if (libs && $0 !~ /ld\.so\.cache/) mark("libraries-loaded", $2)
            if ($0 ~ /\.(ttf|ttc|otf|pfb|pcf)(\.gz)?"/) mark("first-font-file", $2)
            if ($0 ~ /config\.ini"/) mark("config.ini-window-built", $2)
            if ($0 ~ /tishi\.mp3"/) mark("tishi.mp3", $2)
        }
        $3 ~ /^connect\(/ {
            if ($0 ~ /X11-unix/) mark("x-connected", $2)
            if (pulse != "" && index($0, pulse)) mark("sound-server", $2)
            if (bus != "" && index($0, bus)) mark("session-bus-keyring", $2)
            if ($0 ~ /htons\(3306\)/) mark("database-connect", $2)
        }
        ($3 ~ /^sendto\(/ || $3 ~ /^write\(/) && $0 ~ /SELECT/ { mark("statement-" (++statements), $2) }
        END { printf "first-paint %.1f\n", (paint / 1e9 - exec) * 1000 }' "$1"
}

# RSS and Private_Dirty (KiB) per mapping group: "group rss private-dirty".
mappings_of() {
    awk '/^[0-9a-f]+-[0-9a-f]+ / { path = $6; for (i = 7; i <= NF; i++) path = path " " $i
                                      if (path == "") g = "anonymous"
                                      else if (path ~ /\.(ttf|ttc|otf|pcf)/) g = "fonts"
                                      else if (path ~ /^\/(memfd|dev\/shm|SYSV)/ || path ~ /^\/memfd:/) g = "shared-memory"
                                      else if (path ~ /^\[/) g = path
                                      else { n = split(path, part, "/"); g = part[n]; sub(/\.so[.0-9]*$/, ".so", g) }
                                      next }
         $1 == "Rss:" { rss[g] += $2 } $1 == "Private_Dirty:" { pd[g] += $2 }
         END { for (g in rss) print g, rss[g], pd[g] + 0 }' "/proc/$1/smaps"
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/steps.tavrix"
: >"$work/steps.floor"
for _ in $(seq 1 "$runs"); do
    traced '^bare_window$' "$build/bench/bare_window" layout
    stop_traced
    steps_of "$work/trace" "$paint_ns" >>"$work/steps.floor"
    traced '^QuorvelV15.0$' "$work/tavrix/tavrix"
    stop_traced
    steps_of "$work/trace" "$paint_ns" >>"$work/steps.tavrix"
done
echo "start-up timeline, ms from exec (medians of $runs traced starts each):"
printf '  %-26s %8s %8s\n' step tavrix floor
awk '{ if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } } END { for (i = 1; i <= n; i++) print order[i] }' \
    "$work/steps.tavrix" | while read -r step; do
    t=$(awk -v s="$step" '$1 == s { print $2 }' "$work/steps.tavrix" | median)
    f=$(awk -v s="$step" '$1 == s { print $2 }' "$work/steps.floor" | median)
    printf '  %-26s %8s %8s\n' "$step" "$t" "${f:--}"
done

# Memory per mapping, each program once, untraced.
start_timed '^bare_window$' "$build/bench/bare_window" layout
sleep 5
mappings_of "$app_pid" >"$work/maps.floor"
stop_app
start_timed '^QuorvelV15.0$' "$work/tavrix/tavrix"
sleep 5
mappings_of "$app_pid" >"$work/maps.tavrix"
stop_app
echo "memory per mapping 5 s after the first paint, KiB (groups of 100 KiB or more in either):"
printf '  %-34s %9s %9s %9s %9s %9s\n' mapping "RSS" "floor" "more" "PrivDirty" "floor"
awk 'FNR == NR { fr[$1] = $2; fp[$1] = $3; names[$1] = 1; next } { tr[$1] = $2; tp[$1] = $3; names[$1] = 1 }
     END { for (g in names) { tr_ = tr[g] + 0; fr_ = fr[g] + 0
               tt += tr_; ft += fr_; ttp += tp[g]; ftp += fp[g]
               if (tr_ >= 100 || fr_ >= 100) printf "%s %d %d %d %d %d\n", g, tr_, fr_, tr_ - fr_, tp[g], fp[g] }
           printf "~total %d %d %d %d %d\n", tt, ft, tt - ft, ttp, ftp }' "$work/maps.floor" "$work/maps.tavrix" |
    sort -k4,4nr | awk '{ printf "  %-34s %9d %9d %+9d %9d %9d\n", $1, $2, $3, $4, $5, $6 }'
# CPU per process (and per thread of the program) over one start: "who ms".
# The bench's own processes (perf, firstpaint, the shell) are left out.
cpu_of() { # cpu_of <perf data> <program pid> <ms from exec to first paint>
    perf script -i "$1" --ns -F comm,pid,tid,time,event,trace 2>/dev/null | awk -v app="$2" -v span="$3" '
        { split($2, id, "/"); t = $3 + 0 }
        $4 == "sched:sched_process_exec:" && id[1] == app && !from { from = t; to = t + span / 1000; next }
        $4 != "sched:sched_stat_runtime:" || !from || t < from || t > to { next }
        $1 == "perf" || $1 == "firstpaint" || $1 == "bash" || $1 == "date" { next }
        { ns = 0; for (i = 5; i <= NF; i++) if ($i ~ /^runtime=/) ns = substr($i, 9) + 0
          if (id[1] == app) who = (id[2] == app ? "1-window-thread" : "2-thread:" $1)
          else { if (!(id[1] in name)) { name[id[1]] = $1; getline line < ("/proc/" id[1] "/comm"); gsub(/ /, "_", line); if (line != "") name[id[1]] = line; close("/proc/" id[1] "/comm"); line = "" }
                 who = "3-" name[id[1]] }
          ms[who] += ns / 1e6; total += ns / 1e6 }
        END { for (w in ms) printf "%s %.2f\n", w, ms[w]; printf "4-total %.2f\n", total }'
}
if ! command -v perf >/dev/null; then
    echo "CPU by process: perf is missing (scripts/setup.sh bench installs linux-perf)"
elif ! perf record -q -a -e sched:sched_stat_runtime -o "$work/probe.data" -- true >/dev/null 2>&1; then
    echo "CPU by process: perf may not trace the whole machine here (root, or kernel.perf_event_paranoid=-1)"
else
    : >"$work/cpu.tavrix"
    : >"$work/cpu.floor"
    cpu_starts=0
    # timed_cpu <which> <title> <program> [args]: one start under perf.
    timed_cpu() {
        local which="$1"
        shift
        perf record -q -a -e sched:sched_stat_runtime -e sched:sched_process_exec -o "$work/cpu.data" \
            >/dev/null 2>&1 &
        perf_pid=$!
        sleep 0.5 # perf is tracing
        start_timed "$@"
        kill -INT "$perf_pid"
        wait "$perf_pid" 2>/dev/null || true
        perf_pid=""
        cpu_starts=$((cpu_starts + 1))
        cpu_of "$work/cpu.data" "$app_pid" "$elapsed_ms" | sed "s/^/$cpu_starts /" >>"$work/cpu.$which"
        echo "$cpu_starts 0-exec-to-first-paint $elapsed_ms" >>"$work/cpu.$which"
        stop_app
    }
    for _ in $(seq 1 "$runs"); do
        timed_cpu floor '^bare_window$' "$build/bench/bare_window" layout
        timed_cpu tavrix '^QuorvelV15.0$' "$work/tavrix/tavrix"
    done
    echo "CPU from exec to the first paint, ms (medians of $runs starts each; every process on the machine):"
    printf '  %-34s %8s %8s\n' "" tavrix floor
    # A row missing from a start counts 0 there.
    row_median() { # row_median <file> <row>
        awk -v r="$2" '{ starts[$1] = 1; if ($2 == r) v[$1] += $3 } END { for (s in starts) print v[s] + 0 }' "$1" | median
    }
    cat "$work/cpu.tavrix" "$work/cpu.floor" | awk '{ print $2 }' | sort -u | while read -r row; do
        label=${row#?-}
        case "$row" in
        0-*) label="exec to first paint (wall)" ;;
        1-*) label="its window's thread" ;;
        2-thread:*) label="its thread ${row#2-thread:}" ;;
        4-*) label="total" ;;
        esac
        t=$(row_median "$work/cpu.tavrix" "$row")
        f=$(row_median "$work/cpu.floor" "$row")
        # Rows below 0.1 ms in both (kernel threads, a thread before it was named) are left out.
        awk -v t="${t:-0}" -v f="${f:-0}" 'BEGIN { exit !(t >= 0.1 || f >= 0.1) }' || continue
        printf '  %-34s %8.1f %8.1f\n' "$label" "${t:-0}" "${f:-0}"
    done
fi
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
