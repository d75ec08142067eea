#!/usr/bin/env python3
# Ratios of the engine's Box512 benchmark to the peer's renders of the same
# box: samples per second, and CPU time to reach equal error. The error of a
# Monte Carlo image falls as n^-b; the engine's CPU time to the peer's error
# is its time for 64 samples times (its error / peer's error)^(1/b), with
# b = 1/2 (plain Monte Carlo, the conservative rate when neither converges
# faster). Errors are relative to each image's mean.
#   compare.py engine.json peer_1.json [peer_N.json ...]
import json
import sys


def main():
    engine = json.load(open(sys.argv[1]))
    ours = {}
    for b in engine.get("benchmarks", []):
        if not b["name"].startswith("Box512/"):
            continue
        threads = int(b["name"].split("/")[1])
        ours[threads] = b
    print("%-8s %14s %14s %12s %12s %10s %10s" % ("threads", "engine S/s", "peer S/s", "S/s ratio",
                                                  "engine cpu", "peer cpu", "equal-err"))
    for path in sys.argv[2:]:
        peer = json.load(open(path))
        threads = peer["threads"]
        mine = ours.get(threads)
        if mine is None:
            print("%-8d no engine result" % threads)
            continue
        rate = mine["samples/s"] / peer["samples_per_s"]
        ratio_err = mine["relative_rmse"] / peer["relative_rmse"] if peer["relative_rmse"] > 0 else float("nan")
        cpu_equal = mine["cpu_s/image"] * ratio_err ** 2
        cpu_ratio = peer["cpu_s"] / cpu_equal if cpu_equal > 0 else float("nan")
        print("%-8d %14.0f %14.0f %11.2fx %11.2fs %9.2fs %9.2fx" % (threads, mine["samples/s"], peer["samples_per_s"],
                                                                 rate, mine["cpu_s/image"], peer["cpu_s"], cpu_ratio))
        print("         relative RMSE at 64 spp: engine %.4f, peer %.4f" % (mine["relative_rmse"],
                                                                           peer["relative_rmse"]))


main()
