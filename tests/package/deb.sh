#!/usr/bin/env bash
# Makes the Debian package from a build folder with cpack and checks it: file
# name, control fields, files, conffiles and maintainer scripts, lintian. As
# root it then installs, reinstalls and purges it with the real dpkg in a
# private mount namespace whose /etc, /usr and /var are throwaway overlays of
# the real ones, so the system itself is never touched.
# Usage: deb.sh <build folder> <source folder> <version>
set -euo pipefail

driver="MySQL ODBC 5.3 UNICODE Driver"
marker=/var/lib/tavrix/odbc-driver-registered

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs as root inside the private mount namespace (see the end of the file).
install_checks() {
    local deb=$1 resources=$2 work=$3 dir

    mount -t tmpfs tmpfs "$work/ns"
    for dir in etc usr var; do
        mkdir "$work/ns/$dir" "$work/ns/$dir.work"
        mount -t overlay overlay \
            -o "lowerdir=/$dir,upperdir=$work/ns/$dir,workdir=$work/ns/$dir.work" "/$dir"
    done
    # man-db rebuilds its whole index after each dpkg run unless told not to.
    rm -f /var/lib/man-db/auto-update
    # Starts without the driver name, as on a machine set up by hand.
    cp /etc/odbcinst.ini "$work/odbcinst.ini.orig"
    while odbcinst -q -d -n "$driver" >/dev/null 2>&1; do
        odbcinst -u -d -n "$driver" >/dev/null
    done

    echo "-- install"
    dpkg -i "$deb" </dev/null
    [ "$(dpkg-query -W -f='${Status}' tavrix)" = "install ok installed" ] || fail "not installed"
    local lib
    lib=$(odbcinst -q -d -n "$driver" | sed -n 's/^Driver=//p')
    [[ "$lib" == */libmaodbc.so && -f "$lib" ]] || fail "driver not registered: '$lib'"
    [ -e "$marker" ] || fail "postinst did not note that it registered the driver"
    [ "$(readlink /usr/lib/tavrix/config.ini)" = /etc/tavrix/config.ini ] || fail "config.ini link"
    [ "$(readlink -f /usr/bin/tavrix)" = /usr/lib/tavrix/tavrix ] || fail "/usr/bin/tavrix"
    cmp "$resources/config.ini" /etc/tavrix/config.ini || fail "installed config.ini differs"
    # The installed program finds every library it links.
    /usr/bin/tavrix-password --help >/dev/null || fail "installed tavrix-password does not run"
    /usr/bin/tavrix-check --help >/dev/null || fail "installed tavrix-check does not run"
    getent group tavrix >/dev/null || fail "no group tavrix"
    # Autostart for everyone: the administrator's own link, no conffile edited.
    ln -s /usr/share/tavrix/tavrix-autostart.desktop /etc/xdg/autostart/tavrix.desktop
    ! ldd /usr/lib/tavrix/tavrix | grep 'not found' || fail "tavrix misses libraries"
    [ "$(stat -c '%U:%G %a' /etc/tavrix)" = "root:tavrix 2775" ] || fail "/etc/tavrix: $(stat -c '%U:%G %a' /etc/tavrix)"
    [ "$(stat -c '%U:%G %a' /etc/tavrix/config.ini)" = "root:tavrix 664" ] || fail "config.ini: $(stat -c '%U:%G %a' /etc/tavrix/config.ini)"

    # A member of tavrix saves through the link the way the settings dialog
    # does (new file beside the old one, renamed over it); others cannot.
    local gid nobody=65534
    gid=$(getent group tavrix | cut -d: -f3)
    if setpriv --reuid=$nobody --regid=$nobody --clear-groups \
        sed -i --follow-symlinks 's/^时间=.*/时间=7/' /usr/lib/tavrix/config.ini 2>/dev/null; then
        fail "a user outside the group tavrix changed config.ini"
    fi
    setpriv --reuid=$nobody --regid="$gid" --clear-groups \
        sed -i --follow-symlinks 's/^时间=.*/时间=5/' /usr/lib/tavrix/config.ini ||
        fail "a member of tavrix cannot save config.ini"
    [ -L /usr/lib/tavrix/config.ini ] || fail "saving replaced the link"
    grep -qx '时间=5' /etc/tavrix/config.ini || fail "save did not arrive in /etc/tavrix/config.ini"
    [ "$(stat -c %G /etc/tavrix/config.ini)" = tavrix ] || fail "saved config.ini lost the group tavrix"

    echo "-- upgrade over the changed config.ini, as a fleet does it: no question asked"
    DEBIAN_FRONTEND=noninteractive dpkg -i --force-confdef --force-confold "$deb" </dev/null
    grep -qx '时间=5' /etc/tavrix/config.ini || fail "reinstalling replaced the changed config.ini"
    [ "$(odbcinst -q -d -n "$driver" | sed -n 's/^UsageCount=//p')" = 1 ] || fail "driver registered twice"
    [ -f /etc/xdg/autostart/tavrix.desktop ] || fail "the upgrade broke the autostart link"

    echo "-- remove"
    dpkg --remove tavrix </dev/null
    [ ! -e /usr/lib/tavrix ] || fail "/usr/lib/tavrix left after remove"
    grep -qx '时间=5' /etc/tavrix/config.ini || fail "remove deleted the settings"
    odbcinst -q -d -n "$driver" >/dev/null 2>&1 || fail "remove unregistered the driver"

    echo "-- purge"
    dpkg --purge tavrix </dev/null
    [ ! -e /etc/tavrix ] || fail "/etc/tavrix left after purge: $(ls -A /etc/tavrix)"
    [ ! -e /var/lib/tavrix ] || fail "/var/lib/tavrix left after purge"
    ! odbcinst -q -d -n "$driver" >/dev/null 2>&1 || fail "purge left the driver it registered"
    ! dpkg-statoverride --list '/etc/tavrix*' >/dev/null || fail "purge left statoverrides"
    ! getent group tavrix >/dev/null || fail "purge left the group tavrix it made"
    [ ! -L /etc/xdg/autostart/tavrix.desktop ] || fail "purge left the autostart link"

    echo "-- install and purge with the driver and the group there beforehand"
    cp "$work/odbcinst.ini.orig" /etc/odbcinst.ini
    local before
    before=$(odbcinst -q -d -n "$driver")
    addgroup --system --quiet tavrix
    dpkg -i "$deb" </dev/null
    [ ! -e "$marker" ] || fail "postinst claims a registration it did not make"
    dpkg --purge tavrix </dev/null
    [ "$(odbcinst -q -d -n "$driver")" = "$before" ] || fail "purge changed a registration it did not make"
    getent group tavrix >/dev/null || fail "purge removed a group it did not make"
}

