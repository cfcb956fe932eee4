"""Calls from several Python threads at once: each gets its own result and its own
messages, with the GIL released while the library works."""
import threading

import numpy as np

import quorvel

THREADS = 4


def low_rank(seed, n, r):
    rng = np.random.default_rng(seed)
    return rng.integers(-9, 10, (n, r)) @ rng.integers(-9, 10, (r, n))


def run_together(work):
    """Runs work(k) in THREADS threads started together; their results in order."""
    start = threading.Barrier(THREADS)
    results = [None] * THREADS

    def body(k):
        start.wait()
        try:
            results[k] = work(k)
        except Exception as e:  # noqa: BLE001 - handed back to the test
            results[k] = e

    threads = [threading.Thread(target=body, args=(k,)) for k in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def test_threads_rank_at_once():
    matrices = [low_rank(k, 300, 40 + 30 * k) for k in range(THREADS)]

    def work(k):
        a = matrices[k]
        return quorvel.rank(a), quorvel.rank(a, method="numeric"), quorvel.det(a[:5, :5] + np.eye(5))

    expected = [(40 + 30 * k, 40 + 30 * k, quorvel.det(matrices[k][:5, :5] + np.eye(5))) for k in range(THREADS)]
    for _ in range(3):
        assert run_together(work) == expected


def test_each_thread_gets_its_own_messages(printed):
    # Two threads fail over and over with different messages while two succeed.
    def work(k):
        seen = set()
        for i in range(200):
            try:
                if k == 0:
                    quorvel.rank([[np.nan, 1.0]])
                elif k == 1:
                    quorvel.inv([[1.0, 2.0], [2.0, 4.0]])
                else:
                    seen.add(quorvel.rank(low_rank(i, 6, k)))
            except (ValueError, np.linalg.LinAlgError) as e:
                seen.add((type(e).__name__, str(e)))
        return seen

    assert run_together(work) == [
        {("ValueError", "Error in matrix_rank_exact: value is not finite")},
        {("LinAlgError", "Error in matrix_obr: detMatr=0 (matrix is vyrogdennaya)")},
        {2},
        {3},
    ]
    assert printed() == ""
