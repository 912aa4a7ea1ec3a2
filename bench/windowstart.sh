# Shared by the benches that time a window's start on the test X server.
# Source it; the sourcing script sets bench_name (its messages' prefix), work
# (where each program's output is kept) and build (where bench/firstpaint is).
#
# start_timed <title regex> <program> [args]: starts the program (pid in
# app_pid) and sets elapsed_ms to the milliseconds from exec to its first
# paint of a window with that title ("" for any, a tray icon too), seen by
# bench/firstpaint from the X server's events (nothing polls meanwhile). Not
# to be called in a subshell: stop_app needs app_pid.

now_ns() { date +%s%N; }

start_timed() {
    local title="$1" program="$2" start ready
    shift 2
    [ -x "$build/bench/firstpaint" ] || {
        echo "$bench_name: $build/bench/firstpaint is missing (scripts/setup.sh bench installs libxcb-damage0-dev)" >&2
        return 1
    }
    coproc FIRSTPAINT { "$build/bench/firstpaint" "$title"; }
    read -r ready <&"${FIRSTPAINT[0]}"
    [ "$ready" = ready ] || {
        echo "$bench_name: firstpaint did not start" >&2
        return 1
    }
    start=$(now_ns)
    "$program" "$@" >>"$work/$(basename "$program").log" 2>&1 &
    app_pid=$!
    echo "$app_pid $start" >&"${FIRSTPAINT[1]}"
    if ! read -r elapsed_ms <&"${FIRSTPAINT[0]}"; then
        echo "$bench_name: no first paint from $program" >&2
        return 1
    fi
    wait "$FIRSTPAINT_PID" 2>/dev/null || true
}

stop_app() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}