if [ "${1:-}" = --inside ]; then
    shift
    install_checks "$@"
    exit 0
fi

build=$1 source=$2 version=$3
resources="$source/resources"
work=$(mktemp -d /tmp/tavrix-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "-- cpack"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb="$work/out/tavrix_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$work/out")"

echo "-- control fields"
dpkg-deb -I "$deb" control
[ "$(dpkg-deb -f "$deb" Package)" = tavrix ] || fail "Package"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture"
depends=$(dpkg-deb -f "$deb" Depends)
# Found by dpkg-shlibdeps, then the parts loaded at run time and the tools
# the maintainer scripts use.
for package in libc6 libqt6core6 libqt6widgets6 libqt6sql6 libqt6dbus6 libssl3 libodbc2 libmpg123-0 libpulse0 \
    libqt6sql6-odbc odbc-mariadb odbcinst qt6-qpa-plugins adduser; do
    [[ ", $depends," =~ ", $package"[\ ,] ]] || fail "Depends lacks $package: $depends"
done
# The online check asks NetworkManager over Qt's D-Bus: no Qt Network (nor the
# Kerberos and libproxy it would load).
[[ "$depends" != *libqt6network6* ]] || fail "Depends names Qt Network: $depends"
# The keyring is spoken to through Qt's D-Bus module: no libsecret.
[[ "$depends" != *libsecret* ]] || fail "Depends names libsecret: $depends"
# The alert sound is decoded by libmpg123: no media plugin package.
[[ "$depends" != *gstreamer* ]] || fail "Depends names a GStreamer package: $depends"
# Without a CJK font every Chinese text is boxes: one of Debian's is required.
[[ ", $depends," =~ ", fonts-noto-cjk | fonts-wqy-microhei | "[^,]*"," ]] || fail "Depends lacks a CJK font: $depends"

