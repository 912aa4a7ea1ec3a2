#!/usr/bin/env bash
# Makes tavrix-<version>-x64.msi of an installed Windows folder with msitools:
# wixl-heat lists the folder's files (config.ini has a component of its own in
# tavrix.wxs), wixl builds the package, and msibuild sets what wixl has no
# attribute for (see the queries below). Made by the build target "msi".
#
#   make-msi.sh VERSION APP_DIR ICON END_EXE OUT.msi
# END_EXE: tavrix-end.exe (tavrix-end.cpp), which the package runs to end
# running copies of the program. Given a certificate (see sign.sh) it signs
# the files of APP_DIR in place.
set -euo pipefail
[ $# -eq 5 ] || {
    echo "usage: make-msi.sh VERSION APP_DIR ICON END_EXE OUT.msi" >&2
    exit 2
}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
version=$1 app=$(cd "$2" && pwd) icon=$3 end=$4 out=$5
for tool in wixl wixl-heat msibuild msiinfo; do
    command -v "$tool" >/dev/null || {
        echo "make-msi.sh: $tool is missing; run scripts/setup.sh windows" >&2
        exit 1
    }
done
[ -f "$app/tavrix.exe" ] && [ -f "$app/config.ini" ] || {
    echo "make-msi.sh: $app holds no tavrix.exe and config.ini" >&2
    exit 1
}
# Windows 10 1809, the oldest Qt 6.4 runs on (tavrix.nsi refuses the same).
min_build=17763
work=$(mktemp -d /tmp/tavrix-msi.XXXXXX)
trap 'rm -rf "$work"' EXIT

# wixl takes the sources' names relative to where it runs.
ln -s "$app" "$work/app"
cp "$icon" "$work/tavrix.ico"
cp "$end" "$work/tavrix-end.exe"
# Given a certificate (sign.sh): every program and DLL, the program the
# package runs, and the package.
if [ -n "${TAVRIX_SIGN_PKCS12:-}" ]; then
    find "$app" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | xargs -0 bash "$here/sign.sh"
    bash "$here/sign.sh" "$work/tavrix-end.exe"
fi
cd "$work"
find app/ -type f ! -path app/config.ini | LC_ALL=C sort |
    wixl-heat -p app/ --component-group ProgramFiles --var var.SourceDir --directory-ref INSTALLDIR --win64 >files.wxs
wixl -a x64 -D Version="$version" -D SourceDir=app -D Win64=yes -o tavrix.msi "$here/tavrix.wxs" files.wxs

# What wixl 0.101 has no attribute for, set in the tables:
# - config.ini is NeverOverwrite (128: not installed where one exists) and
#   Permanent (16: an upgrade or uninstall leaves it);
# - the Startup entry only with STARTUP=1, and removed with the program: a
#   component whose condition is false at the removal would be left behind;
# - STARTUP, INSTALLDIR and the desk settings are passed to the installing
#   service (Secure), and the settings written after the files by the
#   installed tavrix-preset.exe (Preset: type 34, an installed program, +1024
#   deferred, +2048 as the system; a failure fails the install);
# - the old version is removed right after InstallInitialize, in the same
#   transaction (all files are then new: tavrix.exe keeps one file version),
#   and the same version counts as an old one (512: VersionMaxInclusive): a
#   rebuild replaces it, where it would otherwise be installed beside it;
# - the remembered folder is taken right after AppSearch found it, unless
#   INSTALLDIR was given, and ARPINSTALLLOCATION once the folder is known;
# - the launch conditions: Windows 10 1809 (build MIN_BUILD) or later, and
#   no tavrix of tavrix-setup.exe (its uninstall entry); "Installed OR" lets
#   an installed package always be removed;
# - ICACLS is set before the deferred action that runs it is scheduled, and
#   the ODBC note right after AppSearch found the driver or not; running
#   copies are asked to end after InstallValidate (before the old version's
#   removal and the new files): the action runs tavrix-end.exe from the
#   Binary table (type 2), its exit status ignored (+64).
upgrade_code=$(msiinfo export tavrix.msi Property | tr -d '\r' | awk -F'\t' '$1 == "UpgradeCode" { print $2 }')
msibuild tavrix.msi \
    -q "UPDATE Component SET Attributes = 400 WHERE Component = 'Config'" \
    -q "UPDATE Component SET Condition = 'STARTUP = \"1\" OR REMOVE ~= \"ALL\"' WHERE Component = 'StartupEntry'" \
    -q "UPDATE Property SET Value = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;STARTUP;INSTALLDIR;DBSERVER;DBNAME;DBUSER;INTERVAL' WHERE Property = 'SecureCustomProperties'" \
    -q "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('Preset', 3106, 'INSTALLDIR', '\"[INSTALLDIR]tavrix-preset.exe\" \"--server=[DBSERVER]\" \"--database=[DBNAME]\" \"--user=[DBUSER]\" \"--interval=[INTERVAL]\"')" \
    -q "UPDATE InstallExecuteSequence SET Sequence = 4002 WHERE Action = 'Preset'" \
    -q "UPDATE InstallExecuteSequence SET Sequence = 51 WHERE Action = 'OdbcDriverNote'" \
    -q "UPDATE InstallExecuteSequence SET Sequence = 52 WHERE Action = 'UseRememberedDir'" \
    -q "UPDATE InstallUISequence SET Sequence = 52 WHERE Action = 'UseRememberedDir'" \
    -q "UPDATE InstallExecuteSequence SET Sequence = 1002 WHERE Action = 'SetInstallLocation'" \
    -q "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'" \
    -q "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('$upgrade_code', '$version', 513, 'WIX_UPGRADE_DETECTED')" \
    -q "INSERT INTO LaunchCondition (Condition, Description) VALUES ('Installed OR WINDOWSBUILD >= $min_build', 'tavrix needs 64-bit Windows 10 version 1809 (build $min_build) or later.')" \
    -q "INSERT INTO LaunchCondition (Condition, Description) VALUES ('Installed OR NOT SETUPINSTALL', 'tavrix was installed on this computer with tavrix-setup.exe: uninstall it first (Apps & features), then install this package.')" \
    -q "UPDATE InstallExecuteSequence SET Sequence = 1001 WHERE Action = 'IcaclsPath'" \
    -q "UPDATE InstallExecuteSequence SET Sequence = 1501 WHERE Action = 'RemoveExistingProducts'" \
    -q "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('EndRunning', 66, 'TavrixEnd', '\"[INSTALLDIR]tavrix.exe\"')" \
    -q "UPDATE InstallExecuteSequence SET Sequence = 1450 WHERE Action = 'EndRunning'"
bash "$here/sign.sh" tavrix.msi
cd - >/dev/null
mv "$work/tavrix.msi" "$out"
