#!/usr/bin/env bash
# Times the whole program (read, print, reduce, report) on generated matrix files:
#   echo FILE | quorvel >/dev/null
# Two tables:
# - the reduction's own shapes, beside the literal reference program (quorvel_literal,
#   when the build has it) and Eigen's FullPivLU reading the same file (eigen_rank);
# - the rank cases against the peers a user would pick, each single-threaded and each
#   reading the same file: Eigen, NumPy (numpy.linalg.matrix_rank of numpy.loadtxt) and
#   Octave (rank of dlmread), where installed; the last column is quorvel's median over
#   the best peer's.
# Not run by CI: the full run takes many minutes.
#
#   bench/whole_program.sh [RUNS]
# Environment: BUILD (build folder, default build-bench), DATA (where the files go,
# default BUILD/data), PROGRAM (the quorvel to time, default the build's), LIMIT (seconds
# before a run is cut off, default 120), QUICK=1 (a smoke run: the rank cases at a tenth
# of their rows, one run each, no first table).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=${QUICK:-0}
runs=${1:-5}
[ "$quick" = 1 ] && runs=1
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

quorvel=${PROGRAM:-$build/program/quorvel}
literal=$(find "$build" -name quorvel_literal -type f -perm -u+x | head -n 1)
eigen=$build/bench/eigen_rank
[ -n "$literal" ] || echo "note: no quorvel_literal in $build; the literal column is left out"
[ -x "$eigen" ] || { echo "note: Eigen not found; the Eigen column is left out"; eigen=; }
# The first python3 that has NumPy (a version manager's may not).
numpy=
for p in python3 /usr/bin/python3; do
  if command -v "$p" >/dev/null && "$p" -c 'import numpy' 2>/dev/null; then numpy=$(command -v "$p"); break; fi
done
[ -n "$numpy" ] || echo "note: NumPy not found; the NumPy column is left out"
octave=$(command -v octave-cli || true)
[ -n "$octave" ] || echo "note: Octave not found; the Octave column is left out"
# Peers on one thread, as quorvel runs.
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 MKL_NUM_THREADS=1

mkdir -p "$data"
# make_file NAME_ROWSxCOLS [KIND]: the file, generated once by gen_matrix, of the kind
# that the name begins with unless another is given.
make_file() {
  local name=$1 kind=${2:-${1%%_*}} size=${1#*_}
  local rows=${size%x*} cols=${size#*x}
  [ -s "$data/$name.txt" ] || "$build/bench/gen_matrix" "$kind" "$rows" "$cols" 1 >"$data/$name.txt"
}

now() { date +%s.%N; }

# run_times COMMAND...: the seconds of each run, one a line; a run past the limit is
# "cut" and ends the series, and a run past 10 s is not repeated.
run_times() {
  local k start stop
  for ((k = 0; k < runs; k++)); do
    start=$(now)
    timeout "$limit" "$@" >/dev/null 2>&1 || { echo cut; return; }
    stop=$(now)
    awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.4f\n", b - a; exit !(b - a <= 10) }' || return 0
  done
}

# The median of a list of seconds, or "cut".
median() {
  if grep -q cut <<<"$1"; then
    echo cut
    return
  fi
  sort -g <<<"$1" | awk '{ t[NR] = $1 } END { printf "%.3f", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

# min and median of a list of seconds, or the limit it passed.
summary() {
  if grep -q cut <<<"$1"; then
    echo ">${limit}s"
    return
  fi
  sort -g <<<"$1" | awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2;
                                            printf "%.3f / %.3f", t[1], m }'
}

rank_of() { grep -o 'rk(matrix)=-\?[0-9]*' | tail -n 1 | cut -d= -f2; }

numpy_rank='import sys, numpy; print(numpy.linalg.matrix_rank(numpy.loadtxt(sys.argv[1], skiprows=1)))'
octave_rank() { echo "disp(rank(dlmread('$1', ' ', 1, 0)))"; }

if [ "$quick" != 1 ]; then
  files=(dense_1000x1000 dense_2000x2000 incidence_300x1500 incidence_1000x5000 tall_100000x5 wide_5x100000)
  for f in "${files[@]}"; do
    case $f in incidence_*) make_file "$f" ;; *) make_file "$f" dense ;; esac
  done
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
  echo
fi

# The rank cases: tall integers in -9..9; wide exponents (u * 10^k, k in -300..300) and
# tall reals, both with the last column equal to the first; dense integers in -99..99.
if [ "$quick" = 1 ]; then
  cases=(small_100000x5 exponents_10000x5 real_100000x5 dense_300x300)
else
  cases=(small_1000000x5 exponents_100000x5 real_1000000x5 dense_3000x3000)
fi
printf '%-20s %9s %9s %9s %9s %9s  %s\n' "rank case (median s)" quorvel eigen numpy octave "q/best" "ranks q/e/n/o"
for f in "${cases[@]}"; do
  make_file "$f"
  file=$data/$f.txt
  q=$(median "$(run_times sh -c "echo '$file' | '$quorvel'")")
  qr=$(echo "$file" | timeout "$limit" "$quorvel" | rank_of || echo "?")
  e=-; n=-; o=-; er=-; nr=-; or=-
  if [ -n "$eigen" ]; then
    e=$(median "$(run_times "$eigen" "$file")")
    er=$(timeout "$limit" "$eigen" "$file" || echo "?")
  fi
  if [ -n "$numpy" ]; then
    n=$(median "$(run_times "$numpy" -c "$numpy_rank" "$file")")
    nr=$(timeout "$limit" "$numpy" -c "$numpy_rank" "$file" 2>/dev/null || echo "?")
  fi
  if [ -n "$octave" ]; then
    o=$(median "$(run_times "$octave" --no-gui -q --no-init-file --eval "$(octave_rank "$file")")")
    or=$(timeout "$limit" "$octave" --no-gui -q --no-init-file --eval "$(octave_rank "$file")" 2>/dev/null | tr -d ' ' || echo "?")
  fi
  ratio=$(awk -v q="$q" -v e="$e" -v n="$n" -v o="$o" 'BEGIN {
    best = 0; split(e " " n " " o, t, " ");
    for (k = 1; k <= 3; k++) if (t[k] ~ /^[0-9.]+$/ && (best == 0 || t[k] + 0 < best)) best = t[k] + 0;
    if (q !~ /^[0-9.]+$/ || best == 0) print "-"; else printf "%.2f", q / best }')
  printf '%-20s %9s %9s %9s %9s %9s  %s\n' "$f" "$q" "$e" "$n" "$o" "$ratio" "$qr/$er/$nr/$or"
done
