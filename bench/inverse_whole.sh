#!/usr/bin/env bash
# Times the inverse of a real matrix read from a file, whole process, beside NumPy
# (numpy.linalg.inv(numpy.loadtxt(...))), Octave and Eigen's PartialPivLU where they are
# installed, every peer single-threaded; prints the medians and quorvel's ratio to each.
# Not run by CI.
#
#   bench/inverse_whole.sh [RUNS] [SIZE...]      (default: 5 runs, size 1000)
# Environment: BUILD (build folder, default build-bench), DATA (where the files go,
# default BUILD/data).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
shift || true
sizes=("${@:-1000}")
. bench/timing.sh  # build, data, one thread; median, ratio; python: a Python with NumPy, or empty

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target invert_file >/dev/null
cmake --build "$build" -j6 --target eigen_rank >/dev/null 2>&1 || true
invert=$build/bench/invert_file
eigen=$build/bench/eigen_rank
[ -x "$eigen" ] || eigen=
octave=$(command -v octave-cli || command -v octave || true)

printf '%-6s %-10s %-18s %-18s %-18s\n' size "quorvel s" "NumPy s (q/N)" "Octave s (q/O)" "Eigen s (q/E)"
for n in "${sizes[@]}"; do
  file=$data/real_${n}x${n}.txt
  mkdir -p "$data"
  [ -s "$file" ] || "$invert" --make "$n" 1 >"$file"
  q=$(median "$invert" "$file")
  np=-; oc=-; ei=-
  if [ -n "$python" ]; then
    t=$(median "$python" -c "import numpy, sys; numpy.linalg.inv(numpy.loadtxt(sys.argv[1], skiprows=1))" "$file")
    np="$t ($(ratio "$q" "$t"))"
  fi
  if [ -n "$octave" ]; then
    t=$(median "$octave" --no-gui --norc -q --eval \
      "f = fopen('$file'); d = fscanf(f, '%f'); fclose(f); a = reshape(d(3:end), d(2), d(1))'; b = inv(a);")
    oc="$t ($(ratio "$q" "$t"))"
  fi
  if [ -n "$eigen" ]; then
    t=$(median "$eigen" --inverse "$file")
    ei="$t ($(ratio "$q" "$t"))"
  fi
  printf '%-6s %-10s %-18s %-18s %-18s\n' "$n" "$q" "$np" "$oc" "$ei"
done
