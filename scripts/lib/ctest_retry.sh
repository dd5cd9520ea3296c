# Runs ctest once, then gives each failed case one more run in a fresh process, and names every
# case that needed it: a safety net, not a cure (a case named here is a flaky test to fix). Sourced
# by scripts/test.
#   sarnel_ctest BUILD_DIR [ctest args...]   non-zero when a case fails twice
#   sarnel_ctest_summary                     per build: "BUILD_DIR: no case needed a second run",
#                                            or a "BUILD_DIR: retried: NAME" line per case retried
sarnel_builds=()
sarnel_retried=()

sarnel_ctest() {
    local dir=$1; shift
    sarnel_builds+=("$dir")
    local failed_log="$dir/Testing/Temporary/LastTestsFailed.log"
    # ctest keeps this file from an earlier run when every case passes: start without it.
    rm -f "$failed_log"
    if ctest --test-dir "$dir" "$@"; then
        echo "no case needed a second run"
        return 0
    fi
    if [ ! -s "$failed_log" ]; then
        echo "ctest failed without naming a failed case" >&2
        return 1
    fi
    local first
    first=$(cut -d: -f2- "$failed_log")
    printf '\n---- a second run of the failed cases\n'
    local rc=0 still=""
    ctest --test-dir "$dir" "$@" --rerun-failed || rc=$?
    # A rerun with failures rewrites the file with the cases that failed again.
    [ "$rc" -eq 0 ] || still=$(cut -d: -f2- "$failed_log")
    local name
    while IFS= read -r name; do
        if [ "$rc" -ne 0 ] && grep -Fxq -- "$name" <<<"$still"; then
            echo "failed twice: $name"
        else
            echo "retried: $name"
            sarnel_retried+=("$dir: retried: $name")
        fi
    done <<<"$first"
    return "$rc"
}

sarnel_ctest_summary() {
    local dir line any
    for dir in "${sarnel_builds[@]}"; do
        any=no
        for line in "${sarnel_retried[@]}"; do
            if [[ $line == "$dir: "* ]]; then
                echo "$line"
                any=yes
            fi
        done
        [ "$any" = yes ] || echo "$dir: no case needed a second run"
    done
}
