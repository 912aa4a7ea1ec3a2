#!/usr/bin/env bash
# Makes tavrix-setup.exe of an installed Windows folder with makensis
# (tavrix.nsi). The uninstaller removes exactly the files the install put
# there: their list is written here, from the folder, as tavrix-files.nsh.
# Made by the build target "installer".
#
#   make-setup.sh VERSION APP_DIR ICON OUT.exe
# Given a certificate (see sign.sh) it signs the files of APP_DIR in place.
set -euo pipefail
[ $# -eq 4 ] || {
    echo "usage: make-setup.sh VERSION APP_DIR ICON OUT.exe" >&2
    exit 2
}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
version=$1 app=$(cd "$2" && pwd) icon=$(realpath "$3") out=$4
command -v makensis >/dev/null || {
    echo "make-setup.sh: makensis is missing; run scripts/setup.sh windows" >&2
    exit 1
}
[ -f "$app/tavrix.exe" ] && [ -f "$app/config.ini" ] || {
    echo "make-setup.sh: $app holds no tavrix.exe and config.ini" >&2
    exit 1
}
work=$(mktemp -d /tmp/tavrix-setup.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The files but config.ini (the uninstaller decides on it), then the folders
# deepest first: RMDir without /r leaves a folder that holds anything else.
{
    echo '!macro RemoveInstalledFiles'
    (cd "$app" && find . -type f ! -path ./config.ini | LC_ALL=C sort) |
        while IFS= read -r file; do
            file=${file#./}
            printf '    Delete "$INSTDIR\\%s"\n' "${file//\//\\}"
        done
    (cd "$app" && find . -mindepth 1 -type d | LC_ALL=C sort -r) |
        while IFS= read -r dir; do
            dir=${dir#./}
            printf '    RMDir "$INSTDIR\\%s"\n' "${dir//\//\\}"
        done
    echo '!macroend'
} >"$work/tavrix-files.nsh"

# Given a certificate (sign.sh), every program and DLL is signed, the
# uninstaller as makensis makes it, and the setup.
sign=()
if [ -n "${TAVRIX_SIGN_PKCS12:-}" ]; then
    find "$app" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | xargs -0 bash "$here/sign.sh"
    sign=(-DSIGN="bash $here/sign.sh")
fi
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSOURCE_DIR="$app" -DICON="$icon" \
    -DFILES="$work/tavrix-files.nsh" -DOUT_FILE="$work/tavrix-setup.exe" "${sign[@]}" "$here/tavrix.nsi"
bash "$here/sign.sh" "$work/tavrix-setup.exe"
mv "$work/tavrix-setup.exe" "$out"
