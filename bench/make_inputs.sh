#!/usr/bin/env bash
# Builds the large benchmark inputs outside the repository from the shared
# corpus: distinct copies of real files merged with qpdf (one copy per name,
# so qpdf copies every object again instead of sharing them).
#   bench/make_inputs.sh [OUT_DIR] [MIN_MB]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/folvex-bench}
min_mb=${2:-200}
corpus="$here/../shared/corpus/samples"
command -v qpdf >/dev/null || { echo "qpdf is needed to build the inputs" >&2; exit 1; }
mkdir -p "$out/parts"
target="$out/large-${min_mb}mb.pdf"
if [ -f "$target" ]; then
    echo "$target"
    exit 0
fi
srcs=()
while IFS= read -r f; do
    qpdf --check "$f" >/dev/null 2>&1 && srcs+=("$f")
done < <(find "$corpus" -name '*.pdf' -size +100k | sort)
parts=()
total=0
i=0
while [ $total -lt $((min_mb * 1024 * 1024)) ]; do
    for f in "${srcs[@]}"; do
        p="$out/parts/p$i.pdf"
        cp "$f" "$p"
        parts+=("$p")
        total=$((total + $(stat -c %s "$f")))
        i=$((i + 1))
    done
done
qpdf --empty --pages "${parts[@]}" -- "$target"
rm -rf "$out/parts"
echo "$target"
