#!/usr/bin/env bash
# Formats the C++ sources with the repository's .clang-format.
#
#   scripts/format.sh           rewrites every file that is off
#   scripts/format.sh --check   changes nothing; lists the files that are off and
#                               exits 1 when there are any (the "format" test)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v clang-format >/dev/null || {
    echo "format: clang-format is missing (scripts/setup.sh test installs it)" >&2
    exit 2
}
mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
if [ "${1:-}" = "--check" ]; then
    off=()
    for f in "${files[@]}"; do
        clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || off+=("$f")
    done
    if [ ${#off[@]} -gt 0 ]; then
        printf 'format: not formatted (run scripts/format.sh):\n' >&2
        printf '  %s\n' "${off[@]}" >&2
        exit 1
    fi
    echo "format: ${#files[@]} files formatted"
else
    clang-format -i "${files[@]}"
fi
