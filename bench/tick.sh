#!/usr/bin/env bash
# Runs the poll-tick benchmark with the services it needs (MariaDB, keyring,
# audio sink), all started privately and stopped afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build}"
cmake --build "$build" --target tick_bench -j "$(nproc)" >/dev/null
exec dbus-run-session -- bash "$root/scripts/run-tests.sh" "$build" --run \
    env QT_QPA_PLATFORM=offscreen "$build/bench/tick_bench"
