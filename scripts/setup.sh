#!/usr/bin/env bash
# Installs every Debian package that building, running and testing tavrix need,
# and registers MariaDB's ODBC driver under the name the connection string uses.
# Safe to run again: installs only what is missing.
set -euo pipefail

packages=(
    # build
    cmake g++ make pkg-config clang-format
    qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qtkeychain-qt6-dev libsecret-1-dev libgl-dev unixodbc-dev libmpg123-dev
    qt6-base-private-dev # a test calls what the platform calls on log-off
    # run
    qt6-qpa-plugins libqt6sql6-odbc unixodbc odbcinst odbc-mariadb
    # Qt Multimedia's audio output talks to PulseAudio itself (libpulse0): no media plugin packages
    libqt6keychain1 libsecret-1-0 libqt6multimedia6 libmpg123-0
    fonts-noto-cjk
    # test services and tools
    mariadb-server mariadb-client
    dbus dbus-x11 gnome-keyring libsecret-tools
    xvfb jwm xdotool wmctrl x11-utils imagemagick
    pulseaudio pulseaudio-utils sox lame
    iproute2 util-linux procps python3
    # the Debian package: cpack's dpkg-shlibdeps run, its checks
    dpkg-dev file lintian
    # Windows sources and resource script, cross-checked by tests/windows/compile.sh
    # and run under Wine (64-bit only) by tests/windows/wine.sh
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The connection string names "MySQL ODBC 5.3 UNICODE Driver"; register MariaDB's
# Connector/ODBC under that name so the same string works here and on Windows.
driver_name="MySQL ODBC 5.3 UNICODE Driver"
lib=$(dpkg -L odbc-mariadb | grep -m1 '/libmaodbc\.so$')
if ! odbcinst -q -d -n "$driver_name" >/dev/null 2>&1; then
    tmp=$(mktemp)
    printf '[%s]\nDescription=MariaDB Connector/ODBC\nDriver=%s\nSetup=%s\nUsageCount=1\n' \
        "$driver_name" "$lib" "$lib" >"$tmp"
    $SUDO odbcinst -i -d -f "$tmp" >/dev/null
    rm -f "$tmp"
    echo "setup: registered ODBC driver \"$driver_name\" -> $lib"
fi
