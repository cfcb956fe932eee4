#!/usr/bin/env bash
# Times quorvel-rank's default, the rank of the numbers as written, beside --rank=stored
# (the exact rank of the doubles), whole process, on one thread: on a file of integers,
# where the written rank is the stored one, and on one of six-digit decimals, where it
# reads every number's text. Prints the medians and their ratio. Not run by CI.
#
#   bench/written_rank_whole.sh [RUNS] [SIZE...]      (default: 5 runs, sizes 2000 3000)
# Environment: BUILD (build folder, default build-bench), DATA (where the files go,
# default BUILD/data).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
shift || true
sizes=("${@:-2000 3000}")
. bench/timing.sh  # build, data, one thread; median, ratio

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target quorvel-rank >/dev/null
tool=$build/rank_tool/quorvel-rank
mkdir -p "$data"

# n x n numbers from a fixed sequence: integers up to 999 in magnitude, or decimals
# with three places and six digits.
make_file() {
  awk -v n="$1" -v kind="$2" 'BEGIN {
    x = 12345
    for (i = 0; i < n; i++) {
      line = ""
      for (j = 0; j < n; j++) {
        x = (x * 1103515245 + 12345) % 2147483648
        v = x % 1999999 - 999999
        line = line (j ? " " : "") (kind == "integers" ? sprintf("%d", v % 1000) : sprintf("%.3f", v / 1000))
      }
      print line
    }
  }' >"$3"
}

printf '%-6s %-10s %-10s %-12s %-10s\n' size kind "stored s" "written s" "w/s"
for n in ${sizes[@]}; do
  for kind in integers decimals; do
    file=$data/${kind}_${n}x${n}.txt
    [ -s "$file" ] || make_file "$n" "$kind" "$file"
    stored=$(median "$tool" --threads=1 --rank=stored "$file")
    written=$(median "$tool" --threads=1 "$file")
    printf '%-6s %-10s %-10s %-12s %-10s\n' "$n" "$kind" "$stored" "$written" "$(ratio "$written" "$stored")"
  done
done
