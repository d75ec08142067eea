#!/usr/bin/env python3
# Ratios of the engine's scene benchmarks (Box512, Furnace512, Spheres512) to
# the peer's renders of the same scenes: samples per second, and CPU time to
# reach equal error. The error of a Monte Carlo image falls as n^-b; the
# engine's CPU time to the peer's error is its time for 64 samples times
# (its error / peer's error)^(1/b), with b = 1/2 (plain Monte Carlo, the
# conservative rate when neither converges faster); that time over the
# peer's is the ratio printed (below 1: the engine reaches the peer's error
# on less CPU time). Errors are relative to
# each image's mean; each renderer's error is that of its own image against
# its own converged one, estimated from two disjoint renders.
#   compare.py engine.json peer.json [engine.json peer.json ...]
# Each peer result is set against the engine result named last before it, so
# several scenes and rounds of measurements can be given in turn; with more
# than one round of a scene at a thread count the medians of the ratios
# follow, which a machine whose load moves between runs disturbs far less
# than any single round.
# Where both renderers left their two images (the engine's <scene>512_<n>.pfm
# and _b.pfm beside its result, the peer's under the prefix in its record),
# the means of the image and of a 4 x 4 grid of regions are set side by
# side, each difference with its z score from the two renders' noise.
import array
import json
import math
import os
import statistics
import sys

GRID = 4


def engine_results(document):
    ours = {}
    for b in document.get("benchmarks", []):
        scene, _, rest = b["name"].partition("512/")
        if rest:
            ours[(scene.lower(), int(rest.split("/")[0]))] = b
    return ours


def read_pfm(path):
    with open(path, "rb") as f:
        if f.readline().strip() != b"PF":
            return None
        width, height = map(int, f.readline().split())
        f.readline()
        data = array.array("f")
        data.frombytes(f.read())
    return width, height, data


def region_sums(pair):
    # Per region: the sum of the two images' mean (a + b) / 2 and of its
    # variance estimate (a - b)^2 / 4 over the colour values, and the count.
    (w, h, a), (_, _, b) = pair
    sums = [[0.0, 0.0, 0] for _ in range(GRID * GRID)]
    for y in range(h):
        row = (y * GRID // h) * GRID
        for x in range(w):
            cell = sums[row + x * GRID // w]
            base = (y * w + x) * 3
            for c in range(3):
                u, v = a[base + c], b[base + c]
                cell[0] += 0.5 * (u + v)
                cell[1] += 0.25 * (u - v) ** 2
                cell[2] += 1
    return sums


def images(first):
    second = first[:-len(".pfm")] + "_b.pfm"
    if not (os.path.exists(first) and os.path.exists(second)):
        return None
    pair = read_pfm(first), read_pfm(second)
    return pair if None not in pair else None


def compare_means(engine_pair, peer_pair):
    if engine_pair[0][:2] != peer_pair[0][:2]:
        return None
    ours, theirs = region_sums(engine_pair), region_sums(peer_pair)

    def stats(cells):
        n = sum(c[2] for c in cells)
        mean = sum(c[0] for c in cells) / n
        error = math.sqrt(sum(c[1] for c in cells)) / n
        return mean, error

    def diff(a, b):
        (ma, ea), (mb, eb) = stats(a), stats(b)
        z = (ma - mb) / math.sqrt(ea * ea + eb * eb) if ea + eb > 0 else 0.0
        return ma, mb, (ma / mb - 1.0) * 100.0 if mb else 0.0, z

    whole = diff(ours, theirs)
    regions = [diff([o], [t]) for o, t in zip(ours, theirs)]
    worst = max(range(len(regions)), key=lambda i: abs(regions[i][3]))
    return whole, regions, worst


def main():
    print("%-8s %-8s %14s %14s %12s %12s %10s %10s" % ("scene", "threads", "engine S/s", "peer S/s", "S/s ratio",
                                                       "engine cpu", "peer cpu", "cpu@err"))
    print("(cpu@err: the engine's CPU time to reach the peer's error over the peer's CPU time; below 1 the engine"
          " is the cheaper)")
    ours, folder = None, ""
    ratios = {}
    for path in sys.argv[1:]:
        document = json.load(open(path))
        if "benchmarks" in document:
            ours, folder = engine_results(document), os.path.dirname(path)
            continue
        scene = document.get("scene", "box")
        threads = document["threads"]
        mine = ours.get((scene, threads)) if ours is not None else None
        if mine is None:
            print("%-8s %-8d no engine result" % (scene, threads))
            continue
        rate = mine["samples/s"] / document["samples_per_s"]
        relative = document["relative_rmse"]
        ratio_err = mine["relative_rmse"] / relative if relative > 0 else float("nan")
        cpu_equal = mine["cpu_s/image"] * ratio_err ** 2
        cpu_ratio = cpu_equal / document["cpu_s"] if document["cpu_s"] > 0 else float("nan")
        print("%-8s %-8d %14.0f %14.0f %11.2fx %11.2fs %9.2fs %9.2fx" % (
            scene, threads, mine["samples/s"], document["samples_per_s"], rate, mine["cpu_s/image"],
            document["cpu_s"], cpu_ratio))
        print("         relative RMSE at 64 spp: engine %.5f, peer %.5f (error ratio %.2f)" % (
            mine["relative_rmse"], relative, ratio_err))
        ours_images = images(os.path.join(folder, "%s512_%d.pfm" % (scene, threads)))
        theirs_images = images(document["images"] + ".pfm") if document.get("images") else None
        if ours_images and theirs_images:
            means = compare_means(ours_images, theirs_images)
            if means:
                (me, mp, rel, z), regions, worst = means
                r = regions[worst]
                print("         mean: engine %.5f, peer %.5f (%+.2f %%, z %+.1f); worst of %d regions "
                      "(row %d, column %d from the bottom left): %+.2f %%, z %+.1f" % (
                          me, mp, rel, z, len(regions), worst // GRID, worst % GRID, r[2], r[3]))
        ratios.setdefault((scene, threads), []).append((rate, cpu_ratio))
    for (scene, threads), rounds in sorted(ratios.items()):
        if len(rounds) < 2:
            continue
        print("%-8s %-8d median of %d rounds: S/s ratio %.2fx, equal-err CPU %.2fx (engine / peer; rounds %s)" % (
            scene, threads, len(rounds), statistics.median(r[0] for r in rounds),
            statistics.median(r[1] for r in rounds), ", ".join("%.2f" % r[1] for r in rounds)))


main()
