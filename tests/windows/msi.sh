#!/usr/bin/env bash
# tavrix-<version>-x64.msi (tests/windows/build.sh) under Wine's own msiexec,
# as a software distribution tool runs it: silent installs, an upgrade to a
# higher version, a refused downgrade and the removal. The installed program
# must start and reach the test MariaDB; the upgrade replaces the program and
# keeps the desk's config.ini; the removal leaves only that config.ini.
#
# Usage: msi.sh <repo root> <fixtures dir> <out dir>
# Exits 77 (skipped) with the reason when no Windows SDK is found.
set -uo pipefail
root="$1" fixtures="$2" out="$3"

# shellcheck source=../e2e/checks.sh
source "$root/tests/e2e/checks.sh"
windows_build "$root" "$out"

wine_run_begin windows-msi
tray_icon() { wine_tray_icon; }
tray_menu_wait() { wine_tray_menu_wait; }
shots=$out

msi=$(find "$out/build" -maxdepth 1 -name 'tavrix-*-x64.msi' | head -1)
[ -n "$msi" ] || {
    echo "FAIL: the build made no tavrix-<version>-x64.msi"
    exit 1
}
version=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" { print $2 }')
# A higher version of the same program, its tavrix.exe told apart by a trailing
# mark (Windows ignores bytes after an executable's image).
IFS=. read -r major minor patch <<<"$version"
higher="$major.$minor.$((patch + 1))"
cp -r "$out/deploy/bin" "$work/higher"
printf 'upgrade %s' "$higher" >>"$work/higher/tavrix.exe"
bash "$root/packaging/windows/make-msi.sh" "$higher" "$work/higher" "$root/resources/tavrix.ico" \
    "$out/build/tavrix-end.exe" "$work/tavrix-$higher-x64.msi" >"$work/make-msi.log" 2>&1 || {
    cat "$work/make-msi.log"
    echo "FAIL: cannot make the higher version's package"
    exit 1
}
higher_msi="$work/tavrix-$higher-x64.msi"

dir=$(unix_path 'C:\Program Files\tavrix')
# msiexec's logs stay in the build folder, to read after a failure.
logs="$out/msi-logs"
rm -rf "$logs"
mkdir -p "$logs"
driver_key='HKLM\SOFTWARE\ODBC\ODBCINST.INI\ODBC Drivers'
driver='MySQL ODBC 5.3 UNICODE Driver'

winepath_of() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# msiexec <log name> <arguments...>: Wine's msiexec, silent, with a full log;
# waits until every process of the prefix is done; its status.
msiexec() {
    local log=$1 status
    shift
    timeout 300 "$wine" msiexec "$@" /qn /l*v "$(winepath_of "$logs/$log")" >>"$logs/msiexec.out" 2>&1
    status=$?
    timeout 120 "$wineserver" -w
    return "$status"
}
# The uninstall entries named tavrix, one line each: "<DisplayVersion>".
registered_versions() {
    "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
        awk '/^HKEY/ { name = ""; version = "" }
             $1 == "DisplayName" { name = $3 }
             $1 == "DisplayVersion" { version = $3 }
             name == "tavrix" && version != "" { print version; name = "" }'
}
registered_as() { [ "$(registered_versions | paste -sd ' ')" = "$1" ]; }
program_files=(tavrix.exe tavrix-password.exe tavrix-check.exe tishi.mp3 config.ini
    Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll Qt6Sql.dll Qt6Multimedia.dll libmpg123-0.dll
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
    platforms/qwindows.dll styles/qwindowsvistastyle.dll sqldrivers/qsqlodbc.dll)
all_in_place() {
    local file
    for file in "${program_files[@]}"; do
        [ -f "$dir/$file" ] || {
            echo "    missing: $file"
            return 1
        }
    done
}
# logged_folder <log> <property>: the folder the package's property named, as
# the log's property dump says. (Windows gives a package installed for all
# users the all-users Start menu; Wine's msi gives the installing user's.)
logged_folder() {
    local folder
    folder=$(tr -d '\r' <"$logs/$1" | sed -n "s/^Property(S): $2 = //p" | tail -1)
    [ -n "$folder" ] && unix_path "$folder"
}
startup_entry() { [ -f "$startup/tavrix.lnk" ]; }
no_startup_entry() { ! startup_entry; }
# The check tool's entry opens a console that stays open: cmd.exe /k tavrix-check.exe.
check_entry() {
    [ -f "$menu/tavrix/tavrix-check.lnk" ] && strings -el "$menu/tavrix/tavrix-check.lnk" | grep -qi 'tavrix-check.exe'
}
# odbc_note <log>: the package said the driver is missing (a property the log shows).
odbc_note() { grep -aq '^Property(S): ODBCDRIVERNOTE = The ODBC driver' "$logs/$1"; }
no_odbc_note() { ! odbc_note "$1"; }
nothing_left_but_config() { [ "$(cd "$dir" && find . -mindepth 1 | sort | paste -sd ' ')" = "./config.ini" ]; }