echo "-- files"
dpkg-deb -x "$deb" "$work/root"
(cd "$work/root" && find . ! -type d | sort) >"$work/files"
diff -u - "$work/files" <<'LIST' || fail "file list"
./etc/tavrix/config.ini
./usr/bin/tavrix
./usr/bin/tavrix-check
./usr/bin/tavrix-password
./usr/lib/tavrix/config.ini
./usr/lib/tavrix/tavrix
./usr/lib/tavrix/tavrix-check
./usr/lib/tavrix/tavrix-password
./usr/lib/tavrix/tishi.mp3
./usr/share/applications/tavrix.desktop
./usr/share/doc/tavrix/changelog.gz
./usr/share/doc/tavrix/copyright
./usr/share/icons/hicolor/64x64/apps/tavrix.png
./usr/share/man/man1/tavrix-check.1.gz
./usr/share/man/man1/tavrix-password.1.gz
./usr/share/man/man1/tavrix.1.gz
./usr/share/tavrix/tavrix-autostart.desktop
LIST
r="$work/root"
[ "$(readlink "$r/usr/lib/tavrix/config.ini")" = /etc/tavrix/config.ini ] || fail "config.ini is no link to /etc"
[ "$(readlink "$r/usr/bin/tavrix")" = ../lib/tavrix/tavrix ] || fail "/usr/bin/tavrix link"
[ "$(readlink "$r/usr/bin/tavrix-password")" = ../lib/tavrix/tavrix-password ] || fail "/usr/bin/tavrix-password link"
cmp "$resources/config.ini" "$r/etc/tavrix/config.ini"
cmp "$resources/tishi.mp3" "$r/usr/lib/tavrix/tishi.mp3"
cmp "$resources/tavrix.desktop" "$r/usr/share/applications/tavrix.desktop"
# Autostart is off until an administrator links the entry into /etc/xdg/autostart.
[ ! -e "$r/etc/xdg/autostart" ] || fail "the package starts tavrix at login by itself"
grep -qx 'Exec=tavrix' "$r/usr/share/tavrix/tavrix-autostart.desktop" || fail "autostart entry: Exec"
! grep -q '^Hidden=' "$r/usr/share/tavrix/tavrix-autostart.desktop" || fail "the autostart entry hides itself"
for program in tavrix tavrix-password tavrix-check; do
    [ -x "$r/usr/lib/tavrix/$program" ] || fail "$program not executable"
done
zcat "$r/usr/share/doc/tavrix/changelog.gz" | head -1 | grep -q "^tavrix ($version) " ||
    fail "changelog does not start with $version"

echo "-- conffiles and maintainer scripts"
dpkg-deb -e "$deb" "$work/control"
diff -u - "$work/control/conffiles" <<'LIST' || fail "conffiles"
/etc/tavrix/config.ini
LIST
for script in postinst postrm; do
    [ -x "$work/control/$script" ] || fail "$script missing or not executable"
    sh -n "$work/control/$script" || fail "$script: syntax"
done

echo "-- lintian"
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

if [ "$(id -u)" -ne 0 ]; then
    echo "-- install: skipped, a private mount namespace with overlays needs root"
    exit 0
fi
mkdir "$work/ns"
unshare --mount --propagation private bash "$0" --inside "$deb" "$resources" "$work"
echo "-- all checks passed"
