#!/usr/bin/env bash
# Times the numerical rank of a real matrix read from a file, whole process, beside
# NumPy's fromfile plus matrix_rank, both on one thread: the library (numeric_rank_file)
# and, where it has the option, quorvel-rank --rank=numeric. Prints the medians and
# quorvel's ratio to NumPy's. Not run by CI. Where OPENBLAS_CORETYPE or OPENBLAS_L2_SIZE
# is set, unset both for a fair comparison, for this command only:
#
#   env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE bench/numeric_rank_whole.sh [RUNS] [SIZE...]
#
# (default: 5 runs, size 2000). Environment: BUILD (build folder, default build-bench),
# DATA (where the files go, default BUILD/data).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
shift || true
sizes=("${@:-2000}")
. bench/timing.sh  # build, data, one thread; median, ratio; python

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target invert_file numeric_rank_file quorvel-rank >/dev/null
[ -n "$python" ] || exit 1
tool=$build/rank_tool/quorvel-rank
mkdir -p "$data"
echo '1 1 1' >"$data/one.txt"
"$tool" --rank=numeric "$data/one.txt" >/dev/null 2>&1 || { echo "note: quorvel-rank has no --rank=numeric yet"; tool=; }

printf '%-6s %-8s %-16s %-24s %-10s\n' size rank "library s (q/N)" "quorvel-rank s (q/N)" "NumPy s"
for n in "${sizes[@]}"; do
  file=$data/real_${n}x${n}.txt
  [ -s "$file" ] || "$build/bench/invert_file" --make "$n" 1 >"$file"
  rank=$("$build/bench/numeric_rank_file" "$file")
  numpy=(-c "import numpy, sys
a = numpy.fromfile(sys.argv[1], sep=' ')
print(numpy.linalg.matrix_rank(a[2:].reshape(int(a[0]), int(a[1]))))" "$file")
  [ "$("$python" "${numpy[@]}")" = "$rank" ] || echo "note: NumPy's rank differs from $rank"
  np=$(median "$python" "${numpy[@]}")
  lib=$(median "$build/bench/numeric_rank_file" "$file")
  whole=-
  [ -z "$tool" ] || { t=$(median "$tool" --rank=numeric "$file"); whole="$t ($(ratio "$t" "$np"))"; }
  printf '%-6s %-8s %-16s %-24s %-10s\n' "$n" "$rank" "$lib ($(ratio "$lib" "$np"))" "$whole" "$np"
done
