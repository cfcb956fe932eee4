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
from ._quorvel import (
    __version__,
    det,
    inv,
    rank,
    rank_file,
    read_matrix,
    set_threads,
)

try:
    from ._quorvel import singular_values
except ImportError:  # a library without its numerical part
    pass

__all__ = [
    "__version__",
    "det",
    "inv",
    "rank",
    "rank_file",
    "read_matrix",
    "set_threads",
    "singular_values",
]
