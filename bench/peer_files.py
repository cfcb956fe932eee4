"""Writes matrix files the way SciPy, NumPy and networkx write them, and checks
quorvel-rank's four ranks on them (and on Octave's files) against references
computed independently here.  Driven by peer_files.sh; run with a Python that has
NumPy and SciPy (Debian's /usr/bin/python3).

  peer_files.py write DIR [--emulate-octave]
  peer_files.py check DIR TOOL PROGRAM
"""

import json
import os
import re
import subprocess
import sys
import tempfile
from decimal import Decimal
from fractions import Fraction

import warnings

import numpy as np
import scipy.io
import scipy.sparse

warnings.simplefilter("ignore", FutureWarning)  # networkx 2.8 on its coming return types
try:
    import networkx as nx
except ImportError:  # the graph matrices are then built by hand
    nx = None

METHODS = ("written", "stored", "numeric", "program")

# Where the tool and a reference are known to part, and why: (file, method) -> the
# tool's answer, a text its stderr must hold ("" for none) and the reason. Each is still
# checked: the tool must give exactly that answer.
KNOWN = {
    ("numpy_int_2x2_ambiguous.txt", m): (
        1, "--format=plain reads it as plain rows",
        "two lines of two whole numbers read as quorvel's form (a 1 x 2 matrix), with a note "
        "naming --format=plain, which gives the peers' 2") for m in METHODS
}
OVERFLOW = ("NumPy's default tolerance is infinite where the largest singular value or its "
            "product with max(rows, cols) passes the double range, so it counts none; the "
            "library scales by 2^-64 first")
KNOWN[("hand_near_overflow.txt", "numeric")] = (1, "", OVERFLOW)
KNOWN[("hand_huge_rows.txt", "numeric")] = (2, "", OVERFLOW)


# ---------------------------------------------------------------- writing


def low_rank(rng, n, m, r, scale=1.0):
    return (rng.standard_normal((n, r)) @ rng.standard_normal((r, m))) * scale


