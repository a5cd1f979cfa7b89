#!/usr/bin/env python3
"""The window with a 24-megapixel raw in a 1600 x 1000 Xvfb screen, driven with xdotool:
open time, memory after loading, after one edit, after many edits and after a 1:1 view
with a pan, distinct viewport frames a second during an Input EV drag, the time from the
release to the last change of the viewport, and idle CPU. Every figure is printed with
the load average it was taken under.

    bench/gui/window_figures.py build/talvane /tmp/scene.dng [--edits 60] [--cores 0-2]

The picture is made by `build/bench/talvane_make_raw_scene /tmp/scene.dng`. The run uses
a fresh settings folder, so the window opens with the File tab and default looks. The
viewport is read from the screen about ten times a second (a frame counts when its
pixels change), through libX11. `--cores` runs the window under `taskset -c`.
Needs Xvfb and xdotool.
"""
import argparse
import ctypes
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SCREEN = (1600, 1000)
TABS = {"basic": (1319, 73), "film": (1516, 73), "print": (1562, 73)}
# Sliders: the tab they are on and their row; all share the sidebar's width.
SLIDERS = {
    "input_ev": ("basic", 545),
    "tint": ("basic", 665),
    "paper_gamma": ("print", 371),
    "scanner_contrast": ("print", 718),
    "highlight_boost": ("film", 915),
}
SLIDER_X = (1270, 1560)
PICTURE = (372, 235, 856, 565)  # x, y, width, height: inside the fitted picture
VIEWPORT = (800, 520)
ANSI = re.compile(r"\x1b\[[0-9;]*m")


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Reads rectangles of the X screen."""

    def __init__(self, display):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        self.root = x.XDefaultRootWindow(self.dpy)

    def grab(self, rect):
        img = self.x.XGetImage(self.dpy, self.root, *rect, 0xFFFFFFFF, 2)  # ZPixmap
        if not img:
            return b""
        data = ctypes.string_at(img.contents.data, img.contents.bytes_per_line * img.contents.height)
        self.x.XDestroyImage(img)
        return data


class Frames:
    """Grabs the picture area every `period` seconds on its own thread and keeps the time
    of every grab whose pixels differ from the grab before."""

    def __init__(self, display, period=0.1):
        self.screen = Screen(display)
        self.period = period
        self.changes = []  # monotonic times
        self.lit = None  # the first grab that shows a picture
        self.lock = threading.Lock()
        self.last = None
        self.stop = False
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while not self.stop:
            t = time.monotonic()
            data = self.screen.grab(PICTURE)
            digest = hashlib.blake2b(data, digest_size=16).digest()
            with self.lock:
                if digest != self.last:
                    self.changes.append(t)
                    self.last = digest
                if self.lit is None and data and self._shows_picture(data):
                    self.lit = t
            time.sleep(max(self.period - (time.monotonic() - t), 0.0))

    @staticmethod
    def _shows_picture(data):
        # The scene is a mid-grey gradient: most of its pixels are lighter than the window.
        sample = data[1::4 * 97]
        return sum(sample) > 50 * len(sample)

    def between(self, t0, t1):
        with self.lock:
            return [t for t in self.changes if t0 <= t <= t1]

    def settle(self, t, quiet=1.5, timeout=30.0):
        """The last change after t once the picture has stayed for `quiet` seconds."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                last = max([c for c in self.changes if c >= t], default=t)
            if time.monotonic() - last >= quiet:
                return last
            time.sleep(0.05)
        return None


