#!/usr/bin/env bash
# Times matrix_det and matrix_obr above 1000 rows beside NumPy's LAPACK call
# (numpy.linalg.det and numpy.linalg.inv), one call in the process each, on one thread
# and on every thread; prints the medians and quorvel's ratio. Not run by CI.
#
#   bench/large_calls.sh [RUNS] [SIZE...]      (default: 5 runs, sizes 2000 4000)
# Environment: BUILD (build folder, default build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
shift || true
if [ $# -gt 0 ]; then sizes=("$@"); else sizes=(2000 4000); fi
build=${BUILD:-build-bench}
every=$(nproc)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target time_call >/dev/null
call=$build/bench/time_call
python=/usr/bin/python3
"$python" -c "import numpy" 2>/dev/null || { echo "NumPy not found (Debian: python3-numpy)"; exit 1; }

# numpy_call OP N THREADS: the median of RUNS calls. OpenBLAS picks its own kernel, as a
# user's NumPy does; one thread is OPENBLAS_NUM_THREADS=1.
numpy_call() {
  local threads=()
  [ "$3" = 1 ] && threads=(OPENBLAS_NUM_THREADS=1)
  env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE "${threads[@]}" "$python" -W ignore -c '
import sys, time, numpy
op, n, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
a = numpy.random.default_rng(1).uniform(-1, 1, (n, n))
f = numpy.linalg.det if op == "det" else numpy.linalg.inv
times = []
for _ in range(runs):
    start = time.perf_counter(); f(a); times.append(time.perf_counter() - start)
print("%.4f" % sorted(times)[len(times) // 2])' "$1" "$2" "$runs"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Other work on the machine sways the every-thread timings of both sides most: say how
# much there was.
if [ -r /proc/loadavg ]; then echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"; fi
printf '%-6s %-4s %-8s %-10s %-10s %s\n' size op threads "quorvel s" "NumPy s" "ratio"
for n in "${sizes[@]}"; do
  for op in det obr; do
    for threads in 1 "$every"; do
      q=$("$call" "$op" "$n" "$threads" "$runs" 2>/dev/null)
      np=$(numpy_call "$([ "$op" = det ] && echo det || echo inv)" "$n" "$threads")
      printf '%-6s %-4s %-8s %-10s %-10s %s\n' "$n" "$op" "$threads" "$q" "$np" "$(ratio "$q" "$np")"
    done
  done
done
if [ -r /proc/loadavg ]; then echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"; fi
