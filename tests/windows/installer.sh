#!/usr/bin/env bash
# tavrix-setup.exe (tests/windows/build.sh) under Wine, as a fleet roll-out
# runs it: silent installs and uninstalls. The installed program must start and
# reach the test MariaDB; an install over the running program asks it to end;
# an upgrade and the uninstaller keep a changed config.ini unless told to
# remove it; the uninstaller removes the rest.
#
# Usage: installer.sh <repo root> <fixtures dir> <out dir>
# Exits 77 (skipped) with the reason when no Windows SDK is found.
set -uo pipefail
root="$1" fixtures="$2" out="$3"

# shellcheck source=../e2e/checks.sh
source "$root/tests/e2e/checks.sh"
windows_build "$root" "$out"

wine_run_begin windows-installer
tray_icon() { wine_tray_icon; }
tray_menu_wait() { wine_tray_menu_wait; }
shots=$out

setup="$out/build/tavrix-setup.exe"
dir=$(unix_path 'C:\Program Files\tavrix')
menu=$(unix_path 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs')
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\tavrix'

# install <arguments...>: the setup, silent; its status.
install() { timeout 300 "$wine" "$setup" /S "$@" >>"$work/setup.log" 2>&1; }
# uninstall <arguments...>: the uninstaller, silent. It runs from a copy of
# itself and returns at once: wait until every process of the prefix is done.
uninstall() {
    timeout 300 "$wine" "$(winepath_of "$dir/uninstall.exe")" /S "$@" >>"$work/setup.log" 2>&1 &&
        timeout 120 "$wineserver" -w
}
winepath_of() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
registered() { "$wine" reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1; }
unregistered() { ! registered; }
program_files=(tavrix.exe tavrix-password.exe tavrix-check.exe uninstall.exe tishi.mp3 config.ini
    Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll Qt6Sql.dll Qt6Multimedia.dll libmpg123-0.dll
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
    platforms/qwindows.dll styles/qwindowsvistastyle.dll sqldrivers/qsqlodbc.dll)
# The all-users Startup folder ("StartUp" in Wine; Windows ignores the case).
startup_entry() { find "$menu" -maxdepth 2 -ipath "$menu/startup/tavrix.lnk" | grep -q .; }
no_startup_entry() { ! startup_entry; }
all_in_place() {
    local file
    for file in "${program_files[@]}"; do
        [ -f "$dir/$file" ] || {
            echo "    missing: $file"
            return 1
        }
    done
}
# gone <folder>: it does not exist; says what is left otherwise.
gone() {
    [ ! -e "$1" ] && return 0
    echo "    left: $(cd "$1" && find . -mindepth 1 | sort | paste -sd ' ')"
    return 1
}
nothing_left_but_config() { [ "$(cd "$dir" && find . -mindepth 1 | sort | paste -sd ' ')" = "./config.ini" ]; }

# --- a silent install
install
status=$?
check "tavrix-setup.exe /S succeeds (status $status)" test "$status" -eq 0
check "the program, Qt with its plugins, libmpg123 and the runtime are in Program Files" all_in_place
check "a Start-menu entry is made" test -f "$menu/tavrix/tavrix.lnk"
# The check tool's entry opens a console that stays open: cmd.exe /k tavrix-check.exe.
check_entry() {
    [ -f "$menu/tavrix/tavrix-check.lnk" ] && strings -el "$menu/tavrix/tavrix-check.lnk" | grep -qi 'tavrix-check.exe'
}
check "a Start-menu entry runs tavrix-check in a console that stays open" check_entry
check "no Startup entry without /STARTUP" no_startup_entry
check "the uninstaller is registered" registered
# The size "Apps & features" shows, in KiB: about the installed folder's.
estimated_size() {
    local kib
    kib=$("$wine" reg query "$uninstall_key" /v EstimatedSize 2>/dev/null | tr -d '\r' | awk '$1 == "EstimatedSize" { print strtonum($3) }')
    [ -n "$kib" ] && [ "$kib" -gt $(($(du -sk "$dir" | cut -f1) / 2)) ]
}
check "the uninstall entry has the installed size" estimated_size

# --- the installed program starts and reaches the database
install_desk_database "tavrix_setup_$$" "$dir"
printf '%s\r\n' "$reader_password" | (cd "$dir" && "$wine" tavrix-password.exe set) >"$work/password.log" 2>&1
status=$?
check "the installed tavrix-password.exe stores the password (status $status)" test "$status" -eq 0
(cd "$dir" && exec "$wine" tavrix.exe) >"$work/tavrix.log" 2>&1 &
app_pid=$!
check "the installed program comes up" until_ok 60 has_main_window
check "the installed program reaches the database" until_ok 20 runs_above 0
has_tray_icon() { tray_icon >/dev/null; }
check "its tray icon is docked" until_ok 20 has_tray_icon
wine_exit_from_tray "退出 ends the installed program"
if [ -n "$app_pid" ]; then # it did not end: the installs below would find its files in use
    kill -9 "$app_pid" 2>/dev/null # Wine's processes may outlive a plain kill
    wait "$app_pid" 2>/dev/null
    app_pid=""
fi

# --- installing again over the running program: it is asked to end; the desk's config.ini stays
(cd "$dir" && exec "$wine" tavrix.exe) >"$work/tavrix-again.log" 2>&1 &
app_pid=$!
check "the installed program comes up again" until_ok 60 has_main_window
install
status=$?
check "installing over it succeeds (status $status)" test "$status" -eq 0
check "the running program was asked to end, and ended" until_ok 20 ended
app_pid=""
check "installing again keeps the changed config.ini" cmp -s "$work/config.desk" "$dir/config.ini"

# --- the uninstaller removes the program, keeps the changed config.ini
uninstall
check "the silent uninstaller removes the program files" nothing_left_but_config
check "it keeps the changed config.ini" cmp -s "$work/config.desk" "$dir/config.ini"
check "it removes the Start-menu entry" test ! -e "$menu/tavrix"
check "it unregisters itself" unregistered

# --- /STARTUP adds the all-users Startup entry; /REMOVECONFIG removes everything
install /STARTUP
status=$?
check "tavrix-setup.exe /S /STARTUP succeeds (status $status)" test "$status" -eq 0
check "/STARTUP makes the all-users Startup entry" startup_entry
check "the kept config.ini is used again" cmp -s "$work/config.desk" "$dir/config.ini"
uninstall /REMOVECONFIG
check "uninstall /REMOVECONFIG leaves no program folder" gone "$dir"
check "it removes the Startup entry" no_startup_entry

# --- an unchanged config.ini goes with the program
install
until_ok 10 test -f "$dir/tavrix.exe"
uninstall
check "an unchanged config.ini is removed with the program" gone "$dir"
echo "windows installer: $((SECONDS - started)) s after the build"
