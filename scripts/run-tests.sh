#!/usr/bin/env bash
# Inner half of test.sh: runs on a private D-Bus session bus. Starts the services,
# runs ctest (extra arguments go to ctest) or, after --run, the given command;
# stops the services on any exit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$1"
shift

export TAVRIX_RUN
TAVRIX_RUN=$(mktemp -d /tmp/tavrix-test.XXXXXX)
export TAVRIX_ROOT="$root" TAVRIX_BUILD="$build"

services=()
for file in "$root"/scripts/services/*.sh; do
    # shellcheck source=/dev/null
    source "$file"
    services+=("$(basename "$file" .sh)")
done

stop_all() {
    local s
    for s in "${services[@]}"; do
        "${s}_stop" || true
    done
    rm -rf "$TAVRIX_RUN"
}
trap stop_all EXIT

for s in "${services[@]}"; do
    echo "test: starting $s"
    "${s}_start"
done

# The tests' guard (tests/support) runs them only on this bus.
printf '%s' "$DBUS_SESSION_BUS_ADDRESS" >"$TAVRIX_RUN/bus-address"

cd "$build"
if [ "${1:-}" = "--run" ]; then
    shift
    "$@"
else
    ctest --output-on-failure "$@"
fi
