# The libFuzzer targets: their build into build/scripts/fuzz, their corpus folders in the tree
# (tests/fuzz/corpus/<target>/) and the bounded, repeatable check that CI runs. Sourced by
# scripts/test and scripts/fuzz from the top of the tree.

sarnel_fuzz_build() { # jobs
    cmake -S . -B build/scripts/fuzz -G Ninja -DSARNEL_WERROR=ON -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSARNEL_BUILD_GUI=OFF \
        -DSARNEL_BUILD_TESTS=OFF -DSARNEL_BUILD_BENCH=OFF -DSARNEL_BUILD_FUZZ=ON >/dev/null
    cmake --build build/scripts/fuzz -j "$1"
}

# Every built target, one path a line.
sarnel_fuzz_targets() {
    local fuzzer
    for fuzzer in build/scripts/fuzz/fuzz/*_fuzzer; do
        [ -x "$fuzzer" ] && echo "$fuzzer"
    done
    return 0
}

# Runs for the exploration after the replay: the settings-file target writes and reads a file on
# every run, so it gets fewer. SARNEL_FUZZ_RUNS sets one number for all.
sarnel_fuzz_runs() { # target name
    if [ -n "${SARNEL_FUZZ_RUNS:-}" ]; then
        echo "$SARNEL_FUZZ_RUNS"
        return
    fi
    case $1 in
    profile_file_*) echo 20000 ;;
    *) echo 200000 ;;
    esac
}

# Prints every input libFuzzer kept as a failure (crash, leak, time-out, out of memory) in
# directory dir, as base64; returns non-zero when there is one.
sarnel_fuzz_show_failures() { # dir
    local found=1 input
    for input in "$1"/crash-* "$1"/leak-* "$1"/timeout-* "$1"/oom-*; do
        [ -f "$input" ] || continue
        found=0
        printf 'failing input %s (base64):\n%s\n' "$(basename "$input")" "$(base64 -w 0 "$input")"
    done
    return "$found"
}

# Replays the target's corpus, then explores from it for a fixed number of runs with a fixed seed.
# Everything the run writes (new inputs, failing inputs) goes to a scratch directory that is removed
# afterwards; the corpus in the tree is only read. Non-zero on any failure, with the input shown.
sarnel_fuzz_check() { # fuzzer path
    local fuzzer name corpus runs scratch rc=0
    fuzzer=$(realpath "$1")
    name=$(basename "$fuzzer")
    corpus=$PWD/tests/fuzz/corpus/$name
    if [ ! -d "$corpus" ] || [ -z "$(ls -A "$corpus")" ]; then
        echo "$name: no corpus in tests/fuzz/corpus/$name/ (add a few small valid inputs)" >&2
        return 1
    fi
    runs=$(sarnel_fuzz_runs "$name")
    scratch=$(mktemp -d)
    mkdir "$scratch/corpus"
    cp -R "$corpus/." "$scratch/corpus/"
    # The same inputs on every run: a fixed seed, no re-reading of the corpus on a timer, and no
    # mutations taken from compared values (they carry addresses, which vary from run to run).
    (cd "$scratch" && "$fuzzer" -seed=1 -runs="$runs" -reload=0 -use_cmp=0 -use_memmem=0 -timeout=60 \
        -print_final_stats=0 -artifact_prefix="$scratch/" corpus >"$scratch/log" 2>&1) || rc=$?
    if [ "$rc" -eq 0 ]; then
        printf '%s: %s\n' "$name" "$(grep -E '^#[0-9]+' "$scratch/log" | tail -n 1)"
    else
        tail -n 40 "$scratch/log"
        sarnel_fuzz_show_failures "$scratch" || true
        echo "$name failed (exit $rc); once fixed, add the input to tests/fuzz/corpus/$name/" >&2
    fi
    rm -rf "$scratch"
    return "$rc"
}

# sarnel_fuzz_check for every built target; non-zero when any failed (or none was built).
sarnel_fuzz_check_all() {
    local fuzzers=() fuzzer failed=0
    mapfile -t fuzzers < <(sarnel_fuzz_targets)
    if [ ${#fuzzers[@]} -eq 0 ]; then
        echo "no fuzz target in build/scripts/fuzz/fuzz" >&2
        return 1
    fi
    for fuzzer in "${fuzzers[@]}"; do
        sarnel_fuzz_check "$fuzzer" </dev/null || failed=1
    done
    return "$failed"
}
