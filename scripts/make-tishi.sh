#!/usr/bin/env bash
# Regenerates resources/tishi.mp3, the alert tone: two short rising beeps
# (880 Hz then 1175 Hz) with soft edges, about 1.2 s, mono, encoded as a small
# constant-bitrate MP3. Needs sox and lame (see setup.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# -D everywhere: no dither, so every run writes the same bytes.
rate=22050
beep() { # frequency, length in seconds
    sox -D -n -r "$rate" -c 1 -b 16 "$tmp/beep$1.wav" synth "$2" sine "$1" fade q 0.02 "$2" 0.08 vol 0.6
}
beep 880 0.35
beep 1175 0.5
sox -D -n -r "$rate" -c 1 -b 16 "$tmp/gap.wav" trim 0 0.1
sox -D -n -r "$rate" -c 1 -b 16 "$tmp/tail.wav" trim 0 0.25
sox -D "$tmp/beep880.wav" "$tmp/gap.wav" "$tmp/beep1175.wav" "$tmp/tail.wav" "$tmp/tishi.wav"

lame --quiet -b 32 -m m --resample 22.05 "$tmp/tishi.wav" "$root/resources/tishi.mp3"
ls -l "$root/resources/tishi.mp3"
