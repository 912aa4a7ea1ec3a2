#!/usr/bin/env bash
# Runs the Windows implementations of the platform interfaces for real: builds
# platformcheck.cpp with them and the Qt-free shared code (MinGW-w64), and runs
# each check under Wine in a throwaway Wine prefix. The window check needs an X
# server ($DISPLAY); the offline check a network namespace (unshare -n).
# Usage: wine.sh [repo root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
here="$root/tests/windows"
cxx=x86_64-w64-mingw32-g++
# Debian's wine64 package alone: the loader and server are not on $PATH.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
for tool in "$cxx" "$wine" "$wineserver" python3 unshare; do
    command -v "$tool" >/dev/null || {
        echo "wine.sh: $tool is missing; run scripts/setup.sh" >&2
        exit 1
    }
done
[ -n "${DISPLAY:-}" ] || {
    echo "wine.sh: no X server (\$DISPLAY); run through scripts/test.sh" >&2
    exit 1
}

work=$(mktemp -d /tmp/tavrix-wine.XXXXXX)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's console decodes what is typed on a terminal by the locale.
export LC_ALL=C.UTF-8
stop_wine() {
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
}
trap 'stop_wine; rm -rf "$work"' EXIT

# The Windows twins that need no Qt, and the shared code that needs none either.
sources=("$here/platformcheck.cpp" "$root/src/platform/console.cpp")
for source in "$root"/src/platform/*_win.cpp; do
    grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$source" || sources+=("$source")
done
"$cxx" -std=c++20 -Wall -Wextra -Werror -O1 -static -I "$root/src" "${sources[@]}" \
    -o "$work/platformcheck.exe" -lwininet -luser32 -ladvapi32
check="$work/platformcheck.exe"

started=$EPOCHREALTIME
"$wine" wineboot -i >"$work/wineboot.log" 2>&1 || {
    cat "$work/wineboot.log" >&2
    exit 1
}
awk -v from="$started" -v to="$EPOCHREALTIME" 'BEGIN { printf "wineboot: %.1f s\n", to - from }'

# shellcheck source=../tally.sh
source "$here/../tally.sh"

# Whether the host has a network: an interface other than loopback that is up
# and running (IFF_UP set, and an operational state the kernel reports as
# IFF_RUNNING), which is what Wine reports on.
host_connected() {
    local interface state
    for interface in /sys/class/net/*; do
        [ "$(basename "$interface")" = lo ] && continue
        state=$(cat "$interface/operstate")
        if (($(cat "$interface/flags") & 0x1)) && { [ "$state" = up ] || [ "$state" = unknown ]; }; then
            echo 1
            return
        fi
    done
    echo 0
}

expected=$(host_connected)
if output=$("$wine" "$check" connected "$expected" 2>&1); then
    pass "connectivity: the host's network state ($expected)"
else
    fail "connectivity: host $expected, $output"
fi

# Offline: Wine in a network namespace with loopback only. Its server and
# device processes must start in there, so none may run when it starts.
stop_wine
if output=$(unshare -n "$wine" "$check" connected 0 2>&1); then
    pass "connectivity: offline in a network namespace"
else
    fail "connectivity: offline, $output"
fi
stop_wine

secret='s3cr et;密'
secret_hex=$(printf '%s' "$secret" | od -An -tx1 | tr -d ' \n')

# From a pipe: not a terminal; the hidden read takes the first line (CR LF ended).
output=$(printf '%s\r\nnext line\n' "$secret" | "$wine" "$check" hidden-line "$secret_hex" 2>&1) && status=0 || status=$?
if [ "$status" -eq 0 ] && grep -q 'terminal: 0' <<<"$output" && ! grep -qF "$secret" <<<"$output"; then
    pass "console: a line from a pipe"
else
    fail "console: from a pipe (status $status): $output"
fi

# On a terminal: Wine gives the program a console; what is typed must not show.
output=$(python3 "$here/terminal.py" "Secret:" "$secret" "$wine" "$check" hidden-line "$secret_hex" 2>&1) &&
    status=0 || status=$?
if [ "$status" -eq 0 ] && grep -q 'terminal:1' <<<"${output// /}"; then
    pass "console: a line typed on a terminal, not shown"
else
    fail "console: on a terminal (status $status): $output"
fi

# What the tools print: redirected, UTF-8 as it is; to a console whose code
# page (437, an English Windows') has no Chinese, still readable, as UTF-16.
line="[失败] 连接数据库:密码 tavrix"
if "$wine" "$check" console-output 437 >"$work/console-output.txt" 2>&1 &&
    [ "$(cat "$work/console-output.txt")" = "$line" ]; then
    pass "console output: UTF-8 when redirected"
else
    fail "console output redirected: $(od -c "$work/console-output.txt" | head -5)"
fi
output=$(python3 - "$wine" "$check" console-output 437 <<'PYTHON'
import os, pty, re, sys
pid, fd = pty.fork()
if pid == 0:
    os.execvp(sys.argv[1], sys.argv[1:])
shown = b""
while True:
    try:
        data = os.read(fd, 4096)
    except OSError:
        break
    if not data:
        break
    shown += data
os.waitpid(pid, 0)
# Wine's console draws text between cursor commands, and blanks as cursor moves.
print(re.sub(rb"\x1b\[[?0-9;]*[A-Za-z]", b"", shown).decode(errors="replace"))
PYTHON
)
if grep -qF "连接数据库:密码" <<<"$output"; then
    pass "console output: Chinese on a console whose code page is 437"
else
    fail "console output on a console (code page 437): $output"
fi

# run_check <check> [args]: the check's output in $output; its status. A run
# that fails without a word is Wine not starting the program (seen now and then
# right after other Wine programs ended), not the check failing: it is run once
# more, and the output says so.
run_check() {
    local first
    output=$("$wine" "$check" "$@" 2>&1) && return 0 || first=$?
    [ -z "$output" ] || return "$first"
    sleep 1
    local status
    output=$("$wine" "$check" "$@" 2>&1) && status=0 || status=$?
    echo "note $1: run twice, the first run ended with status $first and no output"
    return "$status"
}

if run_check foreground; then
    pass "foreground: a window handle is brought to the front"
else
    fail "foreground: $output"
fi

if run_check replace-file; then
    pass "file replace: a saved file takes the old one's place, a hard-linked one stays, writes flush"
else
    fail "file replace: $output"
fi

if run_check single-instance; then
    pass "single instance: a second claim asks the holder, unanswered says so; the name is free once it is gone"
else
    fail "single instance: $output"
fi

# Across processes: a holder, then a second start that must find it and signal it.
"$wine" "$check" hold-instance 20 >"$work/holder.log" 2>&1 &
holder=$!
for _ in $(seq 1 100); do
    grep -q holding "$work/holder.log" && break
    sleep 0.1
done
if "$wine" "$check" second-instance && wait "$holder"; then
    pass "single instance: a second process asks the first to show itself, is answered and ends"
else
    fail "single instance across processes: $(cat "$work/holder.log")"
fi

# The Credential Manager: the password's bytes (UTF-8) come back as written.
if run_check credentials "$secret_hex" && ! grep -qF "$secret" <<<"$output"; then
    pass "credentials: written, read back, replaced, removed, absent"
else
    fail "credentials: $output"
fi

tally
