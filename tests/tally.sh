# Counting PASS and FAIL in the shell tests: one line per check, a tally at the
# end, and a status that fails when a check failed or none ran. Source it.

passed=0 failed=0
pass() { # pass <description>
    echo "PASS: $1"
    passed=$((passed + 1))
}
fail() { # fail <description>
    echo "FAIL: $1"
    failed=$((failed + 1))
}

check() { # check <description> <command...>; its status is the command's
    local what="$1"
    shift
    if "$@"; then
        pass "$what"
    else
        fail "$what"
        return 1
    fi
}

# tally: prints the counts; succeeds only when every check passed and one ran.
tally() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
}

# report_and_exit [status]: tally, then exit; fails also when the script broke
# off (a non-zero status from an EXIT trap). Call it from the EXIT trap: a
# trap's own status is not the script's, so it exits itself.
report_and_exit() {
    tally && [ "${1:-0}" -eq 0 ] && exit 0
    exit 1
}
