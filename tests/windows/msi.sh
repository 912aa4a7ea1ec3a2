#!/usr/bin/env bash
# tavrix-<version>-x64.msi (tests/windows/build.sh) under Wine's own msiexec,
# as a software distribution tool runs it: silent installs, to another folder
# than Program Files, an upgrade to a higher version without properties (as
# Group Policy runs it), a rebuild of that version, a refused downgrade and the
# removal. The installed program must start and reach the test MariaDB; the
# upgrade replaces the program in the folder of the installed one and keeps
# the desk's config.ini; the rebuild replaces it; the removal leaves only that
# config.ini.
#
# Usage: msi.sh <repo root> <fixtures dir> <out dir>
# Exits 77 (skipped) with the reason when no Windows SDK is found.
set -uo pipefail
root="$1" fixtures="$2" out="$3"

# shellcheck source=installtest.sh
source "$root/tests/windows/installtest.sh"
install_test_begin windows-msi

# A higher version of the same program, signed with a throwaway certificate,
# and a rebuild of that version.
throwaway_certificate
program_folder higher "$higher" upgrade
signing make_msi higher "$higher"
higher_msi="$work/higher.msi"
program_folder rebuild "$higher" rebuild
make_msi rebuild "$higher"
rebuild_msi="$work/rebuild.msi"

# Installed into another folder than Program Files: the upgrades must stay there.
dir=$(unix_path 'C:\Apps\tavrix')
driver_key='HKLM\SOFTWARE\ODBC\ODBCINST.INI\ODBC Drivers'
driver='MySQL ODBC 5.3 UNICODE Driver'

