#!/usr/bin/env bash
# Runs the poll-tick benchmark with the services it needs (MariaDB, keyring,
# audio sink), all started privately and stopped afterwards.
#
# Usage: bench/tick.sh [build-dir] [waiting-rows]     (default 10 000 waiting rows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build}"
cmake --build "$build" --target tick_bench -j2 >/dev/null
exec dbus-run-session -- bash "$root/scripts/run-tests.sh" "$build" --run \
    env QT_QPA_PLATFORM=offscreen "$build/bench/tick_bench" "${2:-10000}"
