#!/usr/bin/env bash
# Sets up, builds, starts the services the tests use (MariaDB, keyring, PulseAudio,
# Xvfb), runs every test through ctest, stops what it started and exits non-zero
# when anything failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TAVRIX_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

# Everything else runs on a private D-Bus session bus, which ends with it.
exec dbus-run-session -- bash "$root/scripts/run-tests.sh" "$build" "$@"
