#!/usr/bin/env python3
# Ratios of the engine's Box512 benchmark to the peer's renders of the same
# box: samples per second, and CPU time to reach equal error. The error of a
# Monte Carlo image falls as n^-b; the engine's CPU time to the peer's error
# is its time for 64 samples times (its error / peer's error)^(1/b), with
# b = 1/2 (plain Monte Carlo, the conservative rate when neither converges
# faster). Errors are relative to each image's mean.
#   compare.py engine.json peer_1.json [peer_N.json ...] [engine.json peer ...]
# Each peer result is set against the engine result named last before it, so
# several rounds of measurements can be given in turn; with more than one
# round at a thread count the medians of the ratios follow, which a machine
# whose load moves between runs disturbs far less than any single round.
import json
import statistics
import sys


def engine_results(document):
    ours = {}
    for b in document.get("benchmarks", []):
        if b["name"].startswith("Box512/"):
            ours[int(b["name"].split("/")[1])] = b
    return ours


def main():
    print("%-8s %14s %14s %12s %12s %10s %10s" % ("threads", "engine S/s", "peer S/s", "S/s ratio",
                                                  "engine cpu", "peer cpu", "equal-err"))
    ours = None
    ratios = {}
    for path in sys.argv[1:]:
        document = json.load(open(path))
        if "benchmarks" in document:
            ours = engine_results(document)
            continue
        threads = document["threads"]
        mine = ours.get(threads) if ours is not None else None
        if mine is None:
            print("%-8d no engine result" % threads)
            continue
        rate = mine["samples/s"] / document["samples_per_s"]
        relative = document["relative_rmse"]
        ratio_err = mine["relative_rmse"] / relative if relative > 0 else float("nan")
        cpu_equal = mine["cpu_s/image"] * ratio_err ** 2
        cpu_ratio = document["cpu_s"] / cpu_equal if cpu_equal > 0 else float("nan")
        print("%-8d %14.0f %14.0f %11.2fx %11.2fs %9.2fs %9.2fx" % (threads, mine["samples/s"],
                                                                 document["samples_per_s"], rate,
                                                                 mine["cpu_s/image"], document["cpu_s"], cpu_ratio))
        print("         relative RMSE at 64 spp: engine %.4f, peer %.4f" % (mine["relative_rmse"], relative))
        ratios.setdefault(threads, []).append((rate, cpu_ratio))
    for threads, rounds in sorted(ratios.items()):
        if len(rounds) < 2:
            continue
        print("%-8d median of %d rounds: S/s ratio %.2fx, equal-err %.2fx" % (
            threads, len(rounds), statistics.median(r[0] for r in rounds),
            statistics.median(r[1] for r in rounds)))


main()
