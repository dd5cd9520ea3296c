# The simulated card for the scripts: the loopback check, the start of sarnel-cardsim, the wait for
# the line that says where it listens, and its stop by pid when the script ends. Sourced by
# scripts/demo, scripts/screenshot, scripts/example and tests/examples.
#   sarnel_sim_require_loopback WHO NAME ADDRESS   exits unless ADDRESS is 127.x.y.z
#   sarnel_sim_start WHO CARDSIM ARGS...           starts it, waits (5 s at most) for "udp ..." or
#                                                  "rs485 ..."; exits with its messages if it fails
#   sarnel_sim_stop                                SIGTERM, 5 s at most, then SIGKILL
# After a start: sarnel_sim_pid, sarnel_sim_line (where it listens), and sarnel_scratch, a scratch
# directory removed at exit that holds its output (sim.out) and its log (sim.err).
# shellcheck shell=bash
sarnel_sim_pid=""
sarnel_sim_line=""
sarnel_scratch=""

sarnel_sim_require_loopback() {
    local who=$1 name=$2 address=$3
    if [[ ! $address =~ ^127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$ ]]; then
        echo "$who: $name must be a loopback address (127.x.y.z), not $address" >&2
        exit 1
    fi
}

sarnel_sim_stop() {
    [ -n "$sarnel_sim_pid" ] || return 0
    local pid=$sarnel_sim_pid
    sarnel_sim_pid=""
    kill -TERM "$pid" 2>/dev/null || true
    local _
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

sarnel_sim_cleanup() {
    sarnel_sim_stop
    if [ -n "$sarnel_scratch" ]; then
        rm -rf "$sarnel_scratch"
    fi
}

sarnel_sim_start() {
    local who=$1 cardsim=$2
    shift 2
    if [ -z "$sarnel_scratch" ]; then
        sarnel_scratch=$(mktemp -d)
        trap sarnel_sim_cleanup EXIT
        trap 'exit 130' INT
        trap 'exit 143' TERM
    fi
    "$cardsim" "$@" >"$sarnel_scratch/sim.out" 2>"$sarnel_scratch/sim.err" &
    sarnel_sim_pid=$!
    local _
    for _ in $(seq 50); do
        sarnel_sim_line=$(grep -m1 -E '^(udp|rs485) ' "$sarnel_scratch/sim.out" || true)
        [ -z "$sarnel_sim_line" ] || return 0
        kill -0 "$sarnel_sim_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "$who: the simulator did not start" >&2
    cat "$sarnel_scratch/sim.err" >&2
    exit 1
}
