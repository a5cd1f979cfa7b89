#!/usr/bin/env python3
"""The one-shot render against the peers: a raw to a JPEG with `talvane --render`, and the
same file with darktable-cli (and rawtherapee-cli when installed), in turn on the same
cores, warm (each first run unmeasured). Prints each run's wall time and peak memory, the
medians, and the ratios to each peer, with the load average.

    bench/tools/oneshot_figures.py build/talvane /tmp/scene.dng [--cores 0-5] [--runs 5]

The raw is made by `build/bench/talvane_make_raw_scene /tmp/scene.dng`.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def load():
    return os.getloadavg()[0]


def timed(command):
    """Wall seconds and the peak resident memory (GiB) of one run."""
    started = time.monotonic()
    # Each run in a child of its own, so its peak is its own.
    wrapper = [sys.executable, "-c",
               "import resource, subprocess, sys; subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, "
               "stderr=subprocess.DEVNULL); print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)"]
    out = subprocess.run(wrapper + command, stdout=subprocess.PIPE, check=False).stdout.decode().strip()
    seconds = time.monotonic() - started
    return seconds, int(out or 0) / 1024.0 / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("raw")
    parser.add_argument("--cores", help="a taskset core list, e.g. 0-5 or 0,1")
    parser.add_argument("--runs", type=int, default=5)
    a = parser.parse_args()
    work = tempfile.mkdtemp(prefix="talvane-oneshot-")
    pin = ["taskset", "-c", a.cores] if a.cores else []
    env_settings = os.path.join(work, "settings.json")
    os.environ["TALVANE_SETTINGS"] = env_settings
    tools = {"talvane": pin + [a.program, "--render", a.raw, os.path.join(work, "talvane.jpg")]}
    if shutil.which("darktable-cli"):
        tools["darktable-cli"] = pin + ["darktable-cli", a.raw, os.path.join(work, "darktable.jpg"), "--core",
                                        "--configdir", os.path.join(work, "dt"), "--library", ":memory:"]
    if shutil.which("rawtherapee-cli"):
        tools["rawtherapee-cli"] = pin + ["rawtherapee-cli", "-Y", "-o", os.path.join(work, "rawtherapee.jpg"),
                                          "-c", a.raw]
    cores = len(os.sched_getaffinity(0)) if not a.cores else sum(
        int(p.split("-")[-1]) - int(p.split("-")[0]) + 1 for p in a.cores.split(","))
    try:
        for command in tools.values():  # warm
            timed(command)
        times = {name: [] for name in tools}
        peaks = {name: [] for name in tools}
        for i in range(a.runs):
            for name, command in tools.items():
                for leftover in os.listdir(work):
                    if leftover.endswith(".jpg"):
                        os.remove(os.path.join(work, leftover))
                seconds, peak = timed(command)
                times[name].append(seconds)
                peaks[name].append(peak)
                print(f"run {i + 1} {name:<16} {seconds:6.2f} s  peak {peak:.2f} GiB   (load {load():.1f}, "
                      f"{cores} cores)", flush=True)
        ours = statistics.median(times["talvane"])
        for name in tools:
            line = f"median {name:<16} {statistics.median(times[name]):6.2f} s  peak {max(peaks[name]):.2f} GiB"
            if name != "talvane":
                line += f"   ratio {ours / statistics.median(times[name]):.2f}"
            print(line + f"   (load {load():.1f}, {cores} cores)", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
