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

# The resource script as MinGW builds it (with the manifest); then the values
# Explorer shows must be in the compiled resources.
rc="$root/resources/tavrix.rc"
if (cd "$root/resources" && "$windres" -DTAVRIX_RC_MANIFEST -O coff -i tavrix.rc -o "$out/tavrix.res.o"); then
    strings_le=$(strings -el "$out/tavrix.res.o")
    for expected in FileVersion 9.9.7.8 ProductVersion 1.0.0.0 ProductName FileDescription tavrix.exe; do
        grep -qxF "$expected" <<<"$strings_le" || {
            echo "FAIL tavrix.rc: \"$expected\" is not in the version block" >&2
            failed=1
        }
    done
    # The numeric fields (VS_FIXEDFILEINFO) that follow the signature 0xFEEF04BD.
    fixed=$(python3 - "$out/tavrix.res.o" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(struct.pack("<I", 0xFEEF04BD))
file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", data, at + 8)
parts = lambda ms, ls: ".".join(str(v) for v in (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))
print(parts(file_ms, file_ls), parts(product_ms, product_ls)) if at >= 0 else print("none")
PY
)
    [ "$fixed" = "9.9.7.8 1.0.0.0" ] || {
        echo "FAIL tavrix.rc: fixed file/product version is \"$fixed\", not \"9.9.7.8 1.0.0.0\"" >&2
        failed=1
    }
    grep -q 'PerMonitorV2' "$out/tavrix.res.o" || {
        echo "FAIL tavrix.rc: the manifest is not embedded" >&2
        failed=1
    }
    [ "$failed" -ne 0 ] || echo "ok   $(basename "$rc")"
else
    echo "FAIL $(basename "$rc")" >&2
    failed=1
fi
exit "$failed"
