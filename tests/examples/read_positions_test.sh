#!/usr/bin/env bash
# Runs the read_positions example with good and bad arguments and checks what it says and returns:
# a bad argument is named as such and nothing is sent (a simulated card that logs every datagram
# listens at CARD); only a card that stays silent (nothing listens at SILENT) is "no card".
#   read_positions_test.sh PROGRAM CARDSIM SILENT CARD   (two loopback addresses)
set -uo pipefail
program=$1
cardsim=$2
silent=$3
card=$4
# shellcheck source=../../scripts/lib/sim.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/sim.sh"
failures=0

sarnel_sim_require_loopback read_positions_test SILENT "$silent"
sarnel_sim_require_loopback read_positions_test CARD "$card"
sarnel_sim_start read_positions_test "$cardsim" --udp "$card" --verbose
scratch=$sarnel_scratch # also holds the simulator's log, sim.err

# expect EXIT STREAM TEXT ARGS...: the exit code, and TEXT found in stdout or stderr.
expect() {
    local code=$1 stream=$2 text=$3; shift 3
    local rc=0
    "$program" "$@" >"$scratch/out" 2>"$scratch/err" || rc=$?
    local other=err
    [ "$stream" = err ] && other=out
    if [ "$rc" -ne "$code" ] || ! grep -qF -- "$text" "$scratch/$stream" || grep -q 'no card' "$scratch/$other"; then
        printf 'FAILED: read_positions %s\n  expected exit %s and "%s" on std%s\n  got exit %s\n' \
            "$*" "$code" "$text" "$stream" "$rc"
        sed 's/^/  stdout: /' "$scratch/out"
        sed 's/^/  stderr: /' "$scratch/err"
        failures=$((failures + 1))
    fi
}

expect 0 out "usage: " --help
expect 0 out "usage: " -h
expect 2 err "usage: "
expect 2 err "999.1.1.1 is not an IPv4 address" 999.1.1.1
expect 2 err "localhost is not an IPv4 address" localhost
expect 2 err "1.2.3 is not an IPv4 address" 1.2.3
expect 2 err "--verbose is not an IPv4 address" --verbose
expect 2 err " is not an IPv4 address" ""
expect 2 err "COUNT must be a whole number from 1" "$card" abc
expect 2 err "COUNT must be a whole number from 1" "$card" 0
expect 2 err "COUNT must be a whole number from 1" "$card" 5x
expect 2 err "COUNT must be a whole number from 1" "$card" -3
expect 2 err "usage: " "$card" 1 extra
if grep -q "^sarnel-cardsim: udp " "$scratch/sim.err"; then
    echo "FAILED: a datagram reached the card although every argument above was refused:"
    sed 's/^/  /' "$scratch/sim.err"
    failures=$((failures + 1))
fi
expect 1 err "no card answered at $silent" "$silent" 1
expect 0 out "X " "$card" 1
grep -q "0xF0 init" "$scratch/sim.err" || { echo "FAILED: the card did not see the good run"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"
