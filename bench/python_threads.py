#!/usr/bin/env python3
"""Python threads ranking at once: the time of four threads each ranking its own
1200 x 1200 matrix, against one rank alone, for each method and library thread count.
With the GIL released during the work, four at once take about one's time where the
machine has the cores for them.

Usage: bench/python_threads.py BUILD_DIR [SIZE]
"""
import sys
import threading
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
n = int(sys.argv[2]) if len(sys.argv) > 2 else 1200
sys.path.insert(0, f"{build}/python")
import numpy as np  # noqa: E402

import quorvel  # noqa: E402

rng = np.random.default_rng(1)
matrices = [rng.integers(-99, 100, (n, n)).astype(float) for _ in range(4)]


def together(method, count):
    start = threading.Barrier(count + 1)

    def body(a):
        start.wait()
        quorvel.rank(a, method=method)

    threads = [threading.Thread(target=body, args=(matrices[k],)) for k in range(count)]
    for t in threads:
        t.start()
    start.wait()
    began = time.perf_counter()
    for t in threads:
        t.join()
    return time.perf_counter() - began


def best(method, count, runs=3):
    return min(together(method, count) for _ in range(runs))


print(f"{n} x {n}; one rank alone, four threads at once, and their ratio")
for method in ("exact", "program", "numeric"):
    for library_threads in (1, 0):
        effective = quorvel.set_threads(library_threads)
        one = best(method, 1)
        four = best(method, 4)
        print(f"{method:8} library threads {effective:2}: one {one * 1e3:8.1f} ms, four {four * 1e3:8.1f} ms,"
              f" ratio {four / one:4.2f}")
quorvel.set_threads(0)
