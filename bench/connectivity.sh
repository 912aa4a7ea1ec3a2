#!/usr/bin/env bash
# Runs connectivity_bench twice on a system bus of its own (a dbus-daemon
# standing in for it): with nothing owning NetworkManager's name, so the check
# reads the interfaces, and with tests/fixtures/networkmanager answering
# "connected globally". Run it in a network namespace of its own
# (/work/netns-run or unshare -n with an interface up).
#
# Usage: bench/connectivity.sh [build-dir] [rounds] [checks per round]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cmake --build "$build" --target connectivity_bench -j2 >/dev/null
work=$(mktemp -d)
bus_pid="" fixture_pid=""
cleanup() {
    [ -n "$fixture_pid" ] && kill "$fixture_pid" 2>/dev/null
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

dbus-daemon --session --nofork --print-address=1 --address="unix:path=$work/bus" >"$work/address" 2>/dev/null &
bus_pid=$!
for _ in $(seq 100); do [ -s "$work/address" ] && break; sleep 0.1; done
export DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$work/address")

echo "== without NetworkManager (the interfaces decide)"
"$build/bench/connectivity_bench" "${2:-7}" "${3:-1000}"

/usr/bin/python3 "$root/tests/fixtures/networkmanager/networkmanager.py" state 70 >"$work/fixture" &
fixture_pid=$!
for _ in $(seq 100); do grep -q ready "$work/fixture" 2>/dev/null && break; sleep 0.1; done
echo "== NetworkManager answering on the bus"
"$build/bench/connectivity_bench" "${2:-7}" "${3:-1000}"
