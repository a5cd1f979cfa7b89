#!/usr/bin/env python3
"""How long the contact sheet takes to fill: a folder of raws opened in the window (a
1600 x 1000 Xvfb screen, a fresh settings folder and catalogue, the sheet expanded at its
tightest so that every cell is in view), timed from the start to
the moment the catalogue holds a rendered tile for every picture of the folder (its
`renders` rows), with the window's peak memory. With --peer, darktable-cli writes the
same files as 512-pixel JPEGs on the same cores, warm (a first run unmeasured), in turn
with the window, and the ratio of the two times is printed. Every figure is printed with
the load average it was taken under.

    bench/gui/sheet_figures.py build/talvane /tmp/folder [--cores 0-2] [--peer] [--runs 1]
    bench/gui/sheet_figures.py --make 24 /tmp/scene.dng /tmp/folder

--make writes N different pictures from one raw (`build/bench/talvane_make_raw_scene`
makes it): copies whose last photosite differs, so that each is a picture of its own to
the catalogue. Needs Xvfb; --peer needs darktable-cli (Debian's darktable).
"""
import argparse
import glob
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

SCREEN = (1600, 1000)
RAWS = (".dng", ".nef", ".cr2", ".cr3", ".arw", ".raf", ".orf", ".rw2", ".pef")


def load():
    return os.getloadavg()[0]


def make_folder(count, scene, folder):
    os.makedirs(folder, exist_ok=True)
    data = bytearray(open(scene, "rb").read())
    stem = os.path.splitext(os.path.basename(scene))[0]
    for i in range(count):
        copy = bytearray(data)
        copy[-2] = (copy[-2] + i + 1) % 256  # the low byte of the last photosite
        with open(os.path.join(folder, f"{stem}_{i:02d}.dng"), "wb") as f:
            f.write(copy)


def pictures(folder):
    return sorted(p for p in os.listdir(folder) if p.lower().endswith(RAWS))


def peak_gib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0 / 1024.0
    except OSError:
        pass
    return 0.0


def rendered(folder):
    """The rows of the catalogue's renders table, read without taking part in its writes."""
    for path in glob.glob(os.path.join(folder, "*")):
        if path.endswith((".json", ".log", "-wal", "-shm", "-journal")) or os.path.isdir(path):
            continue
        try:
            db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=0.2)
            try:
                return db.execute("SELECT count(*) FROM renders").fetchone()[0]
            finally:
                db.close()
        except sqlite3.Error:
            continue
    return 0


def window_fill(program, folder, cores, timeout):
    """Seconds from the window's start to a rendered tile for every picture, and the peak."""
    settings = tempfile.mkdtemp(prefix="talvane-sheet-")
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    display = ":" + xvfb.stdout.readline().decode().strip()
    env = dict(os.environ, DISPLAY=display, TALVANE_SETTINGS=os.path.join(settings, "settings.json"))
    want = len(pictures(folder))
    # The expanded sheet at its tightest shows every cell of the folder, so every tile is asked for.
    command = [program, "--open", os.path.join(os.path.abspath(folder), pictures(folder)[0]), "--sheet-expanded",
               "--sheet-density", "tight"]
    if cores:
        command = ["taskset", "-c", cores] + command
    log = open(os.path.join(settings, "window.log"), "wb")
    started = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
    seconds, peak, count = None, 0.0, 0
    try:
        while time.monotonic() - started < timeout and proc.poll() is None:
            peak = max(peak, peak_gib(proc.pid))
            count = rendered(settings)
            if count >= want:
                seconds = time.monotonic() - started
                break
            time.sleep(0.02)
        peak = max(peak, peak_gib(proc.pid))
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
        xvfb.terminate()
        shutil.rmtree(settings, ignore_errors=True)
    return seconds, peak, count, want


def darktable_fill(folder, cores):
    out = tempfile.mkdtemp(prefix="talvane-peer-")
    conf = tempfile.mkdtemp(prefix="talvane-peer-conf-")
    command = ["darktable-cli", os.path.abspath(folder), out + "/", "--width", "512", "--height", "512",
               "--hq", "false", "--core", "--configdir", conf, "--library", ":memory:"]
    if cores:
        command = ["taskset", "-c", cores] + command
    started = time.monotonic()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    seconds = time.monotonic() - started
    written = len(glob.glob(os.path.join(out, "*.jpg")))
    shutil.rmtree(out, ignore_errors=True)
    shutil.rmtree(conf, ignore_errors=True)
    return seconds, written


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--make":
        make_folder(int(sys.argv[2]), sys.argv[3], sys.argv[4])
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("folder")
    parser.add_argument("--cores", help="a taskset core list, e.g. 0-2")
    parser.add_argument("--peer", action="store_true", help="darktable-cli on the same folder, in turn")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=600)
    a = parser.parse_args()
    cores = len(os.sched_getaffinity(0)) if not a.cores else len(
        [c for part in a.cores.split(",") for c in (range(int(part.split("-")[0]), int(part.split("-")[-1]) + 1))])
    if a.peer:
        darktable_fill(a.folder, a.cores)  # warm
    for _ in range(a.runs):
        seconds, peak, count, want = window_fill(a.program, a.folder, a.cores, a.timeout)
        text = f"{seconds:.2f} s" if seconds is not None else f"{count} of {want} within {a.timeout:.0f} s"
        print(f"sheet of {want}: every tile rendered     {text}, peak {peak:.2f} GiB   "
              f"(load {load():.1f}, {cores} cores)", flush=True)
        if a.peer:
            peer, written = darktable_fill(a.folder, a.cores)
            print(f"darktable-cli --hq false, {written} files  {peer:.2f} s   (load {load():.1f}, {cores} cores)",
                  flush=True)
            if seconds is not None:
                print(f"ratio                                  {seconds / peer:.3f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
