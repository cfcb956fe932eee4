#!/usr/bin/env python3
"""What the Python module adds to each call on a 3 x 3 array: every call timed from
Python beside the same library call timed in C++ (small_call_bench), best of several
runs each.

Usage: bench/python_overhead.py BUILD_DIR   (with the interpreter the module was built for)
"""
import json
import subprocess
import sys
import timeit

build = sys.argv[1] if len(sys.argv) > 1 else "build"
sys.path.insert(0, f"{build}/python")
import numpy as np  # noqa: E402

import quorvel  # noqa: E402

a = np.array([[4.0, -2, 1], [-2, 4, -2], [1, -2, 4]])  # as kA in small_call_bench.cpp
calls = {
    "BM_RankExact": lambda: quorvel.rank(a),
    "BM_RankProgram": lambda: quorvel.rank(a, method="program"),
    "BM_RankNumeric": lambda: quorvel.rank(a, method="numeric"),
    "BM_Det": lambda: quorvel.det(a),
    "BM_Inverse": lambda: quorvel.inv(a),
    "BM_SingularValues": lambda: quorvel.singular_values(a),
}

raw = json.loads(subprocess.run([f"{build}/bench/small_call_bench", "--benchmark_format=json",
                                 "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                                check=True, capture_output=True, text=True).stdout)
library = {b["run_name"]: b["real_time"] for b in raw["benchmarks"] if b["aggregate_name"] == "median"}
print(f"{'call':20} {'library ns':>11} {'from Python ns':>15} {'added ns':>9}")
for name, call in calls.items():
    count = 20000
    python = min(timeit.repeat(call, number=count, repeat=7)) / count * 1e9
    print(f"{name[3:]:20} {library[name]:11.0f} {python:15.0f} {python - library[name]:9.0f}")
