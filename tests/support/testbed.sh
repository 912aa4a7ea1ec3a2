#!/usr/bin/env bash
# Runs a shell test that needs the project's services only inside the test bed
# scripts/run-tests.sh sets up (the same rule as TestSupport::requireTestBed):
# the session bus must be the bed's own, whose address it wrote to
# $TAVRIX_RUN/bus-address. Anywhere else it stops before the test touches the
# desk's keyring, files or processes.
#   bash testbed.sh <command...>
if [ -z "${TAVRIX_RUN:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] ||
    [ "$(cat "$TAVRIX_RUN/bus-address" 2>/dev/null)" != "$DBUS_SESSION_BUS_ADDRESS" ]; then
    echo "$(basename "${2:-$1}"): not in the project's test bed (its private D-Bus session with a keyring," \
        "MariaDB and a sound server of its own), so it stops here and touches nothing on this desk. Run it" \
        "through scripts/test.sh (one test alone: scripts/test.sh -R '^<test>\$'; one service's tests:" \
        "scripts/test.sh -L keyring, or -L mariadb, pulse, x11, wine)." >&2
    exit 1
fi
exec "$@"
