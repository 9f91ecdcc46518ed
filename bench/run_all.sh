#!/usr/bin/env bash
# One command for the side-by-side benchmark: builds the Release tree with
# the benchmarks, builds the inputs outside the repository, runs every job
# against the floor and the peers and writes OUT_DIR/results.md.
#   bench/run_all.sh [OUT_DIR] [REPS] [--clean]
# --clean deletes the generated inputs afterwards (about 1.3 GB).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/folvex-bench}
reps=${2:-5}
cd "$here"
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target folvex_cli bench_jobs bench_inflate >/dev/null
bench/make_peer_inputs.sh "$out" >/dev/null
python3 bench/peers.py --cli build-bench/tools/cli/folvex --jobs build-bench/bench/bench_jobs \
    --inflate build-bench/bench/bench_inflate --inputs "$out" --reps "$reps" ${FOLVEX_BENCH_ARGS:-}
if [ "${3:-}" = "--clean" ]; then
    rm -rf "$out/unit.pdf" "$out"/merged-*.pdf "$out"/synth-*.pdf "$out/strip-in" "$out/scratch"
fi
