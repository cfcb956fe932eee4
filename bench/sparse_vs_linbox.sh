#!/usr/bin/env bash
# The sparse exact rank beside LinBox's sparse elimination, family by family, in one run:
#   bench/sparse_vs_linbox.sh BUILD_DIR [FAMILY...]
# Without families, the ones LinBox finishes in minutes. Prints each family's rank and
# seconds from both (LinBox's: one prime, no certificate; quorvel's: certain or wrong
# with probability below 2^-64).
set -euo pipefail
build=${1:?usage: sparse_vs_linbox.sh BUILD_DIR [FAMILY...]}
shift
families=("$@")
if [ ${#families[@]} -eq 0 ]; then
  families=(incidence_1e4 grid_60 clique_400 clique_1000 random_1e4_full)
fi
printf '%-22s %10s %10s %10s %10s\n' family rank seconds linbox_rank linbox_s
for f in "${families[@]}"; do
  read -r r q < <("$build/bench/sparse_rank_bench" --benchmark_filter="BM_SparseRank/$f/" --benchmark_format=json \
    2>/dev/null | /usr/bin/python3 -c 'import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
print(int(b["rank"]), "%.3f" % (b["real_time"] / 1000))')
  l="- -"
  if [ -x "$build/bench/linbox_sparse_rank" ]; then l=$("$build/bench/linbox_sparse_rank" "$f" | cut -d' ' -f2-); fi
  printf '%-22s %10s %10s %10s %10s\n' "$f" "$r" "$q" $l
done
