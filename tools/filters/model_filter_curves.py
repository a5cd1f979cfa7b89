#!/usr/bin/env python3
"""Writes modelled transmittance curves of an enlarger's dichroic colour head:

    tools/filters/model_filter_curves.py data/filters/durst_digital_light

The curves are not measurements. Each one is the ideal error-function filter of
src/colour/spectral/filters.cpp (yellow passes above 516 nm, width 12; magenta passes below
500 nm and above 610 nm, widths 8; cyan passes below 607 nm, width 8) scaled to a
pass-band transmission a little under 100 %, plus a small deterministic ripple that
stands in for measurement noise (so the stop bands hold a few small negative values, as
spectrophotometer exports do). The samples lie at irregular wavelengths between about
378 and 761 nm, in ascending order, one "wavelength, percent" line each, no header.
"""
import math
import os
import sys


def step(lam, edge, width):
    return 0.5 * math.erf((lam - edge) / width) + 0.5


def yellow(lam):
    return step(lam, 516.0, 12.0)


def magenta(lam):
    return 1.0 - step(lam, 500.0, 8.0) if lam <= 550.0 else step(lam, 610.0, 8.0)


def cyan(lam):
    return 1.0 - step(lam, 607.0, 8.0)


# letter: (shape, samples, first nm, last nm, pass-band percent, ripple phase)
CURVES = {
    "y": (yellow, 107, 378.88, 761.09, 92.0, 0.4),
    "m": (magenta, 182, 378.31, 760.62, 90.5, 1.3),
    "c": (cyan, 172, 377.94, 761.37, 89.0, 2.2),
}


def ripple(lam, phase):
    """Percent; zero mean, at most about 0.3."""
    return 0.18 * math.sin(0.173 * lam + phase) + 0.12 * math.sin(0.0713 * lam + 2.0 * phase)


def wavelengths(count, first, last):
    """Ascending, irregularly spaced, exactly `first` and `last` at the ends."""
    out = []
    for k in range(count):
        jitter = 0.0 if k in (0, count - 1) else 0.4 * math.sin(2.39996 * k)
        out.append(first + (last - first) * (k + jitter) / (count - 1))
    out[0], out[-1] = first, last
    return out


def curve(letter):
    shape, count, first, last, peak, phase = CURVES[letter]
    lams = wavelengths(count, first, last)
    # The pass band reaches `peak` at the long or short end, ripple included.
    end = last if shape(last) > shape(first) else first
    scale = peak - ripple(end, phase)
    return [(lam, scale * shape(lam) + ripple(lam, phase)) for lam in lams]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: model_filter_curves.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for letter in CURVES:
        with open(os.path.join(folder, f"filter_{letter}.csv"), "w", encoding="utf-8", newline="\n") as f:
            for lam, percent in curve(letter):
                f.write(f"{lam!r}, {percent!r}\n")


if __name__ == "__main__":
    main()
