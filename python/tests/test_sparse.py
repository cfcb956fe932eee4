import numpy as np
import pytest

import quorvel

MAGIC4 = np.array([[16, 2, 3, 13], [5, 11, 10, 8], [9, 7, 6, 12], [4, 14, 15, 1]])


def test_every_scipy_format():
    sparse = pytest.importorskip("scipy.sparse")
    formats = [sparse.csr_matrix, sparse.csc_matrix, sparse.coo_matrix, sparse.dok_matrix, sparse.lil_matrix,
               sparse.bsr_matrix, sparse.dia_matrix]
    if hasattr(sparse, "csr_array"):
        formats.append(sparse.csr_array)
    for make in formats:
        assert quorvel.rank_sparse(make(MAGIC4)) == 3, make.__name__
    # A path graph's incidence matrix: nodes - 1.
    n = 500
    edges = np.arange(n - 1)
    incidence = sparse.coo_matrix((np.r_[np.ones(n - 1), -np.ones(n - 1)], (np.r_[edges, edges + 1], np.r_[edges, edges])),
                                  shape=(n, n - 1))
    assert quorvel.rank_sparse(incidence.tocsr()) == n - 1


def test_tuples_are_zero_based_and_sum_repeats():
    assert quorvel.rank_sparse(([0, 1], [1, 0], [2.0, 3.0], (2, 2))) == 2
    # (0, 0) listed twice adds up to zero.
    assert quorvel.rank_sparse(([0, 0, 1], [0, 0, 1], [1.0, -1.0, 2.0], (2, 2))) == 1
    assert quorvel.rank_sparse(([], [], [], (3, 3))) == 0
    # Any integer dtypes, float32 values, NumPy integers in the shape.
    rows = np.array([0, 2], dtype=np.uint16)
    cols = np.array([2, 0], dtype=np.int8)
    assert quorvel.rank_sparse((rows, cols, np.array([1, 1], dtype=np.float32), (np.int64(3), 3))) == 2


BOUND = "Error in matrix_rank_sparse: incorrect bound"
OUTSIDE = BOUND + " (rows[k]<1||rows[k]>n||cols[k]<1||cols[k]>m)"
ERRORS = [
    (([0], [2], [1.0], (2, 2)), ValueError, OUTSIDE),
    (([-1], [0], [1.0], (2, 2)), ValueError, OUTSIDE),
    (([2**40], [0], [1.0], (2, 2)), ValueError, OUTSIDE),
    (([0], [0], [np.nan], (2, 2)), ValueError, "Error in matrix_rank_sparse: value is not finite"),
    (([0], [0], [1.0], (0, 2)), ValueError, BOUND),
    (([0], [0], [1.0], (2**40, 2)), ValueError, BOUND),
    (([0], [0], [1.0], (2**70, 2)), ValueError, BOUND),
    (([0], [0], [1.0], (2.0, 2)), TypeError, "'float' object cannot be interpreted as an integer"),
    (([0, 1], [0], [1.0, 2.0], (2, 2)), ValueError, "rows, columns and values must be of one length"),
    (([0], [0], [1.0], (2,)), ValueError, "the shape must be a pair (rows, columns)"),
    (([0.5], [0], [1.0], (2, 2)), TypeError, "the row indices must be an array of integers"),
    (([0], [0], [1j], (2, 2)), TypeError, "expected an array of real numbers, not of dtype complex128"),
    (([0], [0], [1.0]), TypeError, "expected (rows, cols, values, shape), not a tuple of 3"),
    (MAGIC4, TypeError, "expected a SciPy sparse matrix or (rows, cols, values, shape)"),
]


@pytest.mark.parametrize("argument, error, message", ERRORS)
def test_errors(argument, error, message, printed):
    with pytest.raises(error) as raised:
        quorvel.rank_sparse(argument)
    assert str(raised.value) == message
    assert printed() == ""
