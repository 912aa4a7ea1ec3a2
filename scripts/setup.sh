#!/usr/bin/env bash
# Installs the Debian packages tavrix needs, by purpose, and registers MariaDB's
# ODBC driver under the name the connection string uses (with "run").
#
#   scripts/setup.sh                       everything (what scripts/test.sh uses)
#   scripts/setup.sh run                   what the program needs on a desk
#   scripts/setup.sh build run             to build it and run it
#   scripts/setup.sh build run demo        and the demo's throwaway services (scripts/demo.sh)
#   scripts/setup.sh test | package        the test services and tools, incl. the
#                                          Windows cross tools; the .deb's tools
#   scripts/setup.sh windows               to build the Windows SDK and program
#                                          here (scripts/windows/sdk.sh) and the
#                                          installer; with "test", to run them
#   scripts/setup.sh bench                 what "test" installs, and a tray
#                                          monitor bench/peers.sh compares with
#
# Safe to run again: installs only what is missing.
set -euo pipefail

run_packages=(
    qt6-qpa-plugins libqt6sql6-odbc unixodbc odbcinst odbc-mariadb
    # the alert sound plays through libpulse0 on Linux: no Qt Multimedia, no media plugins
    libmpg123-0
    # the keyring over Qt's D-Bus module, its secrets encrypted with libcrypto
    libqt6dbus6 libssl3
    fonts-noto-cjk
)
build_packages=(
    cmake g++ make pkg-config
    # qt6-multimedia-dev: the Windows build's audio API; on Linux only a test and a bench use it
    qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libgl-dev unixodbc-dev libmpg123-dev
    libssl-dev # the keyring's encrypted session (libcrypto)
    libpulse-dev # the alert sound talks to PulseAudio itself on Linux
    qt6-translations-l10n # Qt's Chinese words, built into the program
)
# The demo's database, keyring and sound server, and its virtual screen.
demo_packages=(
    mariadb-server mariadb-client
    dbus gnome-keyring
    pulseaudio pulseaudio-utils
    xvfb jwm xdotool x11-utils imagemagick
)
test_packages=(
    clang-format
    qt6-base-private-dev # a test calls what the platform calls on log-off
    dbus-x11 wmctrl sox lame
    libsecret-tools # secret-tool: another client of the keyring beside the program
    iproute2 util-linux procps python3
    haproxy # the proxy in front of the read replicas of scripts/replicas.sh
    # a StatusNotifierItem tray for tests/e2e/sni.sh: the watcher, and D-Bus for its host
    haskell-status-notifier-item-utils python3-dbus
    python3-gi # the main loop of tst_connectivity's stand-in for NetworkManager (with python3-dbus)
    strace # tst_inifile kills a save at each of its steps
    # a KDE desk's wallet as the Secret Service (tests/fixtures/keyring/kde.sh);
    # its session needs QCA's OpenSSL plugin
    libkf5wallet-bin libqca-qt5-2-plugins
    # Windows sources and resource script, cross-checked by tests/windows/compile.sh
    # and run under Wine (64-bit only) by tests/windows/wine.sh
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64
    locales # a Chinese locale (code page 936) for Wine, compiled by tests/windows/e2e.sh
)
# scripts/windows/sdk.sh: Qt and libmpg123 cross-built from Debian's sources
# with Debian's MinGW-w64 and host Qt tools; then tavrix, its installers (nsis;
# wixl and msitools for the .msi).
windows_packages=(
    cmake ninja-build make pkg-config patch xz-utils bzip2 python3
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    qt6-base-dev qt6-base-dev-tools
    qt6-translations-l10n # Qt's Chinese words, built into the program
    nsis wixl msitools wine64
    # the signing step (packaging/windows/sign.sh), and the throwaway certificate the tests sign with
    osslsigncode openssl
    # Wine's Media Foundation resampler, which Qt's Windows audio output uses, is GStreamer's
    gstreamer1.0-plugins-base
)
# bench/peers.sh: Debian's birdtray, a Qt tray monitor, as a peer to compare with.
# bench/firstpaint times first paints from the X server's DAMAGE events.
bench_packages=(birdtray libxcb-damage0-dev linux-perf)
package_packages=(
    # the Debian package: cpack's dpkg-shlibdeps run, its checks
    dpkg-dev file lintian
)

purposes=("$@")
[ ${#purposes[@]} -gt 0 ] || purposes=(run build demo test package windows)
packages=()
register_driver=0
for purpose in "${purposes[@]}"; do
    case "$purpose" in
    run)
        packages+=("${run_packages[@]}")
        register_driver=1
        ;;
    build) packages+=("${build_packages[@]}") ;;
    demo) packages+=("${demo_packages[@]}") ;;
    test)
        # The tests build and run the program too.
        packages+=("${run_packages[@]}" "${build_packages[@]}" "${demo_packages[@]}" "${test_packages[@]}")
        register_driver=1
        ;;
    package) packages+=("${build_packages[@]}" "${package_packages[@]}") ;;
    windows) packages+=("${windows_packages[@]}") ;;
    bench)
        packages+=("${run_packages[@]}" "${build_packages[@]}" "${demo_packages[@]}" "${test_packages[@]}")
        packages+=("${bench_packages[@]}")
        register_driver=1
        ;;
    *)
        echo "setup: unknown purpose \"$purpose\" (run, build, demo, test, package, windows, bench)" >&2
        exit 2
        ;;
    esac
done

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

[ "$register_driver" = 1 ] || exit 0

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
