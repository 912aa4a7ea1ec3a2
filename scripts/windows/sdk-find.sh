#!/usr/bin/env bash
# Finds a Windows SDK (made by sdk.sh) and prints its prefix; says on stderr
# where it came from. In this order:
#   1. $TAVRIX_WINDOWS_SDK, a PREFIX sdk.sh finished;
#   2. a pack (sdk-pack.sh) in ../shared/windows-sdk/ beside the repository,
#      checked against its SHA256SUMS and unpacked into UNPACK_DIR (default
#      build-windows-sdk in the repository) unless unpacked there already.
#      Its sdk.sh's checksum is compared with this repository's sdk.sh.
# Exits 1 with the reason when there is none.
#
#   scripts/windows/sdk-find.sh [UNPACK_DIR]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
say() { echo "sdk-find: $*" >&2; }

if [ -n "${TAVRIX_WINDOWS_SDK:-}" ]; then
    if [ -f "$TAVRIX_WINDOWS_SDK/tavrix-sdk.txt" ]; then
        say "using TAVRIX_WINDOWS_SDK=$TAVRIX_WINDOWS_SDK"
        cd "$TAVRIX_WINDOWS_SDK" && pwd
        exit 0
    fi
    say "TAVRIX_WINDOWS_SDK=$TAVRIX_WINDOWS_SDK is not a finished SDK (no tavrix-sdk.txt)"
    exit 1
fi

shared="$root/../shared/windows-sdk"
shopt -s nullglob
packs=("$shared"/*.tar.xz)
if [ ${#packs[@]} -eq 0 ]; then
    say "no Windows SDK: TAVRIX_WINDOWS_SDK is not set and ${shared} holds no .tar.xz" \
        "(build one with scripts/windows/sdk.sh PREFIX)"
    exit 1
fi
pack=${packs[-1]}
name=$(basename "$pack")
dest=${1:-$root/build-windows-sdk}

ours=$(sha256sum "$here/sdk.sh" | cut -d' ' -f1)
if [ -f "$shared/sdk.sh" ]; then
    theirs=$(sha256sum "$shared/sdk.sh" | cut -d' ' -f1)
    if [ "$theirs" = "$ours" ]; then
        say "$name was made by this repository's sdk.sh (sha256 $ours)"
    else
        say "NOTE: $name was made by a different sdk.sh: sha256 $theirs there, $ours here" \
            "(diff $shared/sdk.sh $here/sdk.sh)"
    fi
else
    say "NOTE: $shared has no sdk.sh beside $name: cannot tell which script made it"
fi

pack_sum=$(sha256sum "$pack" | cut -d' ' -f1)
if [ -f "$dest/tavrix-sdk.txt" ] && [ "$(cat "$dest/.pack-sha256" 2>/dev/null)" = "$pack_sum" ]; then
    say "using $dest, unpacked from $name before"
    echo "$dest"
    exit 0
fi
if [ -f "$shared/SHA256SUMS" ]; then
    expected=$(awk -v n="$name" '$2 == n || $2 == "*" n { print $1 }' "$shared/SHA256SUMS")
    if [ "$expected" != "$pack_sum" ]; then
        say "$name does not match its SHA256SUMS entry (${expected:-none}); not used"
        exit 1
    fi
else
    say "NOTE: $shared has no SHA256SUMS; $name is unchecked"
fi
start=$(date +%s)
rm -rf "$dest.new"
mkdir -p "$dest.new"
tar -xJf "$pack" -C "$dest.new"
[ -f "$dest.new/tavrix-sdk.txt" ] || {
    say "$name holds no tavrix-sdk.txt: not an SDK made by sdk.sh"
    rm -rf "$dest.new"
    exit 1
}
echo "$pack_sum" >"$dest.new/.pack-sha256"
rm -rf "$dest"
mv "$dest.new" "$dest"
say "unpacked $name into $dest in $(($(date +%s) - start)) s"
echo "$dest"
