"""The batch tool's readers and ranks of files."""
import pathlib

import numpy as np
import pytest

import quorvel

FORMS = [
    # (file name, content, format that reads it by content too, matrix)
    ("counts.txt", "2 3\n1 2 3\n4 5 6\n", "quorvel", [[1, 2, 3], [4, 5, 6]]),
    ("rows.csv", "1, 2.5\n-3,0x1p-2\n", "plain", [[1, 2.5], [-3, 0.25]]),
    ("sparse.mtx", "%%MatrixMarket matrix coordinate real general\n% c\n2 3 2\n1 3 7\n2 1 -1.5\n", "mtx",
     [[0, 0, 7], [-1.5, 0, 0]]),
]


@pytest.mark.parametrize("name, content, form, matrix", FORMS)
def test_read_matrix_by_content_and_by_format(tmp_path, name, content, form, matrix):
    path = tmp_path / name
    path.write_text(content)
    for given in ("auto", form):
        a = quorvel.read_matrix(path, format=given)
        assert a.dtype == np.float64 and a.flags.c_contiguous
        np.testing.assert_array_equal(a, matrix)
    # Names as str and bytes too.
    np.testing.assert_array_equal(quorvel.read_matrix(str(path)), matrix)
    np.testing.assert_array_equal(quorvel.read_matrix(bytes(path)), matrix)


# (rows of the file, its rank by each method): the tenths are a rank-2 matrix whose
# doubles have exact rank 3; 1e-400 is a non-zero number whose double is 0.
RANKS = [
    ("0.1 0.2 0.3\n0.4 0.5 0.6\n0.7 0.8 0.9\n", {"written": 2, "stored": 3, "numeric": 2, "program": 3}),
    ("1e-400 0\n0 1\n", {"written": 2, "stored": 1, "numeric": 1, "program": 1}),
    ("-7 3 -5\n7 -1 4\n2 0 1\n", {"written": 2, "stored": 2, "numeric": 2, "program": 3}),
    ("0x1.8p1 3\n1.5 1.5\n", {"written": 1, "stored": 1, "numeric": 1, "program": 1}),
]


@pytest.mark.parametrize("rows, ranks", RANKS)
def test_file_ranks_by_method(tmp_path, rows, ranks):
    path = tmp_path / "m.txt"
    path.write_text(rows)
    assert quorvel.rank_file(path) == ranks["written"]
    for method, rank in ranks.items():
        assert quorvel.rank_file(path, method=method) == rank, method


def test_coordinate_files_stay_sparse_for_the_exact_ranks(tmp_path):
    # Far beyond the dense store: a diagonal of 3 entries in a 10^5 x 10^5 matrix.
    big = tmp_path / "big.mtx"
    big.write_text("%%MatrixMarket matrix coordinate real general\n100000 100000 3\n1 1 2\n7 9 -1\n100000 3 4\n")
    assert quorvel.rank_file(big) == quorvel.rank_file(big, method="stored") == 3
    with pytest.raises(ValueError, match="too large"):
        quorvel.rank_file(big, method="program")
    # Decimals that are not their doubles stay sparse too, counted as written.
    far = [1, 50000, 100000]
    far_entries = [f"{i} {j} 0.{3 * a + b + 1}" for a, i in enumerate(far) for b, j in enumerate(far)]
    far_tenths = tmp_path / "far_tenths.mtx"
    far_tenths.write_text("%%MatrixMarket matrix coordinate real general\n100000 100000 9\n" + "\n".join(far_entries))
    assert quorvel.rank_file(far_tenths) == 2
    assert quorvel.rank_file(far_tenths, method="stored") == 3
    tenths = tmp_path / "tenths.mtx"
    entries = [f"{i} {j} 0.{3 * (i - 1) + j}" for i in (1, 2, 3) for j in (1, 2, 3)]
    tenths.write_text("%%MatrixMarket matrix coordinate real general\n3 3 9\n" + "\n".join(entries) + "\n")
    assert quorvel.rank_file(tenths) == 2
    assert quorvel.rank_file(tenths, method="stored") == 3


def test_numeric_file_rank_takes_a_tolerance(tmp_path):
    path = tmp_path / "residue.txt"
    path.write_text("-7 3 -5\n7 -1 4\n2 0 1\n")
    assert quorvel.rank_file(path, method="numeric", tol=1e-300) == 3


def test_file_errors(tmp_path, printed):
    missing = tmp_path / "missing.txt"
    with pytest.raises(FileNotFoundError) as raised:
        quorvel.read_matrix(missing)
    assert raised.value.filename == str(missing)
    with pytest.raises(OSError, match="Is a directory"):
        quorvel.read_matrix(tmp_path)
    bad = tmp_path / "bad.txt"
    bad.write_text("1 2 3\n4 x 6\n")
    with pytest.raises(ValueError) as raised:
        quorvel.read_matrix(bad)
    assert str(raised.value) == f"{bad}:2: field 2 is not a number"
    nan = tmp_path / "nan.txt"
    nan.write_text("2 1\n1\nnan\n")
    with pytest.raises(ValueError, match=r"nan.txt:3: element \(2,1\) is not finite$"):
        quorvel.rank_file(nan, method="stored")
    with pytest.raises(ValueError, match="format must be"):
        quorvel.read_matrix(bad, format="csv")
    with pytest.raises(ValueError, match="method must be"):
        quorvel.rank_file(bad, method="exact")
    far = tmp_path / "far.txt"
    far.write_text("1e-5000000 1\n")
    with pytest.raises(ValueError) as raised:
        quorvel.rank_file(far)
    assert str(raised.value) == "Error in matrix_rank_written: element 1,1 is out of range"
    with pytest.raises(TypeError):
        quorvel.read_matrix(3.5)
    assert printed() == ""
