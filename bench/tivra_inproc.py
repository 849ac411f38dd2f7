#!/usr/bin/env python3
"""In-process figures of the tivra column for the peer harness.

    tivra_inproc.py TIVRA_BENCH [RUNS]

Runs the "ops/<row>" benchmarks of the Google Benchmark binary (one call per
repetition, RUNS repetitions) and prints op<TAB>median<TAB>min<TAB>max<TAB>runs
lines in seconds, one per row, as the harness's table expects.
"""
import json
import statistics
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    out = subprocess.run(
        [binary, "--benchmark_filter=^ops/", "--benchmark_repetitions=%d" % runs,
         "--benchmark_format=json"],
        check=True, stdout=subprocess.PIPE, text=True).stdout
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    times = {}
    order = []
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        op = b["run_name"].split("/")[1]
        if op not in times:
            times[op] = []
            order.append(op)
        times[op].append(b["real_time"] * scale[b.get("time_unit", "ns")])
    for op in order:
        t = times[op]
        print("%s\t%.6f\t%.6f\t%.6f\t%d" % (op, statistics.median(t), min(t), max(t), len(t)),
              flush=True)


if __name__ == "__main__":
    main()
