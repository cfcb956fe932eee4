#!/usr/bin/env bash
# Installs a build into a fresh prefix and uses the package from the outside, as its users
# do: the installed headers and the include path that consumers get, the exported symbols
# and the SONAME of the shared library, the man pages, the program, the batch tool, the
# version, NEWS and LICENSE, the message handler and the binding of the library's own
# calls, and both examples built through find_package (shared and static) and through
# pkg-config, each run on the sample matrices and its output compared byte for byte.
# Usage: package/check_install.sh BUILD_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
lib=$(find "$prefix" -name libquorvel.so)
libdir=$(dirname "$lib")

# Only the public headers are installed, as <quorvel/...>: those the umbrella header
# includes, and none of the library's internal ones.
public=$(sed -n 's|^#include <quorvel/\(.*\)>$|\1|p' "$prefix/include/quorvel/quorvel.h" | sort)
installed=$(cd "$prefix/include" && find . -type f -o -type l | sed 's|^\./||' | sort)
expected=$( (echo quorvel/quorvel.h; for h in $public; do echo "quorvel/$h"; done) | sort)
[ "$installed" = "$expected" ] || { echo "installed headers differ from the umbrella's:"; diff <(echo "$expected") <(echo "$installed"); exit 1; }
for h in $(cd "$src" && ls core/*.h matrix/*.h exact/*.h echelon/*.h algebra/*.h program/*.h rank_tool/*.h); do
  name=$(basename "$h")
  if ! grep -qx "$name" <<<"$public" && [ -e "$prefix/include/quorvel/$name" ]; then
    echo "internal header $h is installed"; exit 1
  fi
done

# Exactly the public functions are exported, and the library names its major version.
headers=$(find "$prefix/include/quorvel" -name '*.h' | sort | tr '\n' ';')
cmake -DNM=nm -DLIBRARY="$lib" "-DHEADERS=$headers" -P "$src/package/check_exports.cmake"
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libquorvel.so.1 ] || { echo "SONAME is '$soname'"; exit 1; }

# The man pages lint clean.
for man in "$prefix"/share/man/man1/quorvel.1 "$prefix"/share/man/man1/quorvel-rank.1; do
  lint=$(groff -ww -z -man "$man" 2>&1; mandoc -T lint -W all "$man" 2>&1) || true
  [ -z "$lint" ] || { echo "$lint"; exit 1; }
done

# The installed program reads a file named at the prompt.
(cd "$src/examples/data" && printf 'm23.txt /e\n' | "$prefix/bin/quorvel") | grep -qx 'rk(matrix)=2'

# The installed batch tool, as a script runs it: the rank alone on stdout, nothing else.
# The one-line file reads as plain rows too; naming its form keeps the tool's note away.
rank=$("$prefix/bin/quorvel-rank" --format=quorvel "$src/examples/data/m23.txt" 2>&1)
[ "$rank" = 2 ] || { echo "quorvel-rank on m23.txt printed '$rank', not 2"; exit 1; }

# Each example program, given by its path, against every sample matrix.
check() {
  local program=$1 failed=0
  for input in "$src"/examples/data/*.txt; do
    if ! env -u LD_LIBRARY_PATH "$program" "$input" | cmp -s - "${input%.txt}.expected"; then
      echo "$program $(basename "$input"): output differs from $(basename "${input%.txt}").expected:"
      env -u LD_LIBRARY_PATH "$program" "$input" | diff "${input%.txt}.expected" - || true
      failed=1
    fi
  done
  return $failed
}

for example in c:C cpp:CXX; do
  folder=${example%:*} lang=${example#*:}
  for static in OFF ON; do
    dir=$work/$folder-static-$static
    cmake -S "$src/examples/$folder" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" \
          -DQUORVEL_STATIC=$static -DCMAKE_${lang}_FLAGS="-Wall -Wextra -Werror" >/dev/null
    cmake --build "$dir" >/dev/null
    check "$dir/rank_det_inv"
  done
done
# The static build carries the library inside; the shared one loads it from the prefix.
if objdump -p "$work/c-static-ON/rank_det_inv" | grep -q 'NEEDED.*libquorvel'; then
  echo "the static example loads the shared library"; exit 1
fi
objdump -p "$work/c-static-OFF/rank_det_inv" | grep -q 'NEEDED *libquorvel.so.1$'

export PKG_CONFIG_PATH=$libdir/pkgconfig
# pkg-config and the CMake package put <prefix>/include on the path and nothing below it,
# so a program's own matrix.h is never shadowed by the library's.
for flag in $(pkg-config --cflags-only-I quorvel); do
  [ "$(realpath -m "${flag#-I}")" = "$(realpath "$prefix/include")" ] || { echo "quorvel.pc adds $flag"; exit 1; }
done
dirs=$(grep -h 'INTERFACE_INCLUDE_DIRECTORIES' "$libdir"/cmake/quorvel/quorvelTargets.cmake | sort -u)
[ "$dirs" = '  INTERFACE_INCLUDE_DIRECTORIES "${_IMPORT_PREFIX}/include"' ] || { echo "the CMake package adds: $dirs"; exit 1; }
mkdir -p "$work/own"
echo '#define OWN_MATRIX_H 1' >"$work/own/matrix.h"
printf '#include <quorvel/quorvel.h>\n#include <matrix.h>\n#ifndef OWN_MATRIX_H\n#error the library hides matrix.h\n#endif\nint main(void) { return 0; }\n' >"$work/own.c"
cc -std=c11 -Werror -c "$work/own.c" -o "$work/own.o" $(pkg-config --cflags quorvel) -I"$work/own"
rpath=-Wl,-rpath,$(pkg-config --variable=libdir quorvel)
cc -std=c11 -Wall -Wextra -Werror "$src/examples/c/rank_det_inv.c" -o "$work/c-pc" \
   $(pkg-config --cflags --libs quorvel) "$rpath"
check "$work/c-pc"
c++ -std=c++17 -Wall -Wextra -Werror "$src/examples/cpp/rank_det_inv.cpp" -o "$work/cpp-pc" \
    $(pkg-config --cflags --libs quorvel) "$rpath"
check "$work/cpp-pc"
# The version: the macros, the installed library's quorvel_version(), the .pc and the CMake
# package all give one.
version=$(pkg-config --modversion quorvel)
cc -std=c11 -Wall -Wextra -Werror "$src/package/version_test.c" -o "$work/version" -DPROJECT_VERSION="\"$version\"" \
   $(pkg-config --cflags --libs quorvel) "$rpath"
env -u LD_LIBRARY_PATH "$work/version"
grep -q "set(PACKAGE_VERSION \"$version\")" "$libdir/cmake/quorvel/quorvelConfigVersion.cmake" ||
  { echo "the CMake package's version is not $version"; exit 1; }
for man in "$prefix"/share/man/man1/*.1; do
  head -1 "$man" | grep -q "\"quorvel $version\"" || { echo "$(basename "$man") is not of version $version"; exit 1; }
done

# The Python module, where the build has one: imported from the prefix alone, with the
# interpreter it was built for, its version the library's, and nothing loaded beside it.
if [ -e "$build/python/quorvel/__init__.py" ]; then
  python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
  site=$prefix/$(sed -n 's/^QUORVEL_PYTHON_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
  for f in __init__.py __init__.pyi py.typed; do
    [ -f "$site/quorvel/$f" ] || { echo "$site/quorvel/$f is not installed"; exit 1; }
  done
  if objdump -p "$site"/quorvel/_quorvel*.so | grep -q 'NEEDED.*libquorvel'; then
    echo "the Python module loads the shared library"; exit 1
  fi
  got=$(cd "$work" && env -u LD_LIBRARY_PATH PYTHONPATH="$site" PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import numpy, quorvel
print(quorvel.__file__)
print(quorvel.__version__, quorvel.rank(numpy.array([[1, 2], [2, 4]])))')
  [ "$got" = "$site/quorvel/__init__.py
$version 1" ] || { echo "the installed Python module gave: $got"; exit 1; }
fi

# The news and the licence beside the other documents.
for doc in NEWS LICENSE README.md library.md; do
  [ -s "$prefix/share/doc/quorvel/$doc" ] || { echo "share/doc/quorvel/$doc is not installed"; exit 1; }
done

# A program with its own report_error, open_file ... on the installed shared library: the
# library's calls stay inside it, and its messages reach the program's handler alone.
cc -std=c11 -Wall -Wextra -Werror "$src/package/namesake_test.c" -o "$work/namesake" \
   $(pkg-config --cflags --libs quorvel) "$rpath"
out=$(env -u LD_LIBRARY_PATH "$work/namesake") || { echo "a program's namesakes changed what the library does"; exit 1; }
[ -z "$out" ] || { echo "with a message handler, the library still printed: $out"; exit 1; }
# With the static library the same names are a link error.
if cc -std=c11 "$src/package/namesake_test.c" -o "$work/namesake-static" \
      $(pkg-config --cflags quorvel) "$libdir/libquorvel.a" $(pkg-config --libs-only-l --static quorvel | sed 's/-lquorvel//') \
      2>"$work/namesake-static.log"; then
  echo "a program's namesakes linked with the static library"; exit 1
fi
grep -q 'multiple definition of .report_error' "$work/namesake-static.log" ||
  { cat "$work/namesake-static.log"; echo "the static link failed for another reason"; exit 1; }

# Fully static, from what pkg-config --static lists.
cc -std=c11 -static "$src/examples/c/rank_det_inv.c" -o "$work/c-pc-static" \
   $(pkg-config --cflags --static --libs quorvel)
check "$work/c-pc-static"

echo "install check passed: $(find "$prefix" -type f | wc -l) files installed under a fresh prefix"
