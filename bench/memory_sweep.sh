#!/usr/bin/env bash
# Runs quillon or quillon-classic over and over on a small generated run, each time under an
# address-space limit (ulimit -v) a step higher, and checks how every run ends: a run either
# succeeds or fails with its failure status (255, or 1 for quillon-classic) and exactly one ERROR
# saying that it ran out of memory; none aborts.
#   bench/memory_sweep.sh quillon 50000 300000 2500             # KiB: from, to, step
#   bench/memory_sweep.sh quillon-classic 50000 1200000 10000
#   STACK=1024 ARGS=--threads=2 bench/memory_sweep.sh quillon 20000 200000 2000
# Prints one line per run (limit, exit status, ERROR lines, memory ERROR lines), then the
# counts; exits 1 when some run ended otherwise. Needs the release build (scripts/build.sh).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:?quillon or quillon-classic}"
from="${2:?lowest limit in KiB}"
to="${3:?highest limit in KiB}"
step="${4:?step in KiB}"
build="$root/build/release"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/tools/runsim/quillon-runsim" --preset=small --base-calls-folder --zel-subfolder --manifest=none \
    --out="$work/run" >/dev/null
run="$work/run"
case "$program" in
    quillon) command=("$build/converter/quillon" --input="$run" --controlsfile="$run/controls.fasta" --trimadapters) ;;
    quillon-classic) command=("$build/classic/quillon-classic" --input "$run" --controlsfile "$run/controls.fasta"
                              --threadsperlane 2) ;;
    *) echo "unknown program: $program" >&2; exit 2 ;;
esac

runs=0 succeeded=0 said=0 other=0
for ((limit = from; limit <= to; limit += step)); do
    out="$work/out"
    rm -rf "$out" && mkdir -p "$out"
    if [ "$program" = quillon ]; then output=(--output="$out"); else output=(--output "$out"); fi
    # shellcheck disable=SC2086 # ARGS holds options, split on purpose
    (ulimit -c 0; ulimit -s "${STACK:-8192}"; ulimit -v "$limit"; exec timeout 120 "${command[@]}" "${output[@]}" ${ARGS:-}) \
        >"$work/log" 2>&1
    status=$?
    errors=$(grep -c '\[ERROR\]' "$work/log")
    memory=$(grep -c '\[ERROR\].*The run ran out of memory while' "$work/log")
    echo "$limit $status $errors $memory"
    runs=$((runs + 1))
    if [ "$status" -eq 0 ]; then
        succeeded=$((succeeded + 1))
    elif [ "$errors" -eq 1 ] && [ "$memory" -eq 1 ] && { [ "$status" -eq 1 ] || [ "$status" -eq 255 ]; }; then
        said=$((said + 1))
    else
        other=$((other + 1))
        cp "$work/log" "$root/build/memory_sweep_$limit.log"
    fi
done
echo "$runs runs: $succeeded succeeded, $said ran out of memory and said so, $other ended otherwise" \
     "(their logs in build/memory_sweep_LIMIT.log)"
[ "$other" -eq 0 ]
