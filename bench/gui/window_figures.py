#!/usr/bin/env python3
"""The window with a 24-megapixel raw in a 1400 x 900 Xvfb screen, driven with xdotool:
open time, memory after loading, after one edit, after many edits and after a 1:1 view
with a pan, viewport updates a second during a slider drag, settle time after release
and idle CPU. Every figure is printed with the load average it was taken under.

    bench/gui/window_figures.py build/talvane /tmp/scene.dng [--edits 60]

The picture is made by `build/bench/talvane_make_raw_scene /tmp/scene.dng`. The run
uses a fresh settings folder, so the window opens with the File tab and default looks;
the slider dragged is Halation on the Film tab (its place in a 1400 x 900 window).
Needs Xvfb and xdotool.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

FILM_TAB = (1316, 73)
SLIDER_Y = 777
SLIDER_X = (1140, 1340)
VIEWPORT = (700, 470)
ANSI = re.compile(r"\x1b\[[0-9;]*m")


class Window:
    def __init__(self, program, picture):
        self.folder = tempfile.mkdtemp(prefix="talvane-figures-")
        pictures = os.path.join(self.folder, "pictures")
        os.makedirs(pictures)
        self.picture = os.path.join(pictures, os.path.basename(picture))
        shutil.copy(picture, self.picture)
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1400x900x24"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.display = ":" + self.xvfb.stdout.readline().decode().strip()
        env = dict(os.environ, DISPLAY=self.display,
                   TALVANE_SETTINGS=os.path.join(self.folder, "settings.json"))
        self.lines = []  # (monotonic time, text)
        self.lock = threading.Lock()
        self.started = time.monotonic()
        self.log = open(os.path.join(self.folder, "stderr.log"), "wb")
        self.proc = subprocess.Popen([program, "--open", self.picture], env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        threading.Thread(target=self._read, daemon=True).start()
        self.env = env

    def _read(self):
        # Follows the log file, stamping each line with the time it was seen.
        with open(self.log.name, "rb") as f:
            pending = b""
            while True:
                chunk = f.read()
                if not chunk:
                    time.sleep(0.02)
                    continue
                pending += chunk
                *whole, pending = pending.split(b"\n")
                now = time.monotonic()
                with self.lock:
                    for raw in whole:
                        self.lines.append((now, ANSI.sub("", raw.decode(errors="replace")).strip()))

    def xdo(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=False,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def status(self, field):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) / 1024.0 / 1024.0  # GiB
        return 0.0

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def since(self, t, word):
        with self.lock:
            return [(when, text) for when, text in self.lines if when >= t and word in text]

    def wait_for(self, t, word, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            found = self.since(t, word)
            if found:
                return found[0][0]
            time.sleep(0.05)
        return None

    def settle(self, t, timeout=60.0, quiet=1.5):
        """Waits for a working render shown after t, then for `quiet` seconds without one."""
        first = self.wait_for(t, " frame ", timeout)
        if first is None:
            return None
        last = first
        while time.monotonic() - last < quiet:
            time.sleep(0.1)
            shown = self.since(t, " frame ")
            last = max(last, shown[-1][0]) if shown else last
        return self.since(t, " frame ")[-1][0]

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.xvfb.terminate()
        shutil.rmtree(self.folder, ignore_errors=True)


def load():
    return os.getloadavg()[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("picture")
    parser.add_argument("--edits", type=int, default=60)
    parser.add_argument("--drag-seconds", type=float, default=3.4)
    a = parser.parse_args()
    w = Window(a.program, a.picture)
    report = []

    def say(name, value):
        line = f"{name:<34} {value}   (load {load():.1f} on {os.cpu_count()} cores)"
        report.append(line)
        print(line, flush=True)

    try:
        w.xdo("search", "--sync", "--name", "Talvane")
        ids = subprocess.run(["xdotool", "search", "--name", "Talvane"], env=w.env,
                             stdout=subprocess.PIPE).stdout.split()
        for wid in ids:
            w.xdo("windowsize", wid.decode(), 1400, 900)
        loaded = w.wait_for(w.started, "load   kept", 300)
        shown = w.settle(w.started, 300)
        say("open: loaded, picture shown", f"{loaded - w.started:.2f} s, {shown - w.started:.2f} s")
        say("memory after load (rss, peak)", f"{w.status('VmRSS'):.2f} GiB, {w.status('VmHWM'):.2f} GiB")

        # The pointer moves after the click: a window that waits for input then draws the tab.
        w.xdo("mousemove", *FILM_TAB, "click", 1)
        for i in range(10):
            time.sleep(0.1)
            w.xdo("mousemove", FILM_TAB[0] - 100 - i, 300)
        time.sleep(1.0)

        def drag(x0, x1, seconds, steps):
            w.xdo("mousemove", x0, SLIDER_Y)
            time.sleep(0.1)
            w.xdo("mousedown", 1)
            for i in range(1, steps + 1):
                time.sleep(seconds / steps)
                w.xdo("mousemove", int(x0 + (x1 - x0) * i / steps), SLIDER_Y)
            w.xdo("mouseup", 1)
            return time.monotonic()

        t = time.monotonic()
        drag(SLIDER_X[0] + 40, SLIDER_X[0] + 80, 0.3, 3)
        w.settle(t)
        say("memory after one edit (rss, peak)", f"{w.status('VmRSS'):.2f} GiB, {w.status('VmHWM'):.2f} GiB")

        # A drag to and fro for the given time: viewport updates while the button is held.
        x0, x1 = SLIDER_X[0] + 20, SLIDER_X[1] - 20
        w.xdo("mousemove", x0, SLIDER_Y)
        w.xdo("mousedown", 1)
        down = time.monotonic()
        while time.monotonic() - down < a.drag_seconds:
            phase = ((time.monotonic() - down) % 2.0)  # one second each way
            x = x0 + (x1 - x0) * (phase if phase <= 1 else 2 - phase)
            w.xdo("mousemove", int(x), SLIDER_Y)
            time.sleep(0.03)
        w.xdo("mouseup", 1)
        up = time.monotonic()
        updates = [t for t, text in w.lines if down <= t <= up and (" frame " in text or "SHOWN" in text)]
        say("drag: viewport updates", f"{len(updates)} in {up - down:.1f} s = {len(updates) / (up - down):.1f}/s")
        last = w.settle(up)
        say("settle after release", f"{last - up:.2f} s" if last else "none within 60 s")

        t = time.monotonic()
        rss = []
        for i in range(a.edits):
            x = SLIDER_X[0] + 20 + (i % 12) * 14
            e = time.monotonic()
            drag(x, x + 3, 0.05, 1)
            w.settle(e, quiet=0.5)
            rss.append(w.status("VmRSS"))
        if rss:
            half = len(rss) // 2
            growth = (rss[-1] - rss[half]) * 1024 / max(len(rss) - 1 - half, 1)
            say(f"memory after {a.edits} edits (rss, peak)", f"{rss[-1]:.2f} GiB, {w.status('VmHWM'):.2f} GiB, "
                f"{growth:+.1f} MiB an edit over the second half")

        t = time.monotonic()
        w.xdo("mousemove", *VIEWPORT, "click", "--repeat", 2, "--delay", 80, 1)
        w.settle(t)
        t = time.monotonic()
        w.xdo("mousemove", *VIEWPORT)
        w.xdo("mousedown", 1)
        for i in range(1, 11):
            time.sleep(0.05)
            w.xdo("mousemove", VIEWPORT[0] - 25 * i, VIEWPORT[1] - 10 * i)
        w.xdo("mouseup", 1)
        w.settle(t, timeout=90)
        time.sleep(3)
        say("memory after 1:1 and pan (rss, peak)", f"{w.status('VmRSS'):.2f} GiB, {w.status('VmHWM'):.2f} GiB")

        c0, t0 = w.cpu_seconds(), time.monotonic()
        time.sleep(5)
        say("idle cpu", f"{(w.cpu_seconds() - c0) / (time.monotonic() - t0) * 100:.0f} %")
    finally:
        w.close()


if __name__ == "__main__":
    sys.exit(main())