def octave_magic(n):
    """Octave's magic(n), by the construction of its magic.m (1-based indices below)."""
    if n % 2 == 1:
        k = np.arange(n * n)
        shift = k // n
        c = np.mod(k + 1 - shift + (n - 3) // 2, n)
        r = np.mod(np.arange(n * n, 0, -1) + 2 * shift, n)
        a = np.zeros(n * n, dtype=np.int64)
        a[c * n + r] = k + 1
        return a.reshape(n, n).T  # column-major, as Octave stores it
    if n % 4 == 0:
        a = np.arange(1, n * n + 1, dtype=np.int64).reshape(n, n)
        for first, second in ((0, 3), (1, 2)):
            idx = sorted(list(range(first, n, 4)) + list(range(second, n, 4)))
            a[np.ix_(idx, idx)] = n * n + 1 - a[np.ix_(idx, idx)]
        return a
    m = n // 2
    q = octave_magic(m)
    a = np.block([[q, q + 2 * m * m], [q + 3 * m * m, q + m * m]])
    k = (m - 1) // 2

    def swap(rows, cols):
        rows = np.array(rows)
        top, bottom = a[np.ix_(rows, cols)].copy(), a[np.ix_(rows + m, cols)].copy()
        a[np.ix_(rows, cols)], a[np.ix_(rows + m, cols)] = bottom, top

    if k > 1:
        swap(list(range(m)), list(range(1, k)) + list(range(n - k + 1, n)))
    swap(list(range(k)) + list(range(k + 1, m)), [0])
    swap([k], [k])
    return a


def graph_matrices():
    """(name, matrix) of a few graphs' adjacency, Laplacian and incidence matrices."""
    out = []
    if nx is not None:
        graphs = {
            "petersen": nx.petersen_graph(),
            "cycle8": nx.cycle_graph(8),
            "path7": nx.path_graph(7),
            "k33": nx.complete_bipartite_graph(3, 3),
            "grid3x4": nx.grid_2d_graph(3, 4),
        }
        for name, g in graphs.items():
            out.append((name + "_adj", nx.to_numpy_array(g, dtype=np.int64)))
        out.append(("cycle8_lap", nx.laplacian_matrix(graphs["cycle8"]).toarray()))
        out.append(("two_k4_lap", nx.laplacian_matrix(nx.disjoint_union(
            nx.complete_graph(4), nx.complete_graph(4))).toarray()))
        out.append(("k33_incidence",
                    nx.incidence_matrix(graphs["k33"], oriented=True).toarray().astype(np.int64)))
    else:
        c8 = np.zeros((8, 8), dtype=np.int64)
        for i in range(8):
            c8[i, (i + 1) % 8] = c8[(i + 1) % 8, i] = 1
        out.append(("cycle8_adj", c8))
        out.append(("cycle8_lap", np.diag(c8.sum(1)) - c8))
    return out


def write_files(d):
    rng = np.random.default_rng(20261225)
    os.makedirs(d, exist_ok=True)
    p = lambda name: os.path.join(d, name)  # noqa: E731

    # SciPy mmwrite: coordinate and array; real, integer, pattern; symmetries.
    sym = rng.integers(-9, 10, (6, 6))
    sym = np.tril(sym) + np.tril(sym, -1).T
    sym[5] = sym[0] + sym[1]
    sym[:, 5] = sym[5]
    sym[5, 5] = sym[0, 0] + sym[1, 1] + 2 * sym[0, 1]  # rank-deficient symmetric
    skew7 = np.triu(rng.integers(-9, 10, (7, 7)), 1)
    skew7 = skew7 - skew7.T
    real_lr = low_rank(rng, 10, 8, 3)
    int_lr = rng.integers(-5, 6, (8, 3)) @ rng.integers(-5, 6, (3, 6))
    scipy.io.mmwrite(p("scipy_real_coord.mtx"), scipy.sparse.coo_matrix(real_lr))
    scipy.io.mmwrite(p("scipy_real_array.mtx"), real_lr)
    scipy.io.mmwrite(p("scipy_int_coord.mtx"), scipy.sparse.coo_matrix(int_lr), field="integer")
    scipy.io.mmwrite(p("scipy_int_array.mtx"), int_lr, field="integer")
    scipy.io.mmwrite(p("scipy_sym_coord.mtx"), scipy.sparse.coo_matrix(sym),
                     field="integer", symmetry="symmetric")
    scipy.io.mmwrite(p("scipy_sym_array.mtx"), sym.astype(float), symmetry="symmetric")
    scipy.io.mmwrite(p("scipy_skew7_coord.mtx"), scipy.sparse.coo_matrix(skew7),
                     field="integer", symmetry="skew-symmetric")
    scipy.io.mmwrite(p("scipy_skew7_array.mtx"), skew7, field="integer",
                     symmetry="skew-symmetric")
    scipy.io.mmwrite(p("scipy_skew_real_coord.mtx"),
                     scipy.sparse.coo_matrix(skew7 / 7.0), symmetry="skew-symmetric")
    pattern = scipy.sparse.random(9, 7, density=0.3, random_state=5, format="coo")
    scipy.io.mmwrite(p("scipy_pattern.mtx"), pattern, field="pattern")
    scipy.io.mmwrite(p("scipy_real_prec6.mtx"), scipy.sparse.coo_matrix(real_lr), precision=6)

    # NumPy savetxt: the default %.18e, %d, %.6f, commas.
    prod12x9 = low_rank(rng, 12, 4, 4) @ rng.standard_normal((4, 9))
    np.savetxt(p("numpy_prod12x9_rank4.txt"), prod12x9)
    np.savetxt(p("numpy_int8x6_rank3.txt"), int_lr, fmt="%d")
    np.savetxt(p("numpy_int8x6_rank3.csv"), int_lr, fmt="%d", delimiter=",")
    np.savetxt(p("numpy_skew7.txt"), skew7, fmt="%d")
    np.savetxt(p("numpy_lowrank_f6.txt"), low_rank(rng, 7, 7, 2), fmt="%.6f")
    np.savetxt(p("numpy_lowrank_f6.csv"), low_rank(rng, 5, 9, 3), fmt="%.6f", delimiter=",")
    np.savetxt(p("numpy_lowrank_default.csv"), low_rank(rng, 9, 5, 2), delimiter=",")
    np.savetxt(p("numpy_point1_to_point9.txt"), np.arange(1, 10).reshape(3, 3) / 10)
    np.savetxt(p("numpy_point1_to_point9_g.txt"), np.arange(1, 10).reshape(3, 3) / 10, fmt="%g")
    np.savetxt(p("numpy_int_2x2_ambiguous.txt"), [[1, 2], [3, 4]], fmt="%d")
    np.savetxt(p("numpy_header_comment.txt"), int_lr, fmt="%d", header="made by savetxt")
    np.savetxt(p("numpy_hilbert6.txt"), 1.0 / (np.add.outer(np.arange(6), np.arange(6)) + 1))
    np.savetxt(p("numpy_tiny_scale.txt"), low_rank(rng, 6, 6, 3, 1e-300))
    np.savetxt(p("numpy_huge_scale.txt"), low_rank(rng, 6, 6, 3, 1e300))
    np.savetxt(p("numpy_near_max.txt"), low_rank(rng, 6, 6, 2, 1e306))
    np.savetxt(p("numpy_zero4x3.txt"), np.zeros((4, 3)))
    np.savetxt(p("numpy_single_row.txt"), [[1.5, 2.5, 3.5, 4.5]])
    np.savetxt(p("numpy_single_col.txt"), [[1.5], [2.5], [3.5]])
    big = low_rank(rng, 2000, 1000, 50)
    np.savetxt(p("numpy_big2000x1000_rank50.txt"), big)

    # Hand-written cases: decimals whose doubles collide, underflow, hex floats.
    hand = {
        "hand_collide.txt": "0.1 0.10000000000000001\n1 1\n",
        "hand_collide3.txt": "1 2 3\n2 4 6.0000000000000001\n1 1 1\n",
        "hand_underflow.txt": "1e-400 0\n0 1\n",
        "hand_underflow_row.txt": "1e-400 2e-400 3e-400\n1 2 3\n4 5 7\n",
        "hand_hex.txt": "0x1p-1 0x1.8p0\n0x1p0 0x1.8p1\n",
        "hand_hex_mixed.txt": "0x1.999999999999ap-4 0.2\n0.3 0x1.3333333333333p-1\n",
        "hand_program_residue.txt": "-7 3 -5\n7 -1 4\n2 0 1\n",
        "hand_near_overflow.txt": "1.3e308 1.3e308 0\n0 0 1\n",
        "hand_huge_rows.txt": "1e308 -1e308\n1e308 1e308\n",
        "hand_crlf_bom.csv": "\ufeff1,2,3\r\n4,5,6\r\n5,7,9\r\n",
    }
    for name, text in hand.items():
        with open(p(name), "w", encoding="utf-8", newline="") as f:
            f.write(text)

    # networkx graphs, through mmwrite and savetxt as their users save them.
    for name, a in graph_matrices():
        if name.endswith("_adj"):
            scipy.io.mmwrite(p("nx_" + name + ".mtx"), scipy.sparse.coo_matrix(a), field="pattern",
                             symmetry="symmetric")
        else:
            np.savetxt(p("nx_" + name + ".txt"), a, fmt="%d")


def write_octave_emulated(d):
    """Octave's save -ascii (%.8e after a blank), dlmwrite and csvwrite (%.16g with commas)."""
    rng = np.random.default_rng(7)
    mats = {
        "magic6": octave_magic(6).astype(float),
        "magic4": octave_magic(4).astype(float),
        "lowrank": low_rank(rng, 6, 5, 2),
    }
    for name, a in mats.items():
        with open(os.path.join(d, "octave_%s_ascii.txt" % name), "w") as f:
            for row in a:
                f.write("".join(" %.8e" % x for x in row) + "\n")
        for kind in ("dlmwrite", "csvwrite"):
            with open(os.path.join(d, "octave_%s_%s.csv" % (name, kind)), "w") as f:
                for row in a:
                    f.write(",".join("%.16g" % x for x in row) + "\n")


# ---------------------------------------------------------------- reading tokens

NUM = re.compile(r"^[+-]?(0[xX][0-9a-fA-F]*\.?[0-9a-fA-F]*([pP][+-]?\d+)?|(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)$")


def is_hex(tok):
    return re.match(r"^[+-]?0[xX]", tok) is not None


def to_fraction(tok):
    if is_hex(tok):
        return Fraction(float.fromhex(tok))  # a hexadecimal form is exactly its double
    return Fraction(Decimal(tok))


def to_double(tok):
    return float.fromhex(tok) if is_hex(tok) else float(tok)


def read_mtx(lines):
    banner = lines[0].split()
    fmt, field, symmetry = (w.lower() for w in banner[2:5])
    body = [ln for ln in lines[1:] if ln.strip() and not ln.lstrip().startswith("%")]
    size = body[0].split()
    n, m = int(size[0]), int(size[1])
    cells = [["0"] * m for _ in range(n)]
    sums = {}

    def put(i, j, tok):
        sums.setdefault((i, j), []).append(tok)

    if fmt == "coordinate":
        for ln in body[1:]:
            t = ln.split()
            i, j = int(t[0]) - 1, int(t[1]) - 1
            tok = "1" if field == "pattern" else t[2]
            put(i, j, tok)
            if symmetry != "general" and i != j:
                put(j, i, tok if symmetry == "symmetric" else neg(tok))
    else:
        vals = [ln.split()[0] for ln in body[1:]]
        k = 0
        for j in range(m):
            start = {"general": 0, "symmetric": j, "skew-symmetric": j + 1}[symmetry]
            for i in range(start, n):
                put(i, j, vals[k])
                if symmetry != "general" and i != j:
                    put(j, i, vals[k] if symmetry == "symmetric" else neg(vals[k]))
                k += 1
    for (i, j), toks in sums.items():
        cells[i][j] = toks[0] if len(toks) == 1 else toks
    return cells


def neg(tok):
    return tok[1:] if tok.startswith("-") else "-" + tok.lstrip("+")


def read_plain(lines):
    rows = []
    for ln in lines:
        ln = ln.split("#", 1)[0].strip()
        if ln:
            rows.append([t for t in re.split(r"\s*,\s*|\s+", ln) if t != ""])
    return rows


def read_tokens(path):
    """The matrix of the file as its peer means it: a grid of number tokens."""
    with open(path, "rb") as f:
        text = f.read()
    if text.startswith(b"\xef\xbb\xbf"):
        text = text[3:]
    lines = text.decode().splitlines()
    if lines[0].startswith("%%MatrixMarket"):
        return read_mtx(lines)
    return read_plain(lines)


# ---------------------------------------------------------------- references


def cell_fraction(c):
    return sum((to_fraction(t) for t in c), Fraction(0)) if isinstance(c, list) else to_fraction(c)


def cell_double(c):
    if isinstance(c, list):  # repeated entries add up as doubles, in order
        s = 0.0
        for t in c:
            s += to_double(t)
        return s
    return to_double(c)


def rank_fractions(rows):
    a = [list(r) for r in rows]
    rank, n = 0, len(a)
    m = len(a[0]) if n else 0
    for col in range(m):
        piv = next((i for i in range(rank, n) if a[i][col] != 0), None)
        if piv is None:
            continue
        a[rank], a[piv] = a[piv], a[rank]
        pr = a[rank]
        for i in range(rank + 1, n):
            if a[i][col] != 0:
                f = a[i][col] / pr[col]
                a[i] = [x - f * y for x, y in zip(a[i], pr)]
        rank += 1
    return rank


PRIMES = (2147483629, 2147483587)  # below 2^31: products fit in int64


def rank_mod(rows, p):
    a = np.array([[(x.numerator % p) * pow(x.denominator % p, -1, p) % p for x in r] for r in rows],
                 dtype=np.int64)
    if a.shape[0] < a.shape[1]:
        a = a.T.copy()
    n, m = a.shape
    rank = 0
    for col in range(m):
        nz = np.nonzero(a[rank:, col])[0]
        if nz.size == 0:
            continue
        piv = rank + nz[0]
        a[[rank, piv]] = a[[piv, rank]]
        inv = pow(int(a[rank, col]), -1, p)
        a[rank] = a[rank] * inv % p
        below = a[rank + 1:, col].copy()
        a[rank + 1:] = (a[rank + 1:] - np.outer(below, a[rank]) % p) % p
        rank += 1
        if rank == n:
            break
    return rank


def exact_rank(rows):
    """(rank, how): Fractions for small matrices; for large ones the rank modulo two
    primes, which is the rational rank for certain when it is full, and a lower bound
    that is wrong with negligible probability otherwise."""
    n, m = len(rows), len(rows[0])
    if n * m <= 4000:
        return rank_fractions(rows), "fractions"
    r = max(rank_mod(rows, p) for p in PRIMES)
    return r, "certain (full, mod p)" if r == min(n, m) else "mod 2 primes"


def numpy_rank(doubles):
    with np.errstate(over="ignore"):  # its tolerance overflowing is a known difference
        return int(np.linalg.matrix_rank(doubles))


def program_rank(program, doubles):
    """The console program's rank of the doubles, given to it in its own form."""
    n, m = doubles.shape
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("%d %d\n" % (n, m))
        for row in doubles:
            f.write(" ".join(repr(float(x)) for x in row) + "\n")
        name = f.name
    try:
        out = subprocess.run([program], input=name + "\n/e\n", capture_output=True, text=True,
                             check=False).stdout
    finally:
        os.unlink(name)
    found = re.findall(r"rk\(matrix\)=(\d+)", out)
    return int(found[-1]) if found else None


def tool_rank(tool, path, method):
    r = subprocess.run([tool, "--no-progress", "--rank=" + method, path], capture_output=True,
                       text=True, check=False)
    out = r.stdout.strip()
    return (int(out) if r.returncode == 0 and out.isdigit() else "err:" + r.stderr.strip()), r.stderr


def explained_ranks(tool, path):
    """The ranks --explain --json gives, which must be those of each --rank."""
    r = subprocess.run([tool, "--no-progress", "--explain", "--json", path], capture_output=True,
                       text=True, check=False)
    record = json.loads(r.stdout)
    return {e["method"]: e["rank"] for e in record.get("explain", [])}


def check(d, tool, program):
    files = sorted(f for f in os.listdir(d) if not f.startswith("."))
    agree = {m: 0 for m in METHODS}
    known = {m: 0 for m in METHODS}
    bad = []
    print("%-36s %-10s %-29s %-19s %s" % ("file", "shape", "refs w/s/n/p", "ours w/s/n/p", "agree"))
    for name in files:
        path = os.path.join(d, name)
        cells = read_tokens(path)
        n, m = len(cells), len(cells[0])
        fr = [[cell_fraction(c) for c in row] for row in cells]
        dbl = np.array([[cell_double(c) for c in row] for row in cells])
        written, how = exact_rank(fr)
        stored, _ = exact_rank([[Fraction(x) for x in row] for row in dbl])
        refs = {
            "written": written,
            "stored": stored,
            "numeric": numpy_rank(dbl),
            "program": program_rank(program, dbl),
        }
        ours, notes = {}, ""
        for meth in METHODS:
            ours[meth], err = tool_rank(tool, path, meth)
            notes += err
        for meth, said in explained_ranks(tool, path).items():
            if said != ours[meth]:
                bad.append((name, meth + " in --explain", ours[meth], said))
        marks = []
        for meth in METHODS:
            k = KNOWN.get((name, meth))
            if ours[meth] == refs[meth]:
                agree[meth] += 1
                marks.append("y")
            elif k and ours[meth] == k[0] and k[1] in notes:
                known[meth] += 1
                marks.append("k")
            else:
                marks.append("N")
                bad.append((name, meth, refs[meth], ours[meth]))
        fmt = lambda d_: "/".join(str(d_[x]) if not str(d_[x]).startswith("err") else "E" for x in METHODS)  # noqa: E731
        print("%-36s %-10s %-29s %-19s %s%s" % (name, "%dx%d" % (n, m), fmt(refs) + (" (%s)" % how if how != "fractions" else ""),
                                               fmt(ours), "".join(marks), "  known" if "k" in marks else ""))
    total = len(files)
    print()
    for meth in METHODS:
        print("%-8s %d of %d agree%s" % (meth, agree[meth], total,
                                          "; %d known difference(s)" % known[meth] if known[meth] else ""))
    reasons = {}
    for (name, meth), k in KNOWN.items():
        if name in files:
            reasons.setdefault((name, k[2]), []).append(meth)
    for (name, why), meths in reasons.items():
        print("known: %s (%s): %s" % (name, ", ".join(meths), why))
    for name, meth, ref, got in bad:
        print("DISAGREE: %s --rank=%s: expected %s, quorvel-rank %s" % (name, meth, ref, got))
    return 1 if bad else 0


def main():
    if sys.argv[1] == "write":
        write_files(sys.argv[2])
        if "--emulate-octave" in sys.argv:
            write_octave_emulated(sys.argv[2])
        return 0
    if sys.argv[1] == "check":
        return check(*sys.argv[2:5])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
