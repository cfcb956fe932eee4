import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import quorvel

MAGIC4 = np.array([[16, 2, 3, 13], [5, 11, 10, 8], [9, 7, 6, 12], [4, 14, 15, 1]])
# Singular, but the echelon passes leave a rounding residue in the last row.
RESIDUE = np.array([[-7, 3, -5], [7, -1, 4], [2, 0, 1]])


def test_version_is_the_librarys():
    assert quorvel.__version__ == os.environ.get("QUORVEL_EXPECTED_VERSION", quorvel.__version__)
    assert quorvel.__version__.count(".") == 2


def test_ranks_by_method():
    assert quorvel.rank(MAGIC4) == 3
    assert quorvel.rank(MAGIC4, method="exact") == 3
    assert quorvel.rank(MAGIC4, method="program") == 4
    assert quorvel.rank(MAGIC4, method="numeric") == 3
    assert quorvel.rank(RESIDUE) == 2
    assert quorvel.rank(RESIDUE, method="program") == 3


def test_numeric_rank_follows_numpys_tolerance():
    rng = np.random.default_rng(7)
    a = rng.standard_normal((12, 4)) @ rng.standard_normal((4, 9))
    assert quorvel.rank(a) == 9  # the rounded products are of full rank
    assert quorvel.rank(a, method="numeric") == np.linalg.matrix_rank(a) == 4
    s = np.linalg.svd(a, compute_uv=False)
    for tol in (s[0] * 2, (s[1] + s[2]) / 2, s[-1] / 2, 0.0, -1.0):
        expected = np.linalg.matrix_rank(a, tol=tol) if tol >= 0 else 4
        assert quorvel.rank(a, method="numeric", tol=tol) == expected, tol


def test_det_is_the_exact_value_rounded_once():
    assert quorvel.det([[1, 2], [3, 4]]) == -2.0
    assert quorvel.det(RESIDUE) == 0.0
    # 1 + 2^-52 and its neighbours: the exact determinant 2^-52 is a double.
    e = 2.0**-52
    assert quorvel.det([[1 + e, 1], [1, 1]]) == e


@pytest.mark.parametrize("n", [1, 2, 5, 12, 13, 60])
def test_inverse_and_singular_values_agree_with_numpy(n):
    rng = np.random.default_rng(n)
    a = rng.uniform(-1, 1, (n, n)) + n * np.eye(n)
    x = quorvel.inv(a)
    assert x.dtype == np.float64 and x.shape == (n, n) and x.flags.c_contiguous
    np.testing.assert_allclose(x, np.linalg.inv(a), rtol=0, atol=1e-13 * abs(x).max())
    b = rng.uniform(-1, 1, (n + 3, n))
    s = quorvel.singular_values(b)
    assert s.shape == (n,)
    np.testing.assert_allclose(s, np.linalg.svd(b, compute_uv=False), rtol=0, atol=1e-13 * s[0])
    assert np.all(np.diff(s) <= 0)


def test_results_are_new_arrays_that_outlive_their_input():
    a = np.array([[2.0, 1.0], [1.0, 1.0]])
    x = quorvel.inv(a)
    del a
    x[0, 0] = 7.0  # writable, and its own
    assert x.base is not None or x.flags.owndata
    assert x[1, 1] == 2.0


# (call, argument, exception, message): the library's own text, without its leading line
# break, and nothing printed.
ERRORS = [
    (quorvel.rank, [[1.0, np.nan]], ValueError, "Error in matrix_rank_exact: value is not finite"),
    (lambda a: quorvel.rank(a, method="program"), [[np.inf, 1.0], [1.0, 1.0]], ValueError,
     "Error in matrix_stup: overflow (value is not finite)"),
    # The passes would take this NaN for a zero and give 2.
    (lambda a: quorvel.rank(a, method="program"), [[np.nan, 1.0], [1.0, 1.0]], ValueError,
     "Error in matrix_stup: overflow (value is not finite)"),
    (lambda a: quorvel.rank(a, method="numeric"), [[np.nan]], ValueError, "Error in matrix_rank_numeric: value is not finite"),
    (quorvel.singular_values, [[1.0], [np.inf]], ValueError, "Error in matrix_singular_values: value is not finite"),
    (quorvel.rank, np.zeros((0, 3)), ValueError, "Error in matrix_rank_exact: incorrect bound"),
    # More rows than an int holds, in a view that a copy would make 16 GiB.
    (quorvel.det, np.broadcast_to(1.0, (2**31, 1)), ValueError, "Error in matrix_det: incorrect bound"),
    (quorvel.det, [[1, 2, 3], [4, 5, 6]], ValueError, "Error in matrix_det: matrix is't quadratic"),
    (quorvel.inv, [[1, 2, 3], [4, 5, 6]], ValueError, "Error in matrix_obr: matrix is't quadratic"),
    (quorvel.inv, [[1, 2], [2, 4]], np.linalg.LinAlgError, "Error in matrix_obr: detMatr=0 (matrix is vyrogdennaya)"),
    (quorvel.inv, [[0.0]], np.linalg.LinAlgError, "Error in matrix_obr: detMatr=0 (matrix is vyrogdennaya)"),
    # NumPy inverts it into elements near 2.8e14.
    (quorvel.inv, MAGIC4, np.linalg.LinAlgError, "Error in matrix_obr: detMatr=0 (matrix is vyrogdennaya)"),
    (quorvel.inv, np.outer(np.arange(1, 21), np.arange(1, 21)), np.linalg.LinAlgError,
     "Error in matrix_obr: detMatr=0 (matrix is vyrogdennaya)"),
    (quorvel.set_threads, -1, ValueError, "Error in quorvel_set_threads: incorrect bound"),
    (quorvel.rank, [1.0, 2.0], ValueError, "expected a 2-D array, not one of 1 dimensions"),
    (quorvel.det, np.zeros((2, 2, 2)), ValueError, "expected a 2-D array, not one of 3 dimensions"),
    (quorvel.rank, [[1j, 0]], TypeError, "expected an array of real numbers, not of dtype complex128"),
    (quorvel.rank, [["a"]], TypeError, "expected an array of real numbers, not of dtype <U1"),
    (lambda a: quorvel.rank(a, method="stored"), [[1]], ValueError,
     "method must be one of 'exact', 'numeric', 'program', not 'stored'"),
    (lambda a: quorvel.rank(a, tol=0.5), [[1]], ValueError, "tol applies to the numeric rank alone"),
]


@pytest.mark.parametrize("call, argument, error, message", ERRORS)
def test_errors_carry_the_librarys_message(call, argument, error, message, printed):
    with pytest.raises(error) as raised:
        call(argument)
    assert str(raised.value) == message
    assert printed() == ""


def test_refused_storage_is_a_memory_error():
    # In a process whose address space ends just past what it already holds, the
    # determinant's copy of a 3000 x 3000 matrix (72 MB) cannot be had.
    script = textwrap.dedent("""
        import resource, numpy as np, quorvel
        quorvel.set_threads(1)
        a = np.random.default_rng(1).uniform(-1, 1, (3000, 3000))
        size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (size + (32 << 20),) * 2)
        try:
            quorvel.det(a)
        except MemoryError as e:
            print("MemoryError:", e)
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert run.stdout == "MemoryError: Error in matrix_det: not enough memory.\n", run.stderr


def test_set_threads():
    try:
        assert quorvel.set_threads(2) == 2
        assert quorvel.set_threads(0) >= 1
        assert quorvel.set_threads(10**12) >= 1  # the library's ceiling
    finally:
        quorvel.set_threads(0)
