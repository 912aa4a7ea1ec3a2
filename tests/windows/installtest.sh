# Shared by the installer runs (installer.sh, msi.sh): their start after the
# Windows build, both installers' commands, the installed files and the
# installed program's run up to "退出" from its tray. Source it after setting
# root, fixtures and out; it builds, boots Wine and sets the names below.

# shellcheck source=../e2e/checks.sh
source "$root/tests/e2e/checks.sh"

# install_test_begin <name>: the Windows build, then a booted Wine prefix
# (wine_run_begin) and the package and setup the build made.
install_test_begin() {
    windows_build "$root" "$out"
    wine_run_begin "$1"
    # Wine's prefix says Windows 7, which both installers refuse.
    wine_windows_version win10
    shots=$out
    setup="$out/build/tavrix-setup.exe"
    msi=$(find "$out/build" -maxdepth 1 -name 'tavrix-*-x64.msi' | head -1)
    [ -n "$msi" ] || {
        echo "FAIL: the build made no tavrix-<version>-x64.msi"
        exit 1
    }
    version=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" { print $2 }')
    IFS=. read -r major minor patch <<<"$version"
    higher="$major.$minor.$((patch + 1))"
    # msiexec's logs stay in the build folder, to read after a failure.
    logs="$out/$1-logs"
    rm -rf "$logs"
    mkdir -p "$logs"
}
tray_icon() { wine_tray_icon; }
tray_menu_wait() { wine_tray_menu_wait; }

winepath_of() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# program_folder <name> <version> <mark>: the installed folder of the build
# in $work/<name>, its tavrix.exe told apart by a trailing mark (Windows
# ignores bytes after an executable's image).
program_folder() {
    rm -rf "${work:?}/$1"
    cp -r "$out/deploy/bin" "$work/$1"
    printf '%s %s' "$3" "$2" >>"$work/$1/tavrix.exe"
}
# make_msi <folder name> <version>: tavrix-<version>-x64.msi of $work/<folder>,
# as $work/<folder>.msi.
make_msi() {
    bash "$root/packaging/windows/make-msi.sh" "$2" "$work/$1" "$root/resources/tavrix.ico" \
        "$out/build/tavrix-end.exe" "$work/$1.msi" >"$work/make-msi-$1.log" 2>&1 || {
        cat "$work/make-msi-$1.log"
        echo "FAIL: cannot make the package of $1 ($2)"
        exit 1
    }
}
# make_setup <folder name> <version>: tavrix-setup.exe of $work/<folder>, as $work/<folder>-setup.exe.
make_setup() {
    bash "$root/packaging/windows/make-setup.sh" "$2" "$work/$1" "$root/resources/tavrix.ico" \
        "$work/$1-setup.exe" >"$work/make-setup-$1.log" 2>&1 || {
        cat "$work/make-setup-$1.log"
        echo "FAIL: cannot make the setup of $1 ($2)"
        exit 1
    }
}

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
# setup_run <setup.exe> <arguments...>: the setup, silent; its status.
setup_run() { timeout 300 "$wine" "$1" /S "${@:2}" >>"$work/setup.log" 2>&1; }
# uninstall <folder> <arguments...>: its uninstaller, silent. It runs from a
# copy of itself and returns at once: wait until every process of the prefix is done.
uninstall() {
    timeout 300 "$wine" "$(winepath_of "$1/uninstall.exe")" /S "${@:2}" >>"$work/setup.log" 2>&1 &&
        timeout 120 "$wineserver" -w
}

# The Windows version Wine tells programs (winecfg's names: win7, win10).
wine_windows_version() { "$wine" winecfg -v "$1" >/dev/null 2>&1 && timeout 60 "$wineserver" -w; }

# The uninstall entries named tavrix, one line each: "<DisplayVersion>".
registered_versions() {
    "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
        awk '/^HKEY/ { name = ""; version = "" }
             $1 == "DisplayName" { name = $3 }
             $1 == "DisplayVersion" { version = $3 }
             name == "tavrix" && version != "" { print version; name = "" }'
}
registered_as() { [ "$(registered_versions | paste -sd ' ')" = "$1" ]; }

# What both installers put into the folder (tavrix-setup.exe adds uninstall.exe).
program_files=(tavrix.exe tavrix-password.exe tavrix-check.exe tavrix-preset.exe tishi.mp3 config.ini
    Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll Qt6Sql.dll Qt6Multimedia.dll libmpg123-0.dll
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
    platforms/qwindows.dll styles/qwindowsvistastyle.dll sqldrivers/qsqlodbc.dll)
