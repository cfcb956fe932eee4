#!/usr/bin/env bash
# Writes about fifty matrix files as users' tools write them (SciPy mmwrite, NumPy
# savetxt, Octave save -ascii, dlmwrite and csvwrite, networkx graphs) and checks that
# quorvel-rank's four ranks agree with references computed apart from the library: the
# exact rank of the numbers as written and of their doubles (Python fractions), NumPy's
# matrix_rank, and the console program's rank of the same doubles. Prints a table and a
# summary per method; exits 1 on any disagreement that is not a known, explained one.
# Not run by CI.
#
#   bench/peer_files.sh
# Environment: BUILD (build folder, default build), DATA (where the files go, default
# BUILD/peer_files). Octave is only a writer of files here: it is installed with apt-get
# when we are root, and otherwise its formats are written by the Python helper.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build}
data=${DATA:-$build/peer_files}
python=/usr/bin/python3
"$python" -c 'import numpy, scipy' 2>/dev/null || { echo "peer_files: $python lacks NumPy or SciPy (Debian python3-numpy python3-scipy)" >&2; exit 1; }
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1

for pkg in octave:octave-cli python3-networkx:; do
  name=${pkg%%:*} cmd=${pkg#*:}
  if [ -n "$cmd" ] && command -v "$cmd" >/dev/null; then continue; fi
  if [ -z "$cmd" ] && dpkg -s "$name" >/dev/null 2>&1; then continue; fi
  [ "$(id -u)" = 0 ] && apt-get install -y -qq --no-install-recommends "$name" >/dev/null 2>&1 ||
    echo "note: $name could not be installed; its files are written by the Python helper"
done

cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j8 --target quorvel quorvel-rank >/dev/null

# The folder is emptied first, so it must be one this script made (it leaves a mark).
if [ -e "$data" ] && [ ! -e "$data/.peer_files" ]; then
  echo "peer_files: $data exists and was not made by this script; give another DATA" >&2
  exit 1
fi
rm -rf "$data"
mkdir -p "$data"
: >"$data/.peer_files"
if command -v octave-cli >/dev/null; then
  "$python" bench/peer_files.py write "$data"
  # Octave 7 says "error: ignoring const execution_exception& ..." on leaving --eval, an
  # exit that is no fault (its status stays 0).
  { octave-cli --no-gui -q --no-init-file --eval "
    cd('$data');
    rand('seed', 7); randn('seed', 7);
    m6 = magic(6); m4 = magic(4); lr = randn(6, 2) * randn(2, 5); h = hilb(5);
    save -ascii octave_magic6_ascii.txt m6
    save -ascii octave_magic4_ascii.txt m4
    save -ascii octave_lowrank_ascii.txt lr
    save -ascii -double octave_lowrank_ascii_double.txt lr
    save -ascii octave_hilb5_ascii.txt h
    dlmwrite('octave_magic6_dlmwrite.csv', m6);
    dlmwrite('octave_lowrank_dlmwrite.csv', lr);
    dlmwrite('octave_magic4_tab.txt', m4, '\t');
    csvwrite('octave_magic6_csvwrite.csv', m6);
    csvwrite('octave_lowrank_csvwrite.csv', lr);" 2>&1 1>&3 | { grep -v 'ignoring const execution_exception' >&2 || true; }; } 3>&1
else
  "$python" bench/peer_files.py write "$data" --emulate-octave
fi
"$python" bench/peer_files.py check "$data" "$build/rank_tool/quorvel-rank" "$build/program/quorvel"
