#!/usr/bin/env bash
# Times the whole program (read, print, reduce, report) on generated matrix files:
#   echo FILE | quorvel >/dev/null
# beside the literal reference program (quorvel_literal, when the build has it) and
# Eigen's FullPivLU reading the same file (eigen_rank, when Eigen is installed).
# Not run by CI.
#
#   bench/whole_program.sh [RUNS]
# Environment: BUILD (build folder, default build-bench), DATA (where the files go,
# default BUILD/data), LIMIT (seconds before a run is cut off, default 120).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
build=${BUILD:-build-bench}
data=${DATA:-$build/data}
limit=${LIMIT:-120}

# Eigen is only the side-by-side reference; install it where we may.
if [ ! -e /usr/include/eigen3/Eigen/Dense ] && [ "$(id -u)" = 0 ]; then
  apt-get install -y -qq libeigen3-dev >/dev/null 2>&1 ||
    { apt-get update -qq && apt-get install -y -qq libeigen3-dev >/dev/null 2>&1; } ||
    echo "note: libeigen3-dev could not be installed; no Eigen column"
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

quorvel=$build/console/quorvel
literal=$(find "$build" -name quorvel_literal -type f -perm -u+x | head -n 1)
eigen=$build/bench/eigen_rank
[ -n "$literal" ] || echo "note: no quorvel_literal in $build; the literal column is left out"
[ -x "$eigen" ] || { echo "note: Eigen not found; the Eigen column is left out"; eigen=; }

mkdir -p "$data"
files=(dense_1000x1000 dense_2000x2000 incidence_300x1500 incidence_1000x5000 tall_100000x5 wide_5x100000)
make_file() {
  local name=$1 kind=${1%%_*} size=${1#*_}
  local rows=${size%x*} cols=${size#*x}
  [ "$kind" = incidence ] || kind=dense
  [ -s "$data/$name.txt" ] || "$build/bench/gen_matrix" "$kind" "$rows" "$cols" 1 >"$data/$name.txt"
}
for f in "${files[@]}"; do make_file "$f"; done

now() { date +%s.%N; }

# run_times COMMAND...: the seconds of each run, one a line; a run past the limit is
# "cut" and ends the series, and a run past 10 s is not repeated.
run_times() {
  local k start stop
  for ((k = 0; k < runs; k++)); do
    start=$(now)
    timeout "$limit" "$@" >/dev/null || { echo cut; return; }
    stop=$(now)
    awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.4f\n", b - a; exit !(b - a <= 10) }' || return 0
  done
}

# min and median of a list of seconds, or "cut".
summary() {
  if grep -q cut <<<"$1"; then
    echo ">${limit}s"
    return
  fi
  sort -g <<<"$1" | awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2;
                                            printf "%.3f / %.3f", t[1], m }'
}

rank_of() { grep -o 'rk(matrix)=-\?[0-9]*' | tail -n 1 | cut -d= -f2; }

printf '%-22s %-20s %-20s %-20s %s\n' "file" "quorvel min/med s" "literal min/med s" "eigen min/med s" "ranks q/l/e"
for f in "${files[@]}"; do
  file=$data/$f.txt
  q=$(summary "$(run_times sh -c "echo '$file' | '$quorvel'")")
  qr=$(echo "$file" | timeout "$limit" "$quorvel" | rank_of || echo "?")
  l=-; lr=-
  if [ -n "$literal" ]; then
    l=$(summary "$(run_times sh -c "echo '$file' | '$literal'")")
    lr=?
    [[ $l == ">"* ]] || lr=$(echo "$file" | timeout "$limit" "$literal" | rank_of || echo "?")
  fi
  e=-; er=-
  if [ -n "$eigen" ]; then
    e=$(summary "$(run_times "$eigen" "$file")")
    er=$(timeout "$limit" "$eigen" "$file" || echo "?")
  fi
  printf '%-22s %-20s %-20s %-20s %s\n' "$f" "$q" "$l" "$e" "$qr/$lr/$er"
done
