#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy (or the config file given with -c) over the given .cpp
# files and the .cpp files of the given folders, as a build compiled them; fails on any warning.
#   usage: scripts/lib/tidy.sh [-j JOBS] [-c CONFIG] BUILD_DIR PATH...
#   e.g.   scripts/lib/tidy.sh build/gcc driver tests/fuzz/sim_udp_fuzzer.cpp
#          scripts/lib/tidy.sh -c scripts/lib/programs.clang-tidy build/gcc cli common
# BUILD_DIR is a configured build with compile_commands.json (CMAKE_EXPORT_COMPILE_COMMANDS is on).
# PATH is relative to the repository root: a tracked .cpp file, or a folder whose tracked .cpp
# files below it are all checked. A file the build does not compile is an error (a file
# clang-tidy cannot see as built is not checked).
# CLANG_TIDY names another clang-tidy binary. Exit status: 0 clean, 1 warnings, 2 usage or set-up.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

usage() {
    echo "usage: $0 [-j JOBS] [-c CONFIG] BUILD_DIR PATH..." >&2
    exit 2
}
jobs=$(nproc)
config=
while getopts "j:c:" option; do
    case $option in
    j) jobs=$OPTARG ;;
    c) config=$OPTARG ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || usage
if [ ! -d "$1" ]; then
    echo "tidy: no build directory $1" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
shift
tidy=${CLANG_TIDY:-clang-tidy}
if [ -n "$config" ]; then
    [[ $config == /* ]] || config=$root/$config
    if [ ! -f "$config" ]; then
        echo "tidy: no config file $config" >&2
        exit 2
    fi
fi
database=$build/compile_commands.json
if [ ! -f "$database" ]; then
    echo "tidy: no $database (configure the build first)" >&2
    exit 2
fi
if ! command -v "$tidy" >/dev/null; then
    echo "tidy: $tidy not found (Debian package clang-tidy)" >&2
    exit 2
fi

files=()
for path in "$@"; do
    if [[ $path == *.cpp ]]; then
        mapfile -t found < <(git -C "$root" ls-files -- "$path")
    else
        mapfile -t found < <(git -C "$root" ls-files -- "${path%/}/*.cpp")
    fi
    if [ ${#found[@]} -eq 0 ]; then
        echo "tidy: no tracked .cpp file $path or under it" >&2
        exit 2
    fi
    files+=("${found[@]/#/$root/}")
done

# Every file must be one the build compiles: without its flags clang-tidy would guess them.
mapfile -t built < <(/usr/bin/python3 -c '
import json, os, sys
for entry in json.load(open(sys.argv[1])):
    print(os.path.realpath(os.path.join(entry["directory"], entry["file"])))
' "$database")
declare -A in_build=()
for file in "${built[@]}"; do
    in_build[$file]=1
done
missing=0
for file in "${files[@]}"; do
    if [ -z "${in_build[$(realpath "$file")]:-}" ]; then
        echo "tidy: ${file#"$root"/} is not compiled by $build" >&2
        missing=1
    fi
done
[ $missing -eq 0 ] || exit 2

# One clang-tidy per file, its output printed whole; the per-file count of warnings clang-tidy
# suppressed in system headers is dropped.
check_one() {
    local out status=0 args=()
    [ -z "$config" ] || args=(--config-file="$config")
    out=$("$tidy" -p "$build" --quiet --warnings-as-errors='*' "${args[@]}" "$1" 2>&1) || status=$?
    out=$(printf '%s\n' "$out" | grep -v -E '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$' || true)
    [ -z "$out" ] || printf '%s\n' "$out"
    return $status
}
export -f check_one
export tidy build config

echo "clang-tidy: ${#files[@]} files under $*${config:+ (${config#"$root"/})}"
# shellcheck disable=SC2016 # $1 is check_one's, expanded by the bash that xargs starts
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'check_one "$1"' check_one; then
    echo "tidy: warnings above (style: .clang-tidy)" >&2
    exit 1
fi
