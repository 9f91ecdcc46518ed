#!/usr/bin/env bash
# Builds the inputs of bench/run_all.sh outside the repository:
#   unit.pdf            every corpus file qpdf can merge, merged once (about
#                       19 MB, no object streams)
#   merged-100mb.pdf    5 distinct copies of the unit merged (no object streams)
#   merged-500mb.pdf    26 distinct copies of the unit merged (no object streams)
#   merged-100mb-os.pdf the 100 MB file with object streams generated
#   synth-N.pdf         N pages, N images and N outline items, N = 10000,
#                       20000, 40000 (bench/gen_synth.py)
#   strip-in/           the corpus PDFs flattened into one directory
#   bench/make_peer_inputs.sh [OUT_DIR]      (default /tmp/folvex-bench)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/folvex-bench}
corpus="$here/../shared/corpus"
command -v qpdf >/dev/null || { echo "qpdf is needed to build the inputs" >&2; exit 1; }
mkdir -p "$out"

# qpdf, where exit status 3 (done, with warnings) counts as success.
qpdf_ok() {
    local rc=0
    qpdf --warning-exit-0 "$@" 2>/dev/null || rc=$?
    [ $rc -eq 0 ]
}

# Copies of one file under distinct names, so qpdf copies every object again
# instead of sharing them between the copies.
merge_copies() { # SRC COUNT TARGET
    local src=$1 count=$2 target=$3 parts=()
    [ -f "$target" ] && return 0
    mkdir -p "$out/parts"
    for i in $(seq 1 "$count"); do
        cp "$src" "$out/parts/c$i.pdf"
        parts+=("$out/parts/c$i.pdf")
    done
    qpdf_ok --empty --object-streams=disable --pages "${parts[@]}" -- "$target"
    rm -rf "$out/parts"
}

if [ ! -f "$out/unit.pdf" ]; then
    srcs=()
    while IFS= read -r f; do
        # Unencrypted files with pages that qpdf reads without warnings only:
        # the merge must succeed.
        qpdf --check "$f" >/dev/null 2>&1 || continue
        qpdf --is-encrypted "$f" >/dev/null 2>&1 && continue
        n=$(qpdf --show-npages "$f" 2>/dev/null) || continue
        [ "${n:-0}" -gt 0 ] && srcs+=("$f")
    done < <(find "$corpus" -name '*.pdf' | sort)
    qpdf_ok --empty --object-streams=disable --pages "${srcs[@]}" -- "$out/unit.pdf"
fi
merge_copies "$out/unit.pdf" 5 "$out/merged-100mb.pdf"
merge_copies "$out/unit.pdf" 26 "$out/merged-500mb.pdf"
[ -f "$out/merged-100mb-os.pdf" ] ||
    qpdf_ok --object-streams=generate "$out/merged-100mb.pdf" "$out/merged-100mb-os.pdf"
for n in 10000 20000 40000; do
    [ -f "$out/synth-$n.pdf" ] || python3 "$here/bench/gen_synth.py" "$n" "$out/synth-$n.pdf"
done
if [ ! -d "$out/strip-in" ]; then
    mkdir -p "$out/strip-in"
    i=0
    while IFS= read -r f; do
        cp "$f" "$out/strip-in/$(printf '%04d' $i)-$(basename "$f")"
        i=$((i + 1))
    done < <(find "$corpus" -name '*.pdf' | sort)
fi
ls -l "$out"
