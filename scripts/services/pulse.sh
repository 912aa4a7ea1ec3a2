# A real PulseAudio daemon with one null sink, private to this test run: its
# runtime, state and cookie files live under $TAVRIX_RUN/pulse and clients find
# it through PULSE_SERVER. Source this file; call pulse_start/pulse_stop.

# shellcheck source=../pidfile.sh
source "$(dirname "${BASH_SOURCE[0]}")/../pidfile.sh"

pulse_start() {
    local dir="$TAVRIX_RUN/pulse"
    mkdir -p -m 700 "$dir/runtime" "$dir/config" "$dir/state"
    export PULSE_SERVER="unix:$dir/native"
    export PULSE_COOKIE="$dir/cookie"
    # Clients would otherwise make a runtime directory under /tmp and link it from ~/.config.
    export PULSE_RUNTIME_PATH="$dir/runtime"
    # As root pulseaudio only warns (it is meant for per-user sessions); -n skips
    # the default.pa so nothing probes real sound cards.
    XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config" PULSE_STATE_PATH="$dir/state" \
        pulseaudio --daemonize=yes --exit-idle-time=-1 -n --use-pid-file=yes \
        --log-target=file:"$dir/pulse.log" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
        --load="module-null-sink sink_name=nullsink" || {
        echo "pulse: pulseaudio did not start" >&2
        cat "$dir/pulse.log" >&2
        return 1
    }
    local i
    for i in $(seq 1 100); do
        if pactl info >/dev/null 2>&1; then
            pactl set-default-sink nullsink
            return 0
        fi
        sleep 0.1
    done
    echo "pulse: pactl info never answered" >&2
    cat "$dir/pulse.log" >&2
    return 1
}

pulse_stop() {
    stop_pidfile "$TAVRIX_RUN/pulse/runtime/pid"
}