# logged_folder <log> <property>: the folder the package's property named, as
# the log's property dump says. (Windows gives a package installed for all
# users the all-users Start menu; Wine's msi gives the installing user's.)
logged_folder() {
    local folder
    folder=$(logged_property "$1" "$2")
    [ -n "$folder" ] && unix_path "$folder"
}
# logged_property <log> <property>: its value as the log's last property dump says.
logged_property() { tr -d '\r' <"$logs/$1" | sed -n "s/^Property(S): $2 = //p" | tail -1; }
startup_entry() { [ -f "$startup/tavrix.lnk" ]; }
no_startup_entry() { ! startup_entry; }
# odbc_note <log>: the package said the driver is missing (a property the log shows).
odbc_note() { grep -aq '^Property(S): ODBCDRIVERNOTE = The ODBC driver' "$logs/$1"; }
no_odbc_note() { ! odbc_note "$1"; }
nothing_left_but_config() { holds_only "$dir" ./config.ini; }
# install_location <text>: what "Apps & features" is told of the installed folder.
install_location() {
    local locations
    locations=$("$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
        tr -d '\r' | awk '$1 == "InstallLocation" { $1 = ""; $2 = ""; sub(/^ +/, ""); print }')
    grep -qxF "$1" <<<"$locations"
}
installed_in_apps() { [ "$(logged_property "$1" INSTALLDIR)" = 'C:\Apps\tavrix\' ]; }
# The Start-menu entry's target (a shortcut holds it in UTF-16 or the ANSI code page).
menu_entry_in_apps() {
    local held
    held=$(strings -a "$menu/tavrix/tavrix.lnk" && strings -a -el "$menu/tavrix/tavrix.lnk")
    grep -qixF 'C:\Apps\tavrix\tavrix.exe' <<<"$held" && return 0
    echo "    the shortcut's strings: $(paste -sd ' ' <<<"$held")"
    return 1
}
# shows <log>: a failed check's output, to read in the test's.
shows() { sed 's/^/    /' "$work/$1"; }
program_files_folder=$(unix_path 'C:\Program Files\tavrix')

# --- a silent install on a machine without the ODBC driver, into
# C:\Apps\tavrix, the desk's settings given as properties
desk_database "tavrix_msi_$$"
msiexec install.log /i "$(winepath_of "$msi")" 'INSTALLDIR=C:\Apps\tavrix' "DBSERVER=$TAVRIX_DB_HOST" \
    "DBNAME=$database" DBUSER=tavrix_ro INTERVAL=2
status=$?
check "msiexec /i $(basename "$msi") /qn INSTALLDIR=C:\Apps\tavrix DBSERVER=.. DBNAME=.. DBUSER=.. INTERVAL=2 succeeds (status $status)" \
    test "$status" -eq 0
check "the settings given are in config.ini, its comments and other lines kept" preset_config "$dir/config.ini"
cp "$dir/config.ini" "$work/config.desk"
menu=$(logged_folder install.log ProgramMenuFolder)
startup=$(logged_folder install.log StartupFolder)
check "the log names the Start menu and Startup folders" test -n "$menu" -a -n "$startup"
check "the program, Qt with its plugins, libmpg123 and the runtime are in C:\Apps\tavrix" all_in_place "$dir"
check "Apps & features is told the folder" install_location 'C:\Apps\tavrix\'
check "a Start-menu entry for tavrix is made" test -f "$menu/tavrix/tavrix.lnk"
check "a Start-menu entry runs tavrix-check in a console that stays open" check_entry
check "no Startup entry without STARTUP=1" no_startup_entry
check "it is registered as tavrix $version" registered_as "$version"
check "the log says the ODBC driver is not registered" odbc_note install.log

# --- the installed program starts and reaches the database with the settings the package wrote
# tavrix-check.exe as installed: its help, the password's tool, Windows' advice on the driver
# run_check <log> [VAR=value...]: tavrix-check.exe in its folder; its status.
run_check() {
    local log=$1
    shift
    (cd "$dir" && env "$@" "$wine" tavrix-check.exe) >"$work/$log" 2>&1
}
(cd "$dir" && "$wine" tavrix-check.exe '/?') >"$work/check-help.log" 2>&1
status=$?
check "tavrix-check.exe /? prints its usage (status $status)" grep -q '^用法:tavrix-check' "$work/check-help.log"
run_check check-no-password.log
status=$?
check "tavrix-check.exe without a stored password fails (status $status)" test "$status" -eq 1
check "it says where tavrix-password.exe is" \
    grep -aq 'tavrix-password\.exe.*C:\\Apps\\tavrix' "$work/check-no-password.log"
printf '%s\r\n' "$reader_password" | (cd "$dir" && "$wine" tavrix-password.exe set) >"$work/password.log" 2>&1
status=$?
check "the installed tavrix-password.exe stores the password (status $status)" test "$status" -eq 0
# No ODBC driver: the driver manager reads an empty folder of driver lists.
mkdir "$work/no-drivers"
run_check check-no-driver.log ODBCSYSINI="$work/no-drivers" ODBCINSTINI=odbcinst.ini HOME="$work/no-drivers"
status=$?
check "tavrix-check.exe without the ODBC driver fails (status $status)" test "$status" -eq 1
windows_advice() { grep -q 'odbcad32.exe' "$work/check-no-driver.log" && ! grep -q 'odbcinst' "$work/check-no-driver.log"; }
check "it says how to install the driver on Windows" windows_advice || shows check-no-driver.log
run_check check.log
status=$?
check "with the password and the driver every step of tavrix-check.exe passes (status $status)" test "$status" -eq 0 ||
    shows check.log
run_installed "$dir"

# --- an upgrade to a higher version over the running program, the driver now
# registered, without properties (as Group Policy installs it)
start_installed "$dir" tavrix-again.log
check "the installed program comes up again" until_ok 60 has_main_window
"$wine" reg add "$driver_key" /v "$driver" /t REG_SZ /d Installed /f >/dev/null 2>&1
msiexec upgrade.log /i "$(winepath_of "$higher_msi")"
status=$?
check "the upgrade to $higher without properties succeeds (status $status)" test "$status" -eq 0
check "the running program was asked to end, and ended" until_ok 20 ended
app_pid=""
check "it installs into the installed version's folder" installed_in_apps upgrade.log
check "it replaces the program there" cmp -s "$work/higher/tavrix.exe" "$dir/tavrix.exe"
check "it keeps the desk's changed config.ini" cmp -s "$work/config.desk" "$dir/config.ini"
check "it puts nothing into Program Files" gone "$program_files_folder"
check "only $higher is registered now" registered_as "$higher"
check "the signed package verifies" signed "$higher_msi"
check "an unsigned one does not" unsigned "$msi"
check "its programs and DLLs as installed verify" signed "$dir/tavrix.exe" "$dir/tavrix-password.exe" \
    "$dir/tavrix-check.exe" "$dir/Qt6Core.dll" "$dir/libstdc++-6.dll" "$dir/platforms/qwindows.dll"
signed_end() {
    msiinfo extract "$higher_msi" Binary.TavrixEnd >"$work/tavrix-end-signed.exe" && signed "$work/tavrix-end-signed.exe"
}
check "so does the tavrix-end.exe it runs" signed_end
check "the Start-menu entry runs the program there" menu_entry_in_apps
check "with the driver registered the log has no ODBC note" no_odbc_note upgrade.log

# --- a rebuild of the same version replaces it; the Startup entry asked
# for, and a new poll interval: it replaces 时间 in the desk's config.ini
msiexec rebuild.log /i "$(winepath_of "$rebuild_msi")" STARTUP=1 INTERVAL=5
status=$?
check "installing a rebuild of $higher succeeds (status $status)" test "$status" -eq 0
check "it replaces the program" cmp -s "$work/rebuild/tavrix.exe" "$dir/tavrix.exe"
check "$higher is registered once" registered_as "$higher"
check "it stays in the installed version's folder" installed_in_apps rebuild.log
sed 's/^时间=2\r$/时间=5\r/' "$work/config.desk" >"$work/config.interval"
check "INTERVAL=5 replaces 时间 in the desk's config.ini, and nothing else" cmp -s "$work/config.interval" "$dir/config.ini"
cp "$dir/config.ini" "$work/config.desk"
check "STARTUP=1 makes the all-users Startup entry" startup_entry

# --- a lower version does not install over it
msiexec downgrade.log /i "$(winepath_of "$msi")"
status=$?
check "installing $version over $higher is refused (status $status)" test "$status" -ne 0
check "$higher stays" registered_as "$higher"
check "and its program" cmp -s "$work/rebuild/tavrix.exe" "$dir/tavrix.exe"

# --- the removal takes the program and its entries, leaves config.ini
msiexec remove.log /x "$(winepath_of "$rebuild_msi")"
status=$?
check "msiexec /x /qn succeeds (status $status)" test "$status" -eq 0
check "it removes the program files, leaving config.ini" nothing_left_but_config
check "the desk's config.ini is as it was" cmp -s "$work/config.desk" "$dir/config.ini"
check "it removes the Start-menu entries" test ! -e "$menu/tavrix"
check "it removes the Startup entry" no_startup_entry
check "nothing is registered" registered_as ""
echo "windows msi: $((SECONDS - started)) s after the build"
