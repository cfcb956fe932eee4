"""Rank, determinant, inverse and singular values of real matrices, over NumPy arrays.

Every function takes any real 2-D array (or nested sequence): bool, integer or float of
any width, in any memory layout; it reaches the library as a C-ordered float64 copy
where one is needed, and the caller's array is never changed. The GIL is released while
the library computes, so several Python threads compute at once.

Errors carry the library's message, without its leading line break:
ValueError (shape, counts, elements that are not finite, indices out of range),
MemoryError (the library's storage refused), numpy.linalg.LinAlgError (a singular
matrix given to inv), TypeError (an array that is not real). Nothing is printed.
"""
from . import _quorvel
from ._quorvel import (
    __version__,
    det,
    inv,
    rank,
    rank_file,
    read_matrix,
    set_threads,
    singular_values,
)

__all__ = [
    "__version__",
    "det",
    "inv",
    "rank",
    "rank_file",
    "rank_sparse",
    "read_matrix",
    "set_threads",
    "singular_values",
]


def rank_sparse(m):
    """Exact rank of a sparse matrix, without a dense copy.

    m is a SciPy sparse matrix or array of any format (converted to COO), or a tuple
    (rows, cols, values, shape) with 0-based integer indices as SciPy has them. A position
    listed more than once holds the exact sum of its values. The rank is over the
    rationals of the doubles, certain or wrong with probability below 2**-64, as
    rank(a). ValueError for an index outside the shape, a value that is not finite or a
    bad shape; MemoryError when the library's storage is refused.
    """
    if isinstance(m, tuple):
        if len(m) != 4:
            raise TypeError("expected (rows, cols, values, shape), not a tuple of %d" % len(m))
        rows, cols, values, shape = m
    elif hasattr(m, "tocoo"):
        coo = m.tocoo()
        rows, cols, values, shape = coo.row, coo.col, coo.data, coo.shape
    else:
        raise TypeError("expected a SciPy sparse matrix or (rows, cols, values, shape)")
    return _quorvel._rank_sparse(rows, cols, values, shape)
