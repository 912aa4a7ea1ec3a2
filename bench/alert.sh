#!/usr/bin/env bash
# Runs the alert player's soak with a private PulseAudio null sink: tishi.mp3
# re-opened and played 10 000 times, then a 20 MB MP3 (about 9 minutes of
# sound, made here with sox and lame) re-opened 1 000 times, and played for
# 3 s at a time to show the memory it takes while playing.
#   bench/alert.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build}"
cmake --build "$build" --target alert_soak -j "$(nproc)" >/dev/null

export TAVRIX_RUN
TAVRIX_RUN=$(mktemp -d /tmp/tavrix-alert.XXXXXX)
# shellcheck source=../scripts/services/pulse.sh
source "$root/scripts/services/pulse.sh"
trap 'pulse_stop; rm -rf "$TAVRIX_RUN"' EXIT
pulse_start

big="$TAVRIX_RUN/big.mp3"
sox -D -n -r 44100 -c 2 -b 16 -t wav - synth 524 sine 440 sine 660 vol 0.5 2>/dev/null |
    lame --quiet -b 320 - "$big"
echo "== tishi.mp3 ($(stat -c %s "$root/resources/tishi.mp3") bytes), 10000 cycles, a tick every 1 ms"
"$build/bench/alert_soak" 10000 1
echo "== big.mp3 ($(stat -c %s "$big") bytes), 1000 cycles, a tick every 1 ms"
"$build/bench/alert_soak" 1000 1 "$big"
echo "== big.mp3, 10 cycles of 3 s of playing"
"$build/bench/alert_soak" 10 3000 "$big"
