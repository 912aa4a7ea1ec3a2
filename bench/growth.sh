#!/usr/bin/env bash
# Runs growth_bench (growth per part of a poll tick) with the services it needs,
# all started privately and stopped afterwards.
#
# Usage: bench/growth.sh [runs] [build-dir] [part]
#   e.g. GROWTH_WRAPPER=heaptrack bench/growth.sh 300 build keyring (heaptrack writes into build-dir)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${1:-1000}"
build=$(cd "${2:-$root/build}" && pwd)
part="${3:-}"
cmake --build "$build" --target growth_bench -j2 >/dev/null
# shellcheck disable=SC2086 # the wrapper is a word list
exec dbus-run-session -- bash "$root/scripts/run-tests.sh" "$build" --run \
    env QT_QPA_PLATFORM=offscreen ${GROWTH_WRAPPER:-} "$build/bench/growth_bench" "$runs" "$part"
