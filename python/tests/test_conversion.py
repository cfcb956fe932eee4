"""Any real dtype and layout gives the results of the C-ordered float64 copy, and the
caller's array is never changed, also by the calls whose library function works in place."""
import numpy as np
import pytest

import quorvel

# Small integers, so that every dtype below holds them exactly; regular, and reduced by
# the echelon passes with residues.
BASE = np.array([[-7, 3, -5, 1], [7, -1, 4, 2], [2, 0, 1, 3], [1, 1, 1, 9]])
BIG = np.zeros((9, 13))
BIG[1::2, 2::3] = BASE


def variants():
    yield "int32", BASE.astype(np.int32)
    yield "int64", BASE.astype(np.int64)
    yield "int8", BASE.astype(np.int8)
    yield "float32", BASE.astype(np.float32)
    yield "longdouble", BASE.astype(np.longdouble)
    yield "fortran", np.asfortranarray(BASE.astype(float))
    yield "transposed", np.ascontiguousarray(BASE.T.astype(float)).T
    yield "strided slice", BIG[1::2, 2::3]
    yield "reversed", BASE[::-1][::-1].astype(float)[::-1][::-1]
    read_only = BASE.astype(float)
    read_only.flags.writeable = False
    yield "read-only", read_only
    yield "float64", BASE.astype(float)


CALLS = {
    "exact rank": quorvel.rank,
    "program rank": lambda a: quorvel.rank(a, method="program"),
    "numeric rank": lambda a: quorvel.rank(a, method="numeric"),
    "det": quorvel.det,
    "inv": quorvel.inv,
    "singular values": quorvel.singular_values,
}


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_every_layout_gives_the_same_result_and_is_left_alone(call):
    expected = call(BASE.astype(float))
    for name, a in variants():
        before = a.copy()
        got = call(a)
        np.testing.assert_array_equal(got, expected, err_msg=name)
        np.testing.assert_array_equal(a, before, err_msg=name)
        assert a.dtype == before.dtype, name
    np.testing.assert_array_equal(call(BASE.tolist()), expected)


def test_the_program_rank_works_on_a_copy():
    a = BASE.astype(float)
    before = a.copy()
    assert quorvel.rank(a, method="program") == 4
    np.testing.assert_array_equal(a, before)


def test_a_1x1_inverse_leaves_its_input():
    a = np.array([[4.0]])
    assert quorvel.inv(a)[0, 0] == 0.25
    assert a[0, 0] == 4.0


def test_bool_is_real():
    assert quorvel.rank(np.eye(3, dtype=bool)) == 3