class Window:
    def __init__(self, program, picture, cores):
        self.folder = tempfile.mkdtemp(prefix="talvane-figures-")
        pictures = os.path.join(self.folder, "pictures")
        os.makedirs(pictures)
        self.picture = os.path.join(pictures, os.path.basename(picture))
        shutil.copy(picture, self.picture)
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.display = ":" + self.xvfb.stdout.readline().decode().strip()
        env = dict(os.environ, DISPLAY=self.display,
                   TALVANE_SETTINGS=os.path.join(self.folder, "settings.json"))
        self.env = env
        self.frames = Frames(self.display)
        self.lines = []  # (monotonic time, text)
        self.lock = threading.Lock()
        self.log = open(os.path.join(self.folder, "stderr.log"), "wb")
        command = [program, "--open", self.picture]
        if cores:
            command = ["taskset", "-c", cores] + command
        self.started = time.monotonic()
        self.proc = subprocess.Popen(command, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        threading.Thread(target=self._read, daemon=True).start()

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

    def memory(self):
        return f"{self.status('VmRSS'):.2f} GiB, {self.status('VmHWM'):.2f} GiB"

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

    def tab(self, name):
        # The pointer moves after the click: a window that waits for input then draws the tab.
        self.xdo("mousemove", *TABS[name], "click", 1)
        for i in range(5):
            time.sleep(0.1)
            self.xdo("mousemove", TABS[name][0] - 300 - i, 300)
        time.sleep(0.5)

    def drag(self, y, x0, x1, seconds, steps):
        self.xdo("mousemove", x0, y)
        time.sleep(0.1)
        self.xdo("mousedown", 1)
        for i in range(1, steps + 1):
            time.sleep(seconds / steps)
            self.xdo("mousemove", int(x0 + (x1 - x0) * i / steps), y)
        self.xdo("mouseup", 1)
        return time.monotonic()

    def close(self):
        self.frames.stop = True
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
    parser.add_argument("--drag-seconds", type=float, default=3.5)
    parser.add_argument("--cores", help="a taskset core list for the window, e.g. 0,1 or 0-5")
    parser.add_argument("--only-drag", action="store_true", help="open, then the Input EV drag alone")
    parser.add_argument("--keep-log", help="where to copy the window's log")
    a = parser.parse_args()
    w = Window(a.program, a.picture, a.cores)

    def say(name, value):
        cores = len(os.sched_getaffinity(w.proc.pid))
        print(f"{name:<40} {value}   (load {load():.1f}, {cores} cores)", flush=True)

    try:
        w.xdo("search", "--sync", "--name", "Talvane")
        ids = subprocess.run(["xdotool", "search", "--name", "Talvane"], env=w.env,
                             stdout=subprocess.PIPE).stdout.split()
        for wid in ids:
            w.xdo("windowsize", wid.decode(), *SCREEN)
        loaded = w.wait_for(w.started, "load   kept", 300)
        while w.frames.lit is None and time.monotonic() - w.started < 300:
            time.sleep(0.05)
        lit = w.frames.lit
        shown = w.frames.settle(lit, quiet=2.0, timeout=300)
        say("open: loaded, first picture, settled",
            f"{loaded - w.started:.2f} s, {lit - w.started:.2f} s, "
            f"{shown - w.started:.2f} s")
        say("memory after load (rss, peak)", w.memory())

        w.tab("basic")
        ev_y = SLIDERS["input_ev"][1]
        t = time.monotonic()
        w.drag(ev_y, SLIDER_X[0] + 150, SLIDER_X[0] + 160, 0.2, 2)
        w.frames.settle(t)
        say("memory after one exposure nudge", w.memory())

        # A drag to and fro: distinct viewport frames while the button is held.
        x0, x1 = SLIDER_X[0] + 40, SLIDER_X[1] - 40
        w.xdo("mousemove", x0, ev_y)
        time.sleep(0.1)
        w.xdo("mousedown", 1)
        down = time.monotonic()
        while time.monotonic() - down < a.drag_seconds:
            phase = (time.monotonic() - down) % 2.0  # one second each way
            x = x0 + (x1 - x0) * (phase if phase <= 1 else 2 - phase)
            w.xdo("mousemove", int(x), ev_y)
            time.sleep(0.03)
        w.xdo("mouseup", 1)
        up = time.monotonic()
        frames = w.frames.between(down + 0.15, up)  # from the first move on
        span = up - down - 0.15
        renders = [t for t, text in w.since(down, " ") if t <= up and (" frame " in text or "SHOWN" in text)]
        say("drag Input EV: distinct viewport frames",
            f"{len(frames)} in {span:.1f} s = {len(frames) / span:.1f}/s ({len(renders)} renders shown)")
        last = w.frames.settle(up)
        after = w.frames.between(up, up + 30.0)
        say("release: first change, last change",
            f"{after[0] - up:.2f} s, {last - up:.2f} s" if after and last else "no change within 30 s")
        if a.only_drag:
            return

        rss = []
        names = ["input_ev", "tint", "paper_gamma", "scanner_contrast", "highlight_boost"]
        per = max(a.edits // len(names), 1)
        for name in names:
            tab, y = SLIDERS[name]
            w.tab(tab)
            for i in range(per):
                x = SLIDER_X[0] + 60 + (i % 12) * 14
                e = time.monotonic()
                w.drag(y, x, x + 4, 0.05, 1)
                w.frames.settle(e, quiet=0.5)
                rss.append(w.status("VmRSS"))
        say(f"memory after {len(rss)} edits (rss, peak)", w.memory())

        t = time.monotonic()
        w.xdo("mousemove", *VIEWPORT, "click", "--repeat", 2, "--delay", 80, 1)
        w.frames.settle(t, timeout=90)
        t = time.monotonic()
        w.xdo("mousemove", *VIEWPORT)
        w.xdo("mousedown", 1)
        for i in range(1, 11):
            time.sleep(0.05)
            w.xdo("mousemove", VIEWPORT[0] - 25 * i, VIEWPORT[1] - 10 * i)
        w.xdo("mouseup", 1)
        w.frames.settle(t, timeout=90)
        time.sleep(3)
        say("memory after 1:1 and pan (rss, peak)", w.memory())

        c0, t0 = w.cpu_seconds(), time.monotonic()
        time.sleep(5)
        say("idle cpu", f"{(w.cpu_seconds() - c0) / (time.monotonic() - t0) * 100:.0f} %")
    finally:
        if a.keep_log:
            w.log.flush()
            shutil.copy(w.log.name, a.keep_log)
        w.close()


if __name__ == "__main__":
    sys.exit(main())
