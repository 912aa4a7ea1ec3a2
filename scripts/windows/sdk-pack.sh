#!/usr/bin/env bash
# Packs a finished SDK (made by sdk.sh) for others to unpack instead of
# building it: OUTDIR gets <name>.tar.xz of PREFIX's contents, the sdk.sh
# that made it, and SHA256SUMS of both. scripts/windows/sdk-find.sh unpacks it.
#
#   scripts/windows/sdk-pack.sh PREFIX OUTDIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -eq 2 ] || {
    echo "usage: sdk-pack.sh PREFIX OUTDIR" >&2
    exit 2
}
prefix=$(cd "$1" && pwd)
[ -f "$prefix/tavrix-sdk.txt" ] || {
    echo "sdk-pack.sh: $prefix is not a finished SDK (no tavrix-sdk.txt); run scripts/windows/sdk.sh" >&2
    exit 1
}
# The script that made it: the one whose checksum the SDK records.
made_by=$(sed -n 's/^sdk.sh sha256: //p' "$prefix/tavrix-sdk.txt")
ours=$(sha256sum "$here/sdk.sh" | cut -d' ' -f1)
[ "$made_by" = "$ours" ] ||
    echo "sdk-pack.sh: note: $prefix was made by an sdk.sh with checksum $made_by, this one is $ours" >&2

# An SDK from where it was built must not name that place (sdk.sh maps the
# paths): a file that holds PREFIX or this repository's path would differ
# between two builds from the same sources, or point to a folder that does
# not exist on the machines that unpack it.
root=$(cd "$here/../.." && pwd)
left=$(grep -rlaF -e "$prefix" -e "$root" "$prefix" || true)
[ -z "$left" ] || {
    echo "sdk-pack.sh: these files of $prefix hold the build's paths (made by an sdk.sh that does not map them?):" >&2
    echo "$left" >&2
    exit 1
}

mkdir -p "$2"
out=$(cd "$2" && pwd)
name=tavrix-windows-sdk-qt6.4.2-x86_64-w64-mingw32
start=$(date +%s)
tar -C "$prefix" --owner=0 --group=0 --sort=name -cf - . | xz -T0 -6 >"$out/$name.tar.xz.new"
mv "$out/$name.tar.xz.new" "$out/$name.tar.xz"
cp "$here/sdk.sh" "$out/sdk.sh"
(cd "$out" && sha256sum "$name.tar.xz" sdk.sh >SHA256SUMS)
echo "sdk-pack.sh: $out/$name.tar.xz ($(du -h "$out/$name.tar.xz" | cut -f1), $(($(date +%s) - start)) s)"
