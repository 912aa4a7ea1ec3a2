# Source this file for stop_pidfile.

# stop_pidfile <pidfile> [seconds]: ends the process the file names, if it
# still runs; one that has not gone after that many seconds (5) is killed. A
# missing or empty file stops nothing. Always succeeds, under set -e too.
stop_pidfile() {
    local pidfile="$1" seconds="${2:-5}" pid i
    [ -s "$pidfile" ] || return 0
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || return 0
    for i in $(seq 1 $((seconds * 10))); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
}
