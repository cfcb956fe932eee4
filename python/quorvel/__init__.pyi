from os import PathLike
from typing import Any, Literal, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Matrix = npt.ArrayLike
_Path = Union[str, bytes, PathLike[str], PathLike[bytes]]
_Format = Literal["auto", "quorvel", "plain", "mtx"]

def rank(a: _Matrix, method: Literal["exact", "numeric", "program"] = "exact", tol: Optional[float] = None) -> int: ...
def det(a: _Matrix) -> float: ...
def inv(a: _Matrix) -> npt.NDArray[np.float64]: ...
def singular_values(a: _Matrix) -> npt.NDArray[np.float64]: ...
def set_threads(count: int) -> int: ...
def read_matrix(path: _Path, format: _Format = "auto") -> npt.NDArray[np.float64]: ...
def rank_file(
    path: _Path,
    method: Literal["written", "stored", "numeric", "program"] = "written",
    tol: Optional[float] = None,
    format: _Format = "auto",
) -> int: ...
def rank_sparse(
    m: Union[Any, Tuple[npt.ArrayLike, npt.ArrayLike, npt.ArrayLike, Tuple[int, int]]],
) -> int: ...
