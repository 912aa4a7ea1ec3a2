#!/usr/bin/env bash
# tavrix-setup.exe (tests/windows/build.sh) under Wine, as a fleet roll-out
# runs it: silent installs and uninstalls. The installed program must start and
# reach the test MariaDB; an install over the running program asks it to end,
# at once when it shows its start-up report; an upgrade and the uninstaller
# keep a changed config.ini unless told to remove it; the uninstaller removes
# the rest and nothing of other programs in the folder. An older version, an
# old Windows and an install by the MSI package are refused, and the MSI
# package refuses to install over this one.
#
# Usage: installer.sh <repo root> <fixtures dir> <out dir>
# Exits 77 (skipped) with the reason when no Windows SDK is found.
set -uo pipefail
root="$1" fixtures="$2" out="$3"

# shellcheck source=installtest.sh
source "$root/tests/windows/installtest.sh"
install_test_begin windows-installer

dir=$(unix_path 'C:\Program Files\tavrix')
menu=$(unix_path 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs')
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\tavrix'
install() { setup_run "$setup" "$@"; }
registered() { "$wine" reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1; }
unregistered() { ! registered; }
# The all-users Startup folder ("StartUp" in Wine; Windows ignores the case).
startup_entry() { find "$menu" -maxdepth 2 -ipath "$menu/startup/tavrix.lnk" | grep -q .; }
no_startup_entry() { ! startup_entry; }
nothing_left_but_config() { holds_only "$dir" ./config.ini; }
# msi_refused <log> <text>: the package stopped at its launch conditions (Wine's
# msiexec logs no message of them), one of which says the text.
msi_refused() {
    local conditions
    conditions=$(msiinfo export "$msi" LaunchCondition)
    grep -aq 'LaunchConditions\. Return value [03]\.' "$logs/$1" && grep -qF "$2" <<<"$conditions"
}

# --- an older Windows than the program runs on: both installers refuse
wine_windows_version win7
install
status=$?
check "tavrix-setup.exe /S on Windows 7 is refused (status $status)" test "$status" -eq 3
msiexec old-windows.log /i "$(winepath_of "$msi")"
status=$?
check "so is the MSI package (status $status)" test "$status" -ne 0
check "it stops at a launch condition that says which Windows it needs" msi_refused old-windows.log 'needs 64-bit Windows 10 version 1809'
check "nothing is installed" gone "$dir"
check "nothing is registered" registered_as ""
wine_windows_version win10

# --- a silent install
install
status=$?
check "tavrix-setup.exe /S succeeds (status $status)" test "$status" -eq 0
check "the program, Qt with its plugins, libmpg123 and the runtime are in Program Files" all_in_place "$dir" uninstall.exe
check "a Start-menu entry is made" test -f "$menu/tavrix/tavrix.lnk"
check "a Start-menu entry runs tavrix-check in a console that stays open" check_entry
check "no Startup entry without /STARTUP" no_startup_entry
check "the uninstaller is registered" registered
check "as tavrix $version" registered_as "$version"
# The size "Apps & features" shows, in KiB: about the installed folder's.
estimated_size() {
    local kib
    kib=$("$wine" reg query "$uninstall_key" /v EstimatedSize 2>/dev/null | tr -d '\r' | awk '$1 == "EstimatedSize" { print strtonum($3) }')
    [ -n "$kib" ] && [ "$kib" -gt $(($(du -sk "$dir" | cut -f1) / 2)) ]
}
check "the uninstall entry has the installed size" estimated_size

# --- the same version again, over a copy showing its start-up report (the
# shipped config.ini names no server): asked to end, it ends at once, itself
start_installed "$dir" tavrix-report.log
check "the installed program without settings shows its start-up report" until_ok 60 has_wine_start_report
install
status=$?
check "installing the same version over it succeeds (status $status)" test "$status" -eq 0
check "the copy in its start-up report was asked to end, and ended by itself (status 0)" ended_normally
kill_left
check "the same version replaces the installed one: one entry" registered_as "$version"

# --- the installed program starts and reaches the database
install_desk_database "tavrix_setup_$$" "$dir"
printf '%s\r\n' "$reader_password" | (cd "$dir" && "$wine" tavrix-password.exe set) >"$work/password.log" 2>&1
status=$?
check "the installed tavrix-password.exe stores the password (status $status)" test "$status" -eq 0
run_installed "$dir"

# --- installing again over the running program: it is asked to end; the desk's config.ini stays
start_installed "$dir" tavrix-again.log
check "the installed program comes up again" until_ok 60 has_main_window
install
status=$?
check "installing over it succeeds (status $status)" test "$status" -eq 0
check "the running program was asked to end, and ended" until_ok 20 ended
app_pid=""
check "installing again keeps the changed config.ini" cmp -s "$work/config.desk" "$dir/config.ini"

# --- a higher version, signed with a throwaway certificate, upgrades it; the
# older one is then refused
throwaway_certificate
program_folder higher "$higher" upgrade
signing make_setup higher "$higher"
setup_run "$work/higher-setup.exe"
status=$?
check "the upgrade to $higher succeeds (status $status)" test "$status" -eq 0
check "it replaces the program" cmp -s "$work/higher/tavrix.exe" "$dir/tavrix.exe"
check "it keeps the changed config.ini" cmp -s "$work/config.desk" "$dir/config.ini"
check "only $higher is registered" registered_as "$higher"
check "the signed setup verifies" signed "$work/higher-setup.exe"
check "an unsigned one does not" unsigned "$setup"
check "its programs, DLLs and uninstaller as installed verify" signed "$dir/tavrix.exe" "$dir/tavrix-check.exe" \
    "$dir/Qt6Core.dll" "$dir/platforms/qwindows.dll" "$dir/uninstall.exe"
install
status=$?
check "installing $version over $higher is refused (status $status)" test "$status" -eq 3
check "$higher stays" registered_as "$higher"
check "and its program" cmp -s "$work/higher/tavrix.exe" "$dir/tavrix.exe"

# --- the uninstaller removes the program, keeps the changed config.ini
uninstall "$dir"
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
uninstall "$dir" /REMOVECONFIG
check "uninstall /REMOVECONFIG leaves no program folder" gone "$dir"
check "it removes the Startup entry" no_startup_entry

# --- an unchanged config.ini goes with the program
install
until_ok 10 test -f "$dir/tavrix.exe"
uninstall "$dir"
check "an unchanged config.ini is removed with the program" gone "$dir"

# --- into a folder other programs use: the uninstaller leaves their files,
# also one in a folder of the same name as one of the program's
tools=$(unix_path 'C:\Tools')
foreign="$work/foreign"
mkdir -p "$foreign/7z-lang" "$foreign/platforms"
for file in putty.exe 7z.exe 7z.dll 7z-lang/zh.txt platforms/qoffscreen.dll; do
    head -c 4096 /dev/urandom >"$foreign/$file"
done
cp -r "$foreign" "$tools"
install "/DBSERVER=$TAVRIX_DB_HOST" "/DBNAME=$database" /DBUSER=tavrix_ro /INTERVAL=2 "/D=C:\\Tools"
status=$?
check "tavrix-setup.exe /S /DBSERVER=.. /DBNAME=.. /DBUSER=.. /INTERVAL=2 /D=C:\\Tools beside other programs succeeds (status $status)" \
    test "$status" -eq 0
check "the program is in C:\\Tools" all_in_place "$tools" uninstall.exe
check "the settings given are in config.ini, its comments and other lines kept" preset_config "$tools/config.ini"
uninstall "$tools" /REMOVECONFIG
check "the uninstaller leaves the other programs' files and nothing of its own" diff -r "$foreign" "$tools"

# --- one installer at a time: the package refuses to install over
# tavrix-setup.exe's tavrix, and tavrix-setup.exe over the package's
install
status=$?
check "tavrix-setup.exe installs again (status $status)" test "$status" -eq 0
msiexec over-setup.log /i "$(winepath_of "$msi")"
status=$?
check "the MSI package over tavrix-setup.exe's tavrix is refused (status $status)" test "$status" -ne 0
check "it stops at a launch condition that says to uninstall that one first" msi_refused over-setup.log 'installed on this computer with tavrix-setup.exe'
check "tavrix-setup.exe's install stays the only one" registered_as "$version"
uninstall "$dir" /REMOVECONFIG
check "which its uninstaller removes" gone "$dir"
msiexec msi-first.log /i "$(winepath_of "$msi")"
status=$?
check "the MSI package then installs (status $status)" test "$status" -eq 0
install
status=$?
check "tavrix-setup.exe over the package's tavrix is refused (status $status)" test "$status" -eq 3
check "the package's install stays the only one" registered_as "$version"
check "with no uninstall.exe of tavrix-setup.exe" test ! -e "$dir/uninstall.exe"
msiexec msi-remove.log /x "$(winepath_of "$msi")"
status=$?
check "and msiexec /x removes it (status $status)" test "$status" -eq 0
echo "windows installer: $((SECONDS - started)) s after the build"
