#!/usr/bin/env python3
"""Reference radiances of the analytic RGB sky model for the sky light tests,
computed in double precision straight from the published data-set text file,
independently of the engine's table and code.

usage: sky_reference.py DATA_FILE

Prints one line per case: turbidity, albedo, elevation, theta, gamma and the
red, green and blue radiance (theta limited to [0, 1], gamma to [-1, 1]).
"""
import math
import sys

CASES = [
    # turbidity, albedo, elevation, theta, gamma
    (2.2, 0.7, 0.0, 0.0, 1.5707963),
    (2.2, 0.7, 0.0, 0.5, 0.3),
    (2.2, 0.7, 0.0, 1.2, 0.9),
    (4.5, 0.25, 0.6, 0.8, 0.2),
    (10.0, 1.0, 1.5707963, 0.3, 0.6),
    (1.0, 0.0, 0.2, 0.9, -0.5),
]


def read_blocks(path):
    blocks, current = {}, None
    for line in open(path, encoding="ascii"):
        if line.startswith("#"):
            name = line[1:].strip()
            if name.startswith("dataset") and " " not in name:
                current = name
                blocks[current] = []
            continue
        if current and line.strip():
            blocks[current].extend(float(t) for t in line.split())
    return blocks


def bezier(x, points):
    y = 1.0 - x
    w = [y ** 5, 5 * y ** 4 * x, 10 * y ** 3 * x ** 2, 10 * y ** 2 * x ** 3, 5 * y * x ** 4, x ** 5]
    return sum(wi * p for wi, p in zip(w, points))


def cook(data, stride, values, turbidity, albedo, elevation):
    """Blends the control points of the four (albedo, turbidity) corners."""
    t = int(turbidity)
    rem = turbidity - t
    x = (elevation / (math.pi / 2)) ** (1.0 / 3.0)
    corners = [(0, t - 1, (1 - albedo) * (1 - rem)), (1, t - 1, albedo * (1 - rem))]
    if t < 10:
        corners += [(0, t, (1 - albedo) * rem), (1, t, albedo * rem)]
    out = [0.0] * values
    for a, ti, w in corners:
        base = stride * (10 * a + ti)
        for i in range(values):
            out[i] += w * bezier(x, [data[base + values * p + i] for p in range(6)])
    return out


def radiance(config, scale, theta, gamma):
    c = config
    ct = math.cos(min(max(theta, 0.0), 1.0))
    g = min(max(gamma, -1.0), 1.0)
    cg = math.cos(g)
    mie = (1 + cg * cg) / (1 + c[8] * c[8] - 2 * c[8] * cg) ** 1.5
    return (1 + c[0] * math.exp(c[1] / (ct + 0.01))) * (
        c[2] + c[3] * math.exp(c[4] * g) + c[5] * cg * cg + c[6] * mie + c[7] * math.sqrt(ct)) * scale


def main():
    blocks = read_blocks(sys.argv[1])
    for turbidity, albedo, elevation, theta, gamma in CASES:
        rgb = []
        for ch in (1, 2, 3):
            config = cook(blocks[f"datasetRGB{ch}"], 54, 9, turbidity, albedo, elevation)
            scale = cook(blocks[f"datasetRGBRad{ch}"], 6, 1, turbidity, albedo, elevation)[0]
            rgb.append(radiance(config, scale, theta, gamma))
        print(f"{{{turbidity}f, {albedo}f, {elevation}f, {theta}f, {gamma}f, "
              f"{{{rgb[0]:.7g}f, {rgb[1]:.7g}f, {rgb[2]:.7g}f}}}},")


if __name__ == "__main__":
    main()