# --- a silent install on a machine without the ODBC driver
msiexec install.log /i "$(winepath_of "$msi")"
status=$?
check "msiexec /i $(basename "$msi") /qn succeeds (status $status)" test "$status" -eq 0
menu=$(logged_folder install.log ProgramMenuFolder)
startup=$(logged_folder install.log StartupFolder)
check "the log names the Start menu and Startup folders" test -n "$menu" -a -n "$startup"
check "the program, Qt with its plugins, libmpg123 and the runtime are in Program Files" all_in_place
check "a Start-menu entry for tavrix is made" test -f "$menu/tavrix/tavrix.lnk"
check "a Start-menu entry runs tavrix-check in a console that stays open" check_entry
check "no Startup entry without STARTUP=1" no_startup_entry
check "it is registered as tavrix $version" registered_as "$version"
check "the log says the ODBC driver is not registered" odbc_note install.log

# --- the installed program starts and reaches the database
install_desk_database "tavrix_msi_$$" "$dir"

# tavrix-check.exe as installed: its help, the password's tool, Windows' advice on the driver
# run_check <log> [VAR=value...]: tavrix-check.exe in its folder; its status.
run_check() {
    local log=$1
    shift
    (cd "$dir" && env "$@" "$wine" tavrix-check.exe) >"$work/$log" 2>&1
}
(cd "$dir" && "$wine" tavrix-check.exe '/?') >"$work/check-help.log" 2>&1
status=$?
check "tavrix-check.exe /? prints its usage (status $status)" grep -q '^Usage: tavrix-check' "$work/check-help.log"
run_check check-no-password.log
status=$?
check "tavrix-check.exe without a stored password fails (status $status)" test "$status" -eq 1
check "it says where tavrix-password.exe is" \
    grep -aq 'tavrix-password\.exe.*C:\\Program Files\\tavrix' "$work/check-no-password.log"
printf '%s\r\n' "$reader_password" | (cd "$dir" && "$wine" tavrix-password.exe set) >"$work/password.log" 2>&1
status=$?
check "the installed tavrix-password.exe stores the password (status $status)" test "$status" -eq 0
# No ODBC driver: the driver manager reads an empty folder of driver lists.
mkdir "$work/no-drivers"
run_check check-no-driver.log ODBCSYSINI="$work/no-drivers" ODBCINSTINI=odbcinst.ini HOME="$work/no-drivers"
status=$?
check "tavrix-check.exe without the ODBC driver fails (status $status)" test "$status" -eq 1
windows_advice() { grep -q 'odbcad32.exe' "$work/check-no-driver.log" && ! grep -q 'odbcinst' "$work/check-no-driver.log"; }
check "it says how to install the driver on Windows" windows_advice
run_check check.log
status=$?
check "with the password and the driver every step of tavrix-check.exe passes (status $status)" test "$status" -eq 0
(cd "$dir" && exec "$wine" tavrix.exe) >"$work/tavrix.log" 2>&1 &
app_pid=$!
check "the installed program comes up" until_ok 60 has_main_window
check "the installed program reaches the database" until_ok 20 runs_above 0
has_tray_icon() { tray_icon >/dev/null; }
check "its tray icon is docked" until_ok 20 has_tray_icon
wine_exit_from_tray "退出 ends the installed program"
if [ -n "$app_pid" ]; then
    kill -9 "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=""
fi

# --- an upgrade to a higher version over the running program, the driver now
# registered, the Startup entry asked for
(cd "$dir" && exec "$wine" tavrix.exe) >"$work/tavrix-again.log" 2>&1 &
app_pid=$!
check "the installed program comes up again" until_ok 60 has_main_window
"$wine" reg add "$driver_key" /v "$driver" /t REG_SZ /d Installed /f >/dev/null 2>&1
msiexec upgrade.log /i "$(winepath_of "$higher_msi")" STARTUP=1
status=$?
check "the upgrade to $higher succeeds (status $status)" test "$status" -eq 0
check "the running program was asked to end, and ended" until_ok 20 ended
app_pid=""
check "it replaces the program" cmp -s "$work/higher/tavrix.exe" "$dir/tavrix.exe"
check "it keeps the desk's changed config.ini" cmp -s "$work/config.desk" "$dir/config.ini"
check "only $higher is registered now" registered_as "$higher"
check "STARTUP=1 makes the all-users Startup entry" startup_entry
check "with the driver registered the log has no ODBC note" no_odbc_note upgrade.log

# --- a lower version does not install over it
msiexec downgrade.log /i "$(winepath_of "$msi")"
status=$?
check "installing $version over $higher is refused (status $status)" test "$status" -ne 0
check "$higher stays" registered_as "$higher"
check "and its program" cmp -s "$work/higher/tavrix.exe" "$dir/tavrix.exe"

# --- the removal takes the program and its entries, leaves config.ini
msiexec remove.log /x "$(winepath_of "$higher_msi")"
status=$?
check "msiexec /x /qn succeeds (status $status)" test "$status" -eq 0
check "it removes the program files, leaving config.ini" nothing_left_but_config
check "the desk's config.ini is as it was" cmp -s "$work/config.desk" "$dir/config.ini"
check "it removes the Start-menu entries" test ! -e "$menu/tavrix"
check "it removes the Startup entry" no_startup_entry
check "nothing is registered" registered_as ""
echo "windows msi: $((SECONDS - started)) s after the build"
