#!/usr/bin/env bash
# Cross-compiles every Windows-only source (src/platform/*_win.cpp) and the
# resource script with Debian's MinGW-w64 tools, so a Windows build error shows
# up here rather than on the first Windows machine. Usage: compile.sh [repo root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cxx=x86_64-w64-mingw32-g++
windres=x86_64-w64-mingw32-windres
for tool in "$cxx" "$windres"; do
    command -v "$tool" >/dev/null || {
        echo "compile.sh: $tool is missing; run scripts/setup.sh" >&2
        exit 1
    }
done
out=$(mktemp -d /tmp/tavrix-wincompile.XXXXXX)
trap 'rm -rf "$out"' EXIT

failed=0
shopt -s nullglob
sources=("$root"/src/platform/*_win.cpp)
[ ${#sources[@]} -gt 0 ] || {
    echo "compile.sh: no *_win.cpp under $root/src/platform" >&2
    exit 1
}
for source in "${sources[@]}"; do
    name=$(basename "$source" .cpp)
    # The cross-compiler has no Windows Qt: a source that includes Qt is listed, not checked.
    if grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$source"; then
        echo "skip $name.cpp: includes Qt headers, not checked here"
        continue
    fi
    if "$cxx" -std=c++20 -c -Wall -Wextra -Werror -I "$root/src" "$source" -o "$out/$name.o"; then
        echo "ok   $name.cpp"
    else
        echo "FAIL $name.cpp" >&2
        failed=1
    fi
done

# The resource scripts as MinGW builds them (tavrix.rc with the manifest),
# with the product version header CMake generates; then the values Explorer
# shows must be in the compiled resources: tavrix.exe keeps the file version
# 9.9.7.8, the tools carry the product's; all show the product version.
version=$(sed -n 's/^project(tavrix VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
IFS=. read -r major minor patch <<<"$version"
sed -e "s/@PROJECT_VERSION_MAJOR@/$major/; s/@PROJECT_VERSION_MINOR@/$minor/" \
    -e "s/@PROJECT_VERSION_PATCH@/$patch/; s/@PROJECT_VERSION@/$version/" \
    "$root/resources/tavrixversion.h.in" >"$out/tavrixversion.h"
# check_rc <program> <file version> <its numbers> <extra windres args...>
check_rc() {
    local program=$1 file_version=$2 file_numbers=$3 rc_failed=0 strings_le fixed expected
    shift 3
    if ! (cd "$root/resources" && "$windres" -I "$out" "$@" -O coff -i "$program.rc" -o "$out/$program.res.o"); then
        echo "FAIL $program.rc" >&2
        failed=1
        return
    fi
    strings_le=$(strings -el "$out/$program.res.o")
    for expected in FileVersion "$file_version" ProductVersion "$version" ProductName FileDescription "$program.exe" \
        CompanyName "the tavrix developers" LegalCopyright "Copyright (C) 2026 the tavrix developers"; do
        grep -qxF "$expected" <<<"$strings_le" || {
            echo "FAIL $program.rc: \"$expected\" is not in the version block" >&2
            rc_failed=1
        }
    done
    # The numeric fields (VS_FIXEDFILEINFO) that follow the signature 0xFEEF04BD.
    fixed=$(python3 - "$out/$program.res.o" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(struct.pack("<I", 0xFEEF04BD))
file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", data, at + 8)
parts = lambda ms, ls: ".".join(str(v) for v in (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))
print(parts(file_ms, file_ls), parts(product_ms, product_ls)) if at >= 0 else print("none")
PY
)
    [ "$fixed" = "$file_numbers $version.0" ] || {
        echo "FAIL $program.rc: fixed file/product version is \"$fixed\", not \"$file_numbers $version.0\"" >&2
        rc_failed=1
    }
    # The program's icon, as Explorer finds it: a group icon resource. grep
    # reads to the end (-c, not -q): under pipefail an early exit would fail
    # windres with SIGPIPE now and then, and the check with it.
    "$windres" -i "$out/$program.res.o" -O rc 2>/dev/null | grep -c 'RT_GROUP_ICON' >/dev/null || {
        echo "FAIL $program.rc: no icon" >&2
        rc_failed=1
    }
    [ "$rc_failed" -ne 0 ] && failed=1 || echo "ok   $program.rc"
}
check_rc tavrix 9.9.7.8 9.9.7.8 -DTAVRIX_RC_MANIFEST
grep -q 'PerMonitorV2' "$out/tavrix.res.o" || {
    echo "FAIL tavrix.rc: the manifest is not embedded" >&2
    failed=1
}
check_rc tavrix-check "$version" "$version.0"
check_rc tavrix-password "$version" "$version.0"
check_rc tavrix-preset "$version" "$version.0"
check_rc tavrix-end "$version" "$version.0"
exit "$failed"
