#!/usr/bin/env bash
# The Windows program as the Windows tests use it: finds an SDK
# (scripts/windows/sdk-find.sh), cross-builds tavrix with it (MinGW-w64), lays
# out the installed folder (cmake --install) in <out>/deploy and makes
# <out>/build/tavrix-setup.exe and <out>/build/tavrix-<version>-x64.msi, and the test probe <out>/probe/tavrixprobe.dll.
# Incremental; one run at a time per <out>.
# Exits 77 (the tests' skip code) and says why when no SDK is found.
#
# Usage: build.sh <repo root> <out dir>
set -euo pipefail
root=$1 out=$2
mkdir -p "$out"
exec 9>"$out/lock"
flock 9

sdk=$(bash "$root/scripts/windows/sdk-find.sh" "$out/sdk") || {
    echo "SKIP: no Windows SDK (see above): set TAVRIX_WINDOWS_SDK=<prefix made by scripts/windows/sdk.sh>" \
        "or provide one in ../shared/windows-sdk"
    exit 77
}
for tool in x86_64-w64-mingw32-g++-posix makensis wixl msibuild ninja; do
    command -v "$tool" >/dev/null || {
        echo "build.sh: $tool is missing; run scripts/setup.sh windows" >&2
        exit 1
    }
done

started=$SECONDS
cmake -S "$root" -B "$out/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_PREFIX_PATH="$sdk" -DCMAKE_BUILD_TYPE=Release -DTAVRIX_BUILD_TESTS=OFF >"$out/configure.log" 2>&1 || {
    cat "$out/configure.log" >&2
    exit 1
}
cmake --build "$out/build" -j 2
rm -rf "$out/deploy"
cmake --install "$out/build" --prefix "$out/deploy" >/dev/null
cmake --build "$out/build" --target installer >/dev/null
cmake --build "$out/build" --target msi >/dev/null
# The test-only probe the end-to-end run loads into the program (probe/).
cmake -S "$root/tests/windows/probe" -B "$out/probe" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_PREFIX_PATH="$sdk" -DCMAKE_BUILD_TYPE=Release >"$out/probe-configure.log" 2>&1 || {
    cat "$out/probe-configure.log" >&2
    exit 1
}
cmake --build "$out/probe"
echo "windows build: $((SECONDS - started)) s (SDK $sdk)"
