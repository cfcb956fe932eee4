# Shared by the whole-process timings (inverse_whole.sh, numeric_rank_whole.sh), sourced
# from the repository root with `runs` set: the build and data folders (BUILD, DATA), every
# peer on one thread, a Python that has NumPy, and the timing helpers.
build=${BUILD:-build-bench}
data=${DATA:-$build/data}
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 MKL_NUM_THREADS=1
python=$(command -v python3 || true)
[ -n "$python" ] && "$python" -c "import numpy" 2>/dev/null || python=/usr/bin/python3
"$python" -c "import numpy" 2>/dev/null || { echo "note: NumPy not found; no NumPy column"; python=; }

now() { date +%s.%N; }
# median COMMAND...: the median of RUNS wall-clock times, in seconds.
median() {
  local k start stop times=()
  for ((k = 0; k < runs; k++)); do
    start=$(now)
    "$@" >/dev/null 2>&1
    stop=$(now)
    times+=("$(awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.4f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { printf "%.3f", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