# all_in_place <folder> [more files...]
all_in_place() {
    local file
    for file in "${program_files[@]}" "${@:2}"; do
        [ -f "$1/$file" ] || {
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
# holds_only <folder> <entries...>: the folder holds exactly these (./ paths, sorted); says what it holds otherwise.
holds_only() {
    local held
    held=$(cd "$1" && find . -mindepth 1 | LC_ALL=C sort | paste -sd ' ')
    [ "$held" = "${*:2}" ] && return 0
    echo "    holds: $held"
    return 1
}
# The check tool's entry opens a console that stays open: cmd.exe /k tavrix-check.exe.
check_entry() {
    [ -f "$menu/tavrix/tavrix-check.lnk" ] && strings -el "$menu/tavrix/tavrix-check.lnk" | grep -qi 'tavrix-check.exe'
}

# start_installed <folder> <log>: the installed tavrix.exe, from its folder.
start_installed() {
    (cd "$1" && exec "$wine" tavrix.exe) >"$work/$2" 2>&1 &
    app_pid=$!
}
# run_installed <folder>: the installed program comes up, reaches the test
# database (install_desk_database) and ends from its tray.
run_installed() {
    start_installed "$1" tavrix.log
    check "the installed program comes up" until_ok 60 has_main_window
    check "the installed program reaches the database" until_ok 20 runs_above 0
    has_tray_icon() { tray_icon >/dev/null; }
    check "its tray icon is docked" until_ok 20 has_tray_icon
    wine_exit_from_tray "退出 ends the installed program"
    kill_left
}
# kill_left: a program that did not end would hold its files for what follows.
kill_left() {
    [ -n "$app_pid" ] || return 0
    kill -9 "$app_pid" 2>/dev/null # Wine's processes may outlive a plain kill
    wait "$app_pid" 2>/dev/null
    app_pid=""
}
# The start-up report of the Windows program: a visible window of tavrix.exe
# captioned "tavrix" (Wine names each top-level window's class after its program).
wine_start_report() {
    local id
    for id in $(xdotool search --onlyvisible --name '^tavrix$' 2>/dev/null); do
        [[ $(xprop -id "$id" WM_CLASS 2>/dev/null) == *'"tavrix.exe"'* ]] && echo "$id" && return 0
    done
    return 1
}
has_wine_start_report() { [ -n "$(wine_start_report)" ]; }
# ended_normally: the program's process is gone with status 0, as after "退出"
# (a program ended by force has another).
ended_normally() {
    until_ok 20 ended || return 1
    wait "$app_pid"
    local status=$?
    app_pid=""
    [ "$status" -eq 0 ] || {
        echo "    status $status"
        return 1
    }
}

# throwaway_certificate: a self-signed code-signing certificate for this run:
# $work/signing.p12, its password in $work/signing.pass, signing.pem to verify with.
throwaway_certificate() {
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/signing.key" -out "$work/signing.pem" -days 2 \
        -subj "/CN=tavrix test signing" -addext extendedKeyUsage=codeSigning >/dev/null 2>&1 &&
        printf 'throwaway; %s' "$RANDOM" >"$work/signing.pass" &&
        openssl pkcs12 -export -inkey "$work/signing.key" -in "$work/signing.pem" -out "$work/signing.p12" \
            -passout "file:$work/signing.pass" || {
        echo "FAIL: cannot make a throwaway certificate"
        exit 1
    }
}
# signed <files...>: each carries a valid signature of the throwaway certificate.
signed() {
    local file
    for file; do
        osslsigncode verify -CAfile "$work/signing.pem" -in "$file" >/dev/null 2>&1 || {
            echo "    not signed: $file"
            return 1
        }
    done
}
unsigned() { ! signed "$1" >/dev/null; }
# signing <command...>: the command with the signing step given the throwaway certificate.
signing() { TAVRIX_SIGN_PKCS12="$work/signing.p12" TAVRIX_SIGN_PASSWORD_FILE="$work/signing.pass" "$@"; }

# preset_config <config.ini>: the settings the installer was given
# (desk_database's, 时间=2) in place, the shipped comments kept, no key twice.
preset_config() {
    local config
    config=$(tr -d '\r' <"$1")
    grep -qx '时间=2' <<<"$config" && grep -qxF "服务器=$TAVRIX_DB_HOST" <<<"$config" &&
        grep -qxF "数据库=$database" <<<"$config" && grep -qx '用户=tavrix_ro' <<<"$config" &&
        grep -q '^; MySQL 服务器的主机名或地址' <<<"$config" &&
        [ "$(grep -c '^[^;].*=' <<<"$config")" = "$(grep -c '^[^;].*=' "$root/resources/config.ini")" ] || {
        echo "    config.ini:"
        sed 's/^/      /' <<<"$config"
        return 1
    }
}
