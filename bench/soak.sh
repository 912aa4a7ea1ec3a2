#!/usr/bin/env bash
# Growth of the real program over many poll ticks: the built tavrix as deployed
# (SELECT-only database user, password in the keyring) with 时间=1 against a
# table with waiting requests, on the test X server. Samples resident memory,
# open file descriptors and threads; after a warm-up prints the growth per
# 1 000 ticks (least-squares slope over the samples). Ticks are counted in the
# server's general log: the program logs in once per tick.
#
# Usage: bench/soak.sh [ticks] [build-dir]     (default 1200 ticks, the first 200 warm-up)
# Bench-only knobs: SOAK_WARMUP (ticks), SOAK_ROWS (waiting rows, default 1000),
# SOAK_WRAPPER (a command the program runs under, e.g. heaptrack).
# Starts and stops its own MariaDB, keyring, audio sink and Xvfb with jwm.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ticks="${1:-1200}"
build=$(cd "${2:-$root/build}" && pwd)

if [ -z "${TAVRIX_DB_ROOT:-}" ] || [ -z "${TAVRIX_XVFB_DIR:-}" ]; then
    [ -f "$build/CMakeCache.txt" ] && cmake --build "$build" --target tavrix tavrix-password -j2 >/dev/null
    exec dbus-run-session -- bash "$root/scripts/run-tests.sh" "$build" --run bash "$root/bench/soak.sh" "$ticks" "$build"
fi

: "${TAVRIX_DB_HOST:?}" "${TAVRIX_RUN:?}" "${DISPLAY:?}"
warmup="${SOAK_WARMUP:-200}"
rows="${SOAK_ROWS:-1000}"
sample_every=50
work=$(mktemp -d "$TAVRIX_RUN/soak.XXXXXX")
app_pid="" runner_pid=""
trap '[ -n "$runner_pid" ] && kill "$runner_pid" 2>/dev/null; [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null; true' EXIT

# shellcheck disable=SC2086 # the root arguments are a word list
root_sql() { mariadb $TAVRIX_DB_ROOT --default-character-set=utf8mb4 "$@"; }
connections() { grep -c 'Connect.tavrix_ro@' "$TAVRIX_RUN/mariadb/general.log" || true; }
status_kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }

database="tavrix_soak_$$"
reader_password='soak;pw=1 密'
# shellcheck source=/dev/null
source "$root/scripts/services/mariadb.sh"
mariadb_reader_database "$database" tavrix_ro "$reader_password" "$root/tests/fixtures/db/requests.sql"
{
    printf "SET SESSION max_recursive_iterations = 1000000;\n"
    printf "INSERT INTO tavrix (danwei, name, tel, static, addtime, conten)\n"
    printf "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < %d)\n" "$rows"
    printf "SELECT CONCAT('单位', n), CONCAT('客户', n), LPAD(n, 11, '1'), '报修中', NOW() - INTERVAL n MINUTE,\n"
    printf "       CONCAT('故障描述：打印机无法连接网络，编号 ', n) FROM seq;\n"
} | root_sql "$database"
printf '%s\n' "$reader_password" | "$build/src/tavrix-password" set >/dev/null

cp "$build/src/tavrix" "$work/tavrix"
sync "$work/tavrix" # a fresh copy's unwritten pages would count as Private_Dirty
cp "$root/resources/tishi.mp3" "$work/tishi.mp3"
printf '[参数]\r\n时间=1\r\n服务器=%s\r\n数据库=%s\r\n用户=tavrix_ro\r\n' "$TAVRIX_DB_HOST" "$database" \
    >"$work/config.ini"

# shellcheck disable=SC2086 # the wrapper is a word list
${SOAK_WRAPPER:-} "$work/tavrix" >"$work/tavrix.log" 2>&1 &
runner_pid=$!
for _ in $(seq 1 3000); do
    app_pid=$(xdotool search --all --onlyvisible --name '^QuorvelV15.0$' getwindowpid 2>/dev/null | head -n1 || true)
    [ -n "$app_pid" ] && break
    kill -0 "$runner_pid" 2>/dev/null || {
        echo "soak: the program ended before showing its window" >&2
        cat "$work/tavrix.log" >&2
        exit 1
    }
    sleep 0.1
done
[ -n "$app_pid" ] || {
    echo "soak: no window in 300 s" >&2
    exit 1
}
base=$(connections)

echo "soak: $rows waiting rows, 时间=1, $ticks ticks (first $warmup warm-up), ${SOAK_WRAPPER:+under $SOAK_WRAPPER, }load $(cut -d' ' -f1-3 /proc/loadavg)"
keyring_pid=$(cat "$TAVRIX_RUN/keyring.pid")
printf '%8s %10s %6s %8s %12s\n' tick "RSS KiB" fds threads "keyring KiB"
samples="$work/samples"
: >"$samples"
next=0
while :; do
    done_ticks=$(($(connections) - base))
    if [ "$done_ticks" -ge "$next" ]; then
        rss=$(status_kib "$app_pid" VmRSS) threads=$(status_kib "$app_pid" Threads)
        fds=$(find "/proc/$app_pid/fd" -mindepth 1 -maxdepth 1 | wc -l)
        keyring_rss=$(status_kib "$keyring_pid" VmRSS)
        printf '%8d %10d %6d %8d %12d\n' "$done_ticks" "$rss" "$fds" "$threads" "$keyring_rss"
        echo "$done_ticks $rss $fds $threads $keyring_rss" >>"$samples"
        next=$((next + sample_every))
    fi
    [ "$done_ticks" -ge "$ticks" ] && break
    kill -0 "$app_pid" 2>/dev/null || {
        echo "soak: the program ended" >&2
        exit 1
    }
    sleep 0.5
done

# Slopes after the warm-up, per 1 000 ticks.
awk -v w="$warmup" '
    $1 >= w { n++; sx += $1; sy += $2; sxx += $1 * $1; sxy += $1 * $2; sf += $3; ff[n] = $3; tt[n] = $4
              if (n == 1) { r0 = $2; f0 = $3; t0 = $4; k0 = $5; x0 = $1 } r1 = $2; f1 = $3; t1 = $4; k1 = $5; x1 = $1 }
    END {
        if (n < 3) { print "soak: too few samples after the warm-up"; exit 1 }
        slope = (n * sxy - sx * sy) / (n * sxx - sx * sx)
        printf "after tick %d: RSS %d -> %d KiB, fds %d -> %d, threads %d -> %d\n", x0, r0, r1, f0, f1, t0, t1
        printf "RSS growth: %.1f KiB per 1000 ticks (least squares; target <= 30 KiB)\n", slope * 1000
        printf "keyring daemon RSS: %d -> %d KiB\n", k0, k1
        printf "fd growth: %+d, thread growth: %+d over %d ticks\n", f1 - f0, t1 - t0, x1 - x0
    }' "$samples"

kill "$app_pid" 2>/dev/null || true
wait "$runner_pid" 2>/dev/null || true
app_pid="" runner_pid=""
