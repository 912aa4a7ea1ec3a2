# Shared by the benches that time a window's start on the test X server.
# Source it; the sourcing script sets bench_name (its messages' prefix) and
# work (where each program's output is kept).
#
# start_timed <title regex> <program> [args]: starts the program (pid in
# app_pid) and sets elapsed_ms to the milliseconds from exec to a window of
# its with that title being viewable. Not to be called in a subshell:
# stop_app needs app_pid.

now_ns() { date +%s%N; }

start_timed() {
    local title="$1" program="$2" start
    shift 2
    start=$(now_ns)
    "$program" "$@" >>"$work/$(basename "$program").log" 2>&1 &
    app_pid=$!
    until xdotool search --all --onlyvisible --pid "$app_pid" --name "$title" >/dev/null 2>&1; do
        kill -0 "$app_pid" 2>/dev/null || {
            echo "$bench_name: $program ended before showing a window" >&2
            return 1
        }
        [ $(($(now_ns) - start)) -lt 30000000000 ] || {
            echo "$bench_name: no window from $program in 30 s" >&2
            return 1
        }
        sleep 0.01
    done
    elapsed_ms=$((($(now_ns) - start) / 1000000))
}

stop_app() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}
