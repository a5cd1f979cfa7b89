#!/usr/bin/env python3
"""The window with a 24-megapixel raw in a 1600 x 1000 Xvfb screen, driven with xdotool:
open time, memory after loading, after one edit, after many edits and after a 1:1 view
with a pan; for each slider dragged to and fro, the distinct viewport frames a second
while the button is held and the time from the release to the full-quality picture;
idle CPU. Every figure is printed with the load average it was taken under.

    bench/gui/window_figures.py build/talvane /tmp/scene.dng [--edits 60] [--cores 0-2]
        [--drags input_ev,highlight_boost,...] [--only-drags] [--perf FILE]
    bench/gui/window_figures.py build/talvane /tmp/scene.dng --drags "" [--cores 0-2]   (memory alone)
    bench/gui/window_figures.py build/talvane /tmp/folder/scene_00.dng --switch 9 [--cores 0-2]

The picture is made by `build/bench/talvane_make_raw_scene /tmp/scene.dng`. The run uses
a fresh settings folder, so the window opens with the File tab and default looks, with
halation and grain switched on for their drags (`--set`).

Frames are counted from the window's own frame record (TALVANE_FRAME_RECORD: one line
for each frame that shows a new render in the viewport). Beside each count, as a check,
the frames read from the screen: the picture area grabbed about ten times a second
through libX11, a grab counting when its pixels changed, so that count cannot pass ten a
second. `--cores` runs the window under `taskset -c`. Needs Xvfb and xdotool.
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
TABS = {"basic": (1319, 73), "file": (1368, 73), "film": (1516, 73), "print": (1562, 73)}
# The Input module's next-picture arrow, on the File tab.
NEXT_PICTURE = (1514, 131)
# Sliders: the tab they are on and their row; all share the sidebar's width.
SLIDERS = {
    "input_ev": ("basic", 545),
    "tint": ("basic", 665),
    "paper_gamma": ("print", 371),
    "scanner_contrast": ("print", 718),
    "highlight_boost": ("film", 915),
}
# The drags of the picture-changing sliders, in the order they run: the tab, the wheel
# clicks that scroll the sidebar down to the slider (from its top), the row, where the
# drag starts (right of a switch), the switch clicked before the drag and again after it
# (the effect is on for its drag alone) and the printed name.
DRAGS = {
    "input_ev": ("basic", 0, 545, 1310, None, "Input EV"),
    "highlight_boost": ("film", 0, 915, 1310, None, "Highlight boost"),
    "halation": ("basic", 20, 524, 1330, (1277, 524), "Halation strength (on)"),
    "grain_amount": ("basic", 20, 605, 1310, (1529, 564), "Grain amount (on)"),
    "print_filter": ("film", 30, 573, 1310, None, "a paper filter (yellow)"),
    "print_exposure": ("film", 30, 503, 1310, None, "Paper exposure"),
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


class Record:
    """The window's frame record: (monotonic time, look generation, source, size, frames
    drawn since the line before) for each frame that shows a new render."""

    def __init__(self, path):
        self.path = path
        open(path, "w").close()

    def lines(self):
        out = []
        with open(self.path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 5:
                    out.append((float(parts[0]), int(parts[1]), parts[2], parts[3], int(parts[4])))
        return out

    def between(self, t0, t1, sources=("context", "working", "tile")):
        return [r for r in self.lines() if t0 <= r[0] <= t1 and r[2] in sources]

    def drawn_rate(self, t0, t1):
        """Frames a second the window drew between the first and the last new render from
        t0 to t1 (the first line's count holds the frames before t0 too, so it is left
        out)."""
        shown = self.between(t0, t1)
        if len(shown) < 2 or shown[-1][0] <= shown[0][0]:
            return 0.0
        return sum(r[4] for r in shown[1:]) / (shown[-1][0] - shown[0][0])


class Window:
    def __init__(self, program, picture, cores, in_place=False):
        self.folder = tempfile.mkdtemp(prefix="talvane-figures-")
        if in_place:  # the picture's own folder, for its neighbours
            self.picture = os.path.abspath(picture)
        else:
            pictures = os.path.join(self.folder, "pictures")
            os.makedirs(pictures)
            self.picture = os.path.join(pictures, os.path.basename(picture))
            shutil.copy(picture, self.picture)
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.display = ":" + self.xvfb.stdout.readline().decode().strip()
        self.record = Record(os.path.join(self.folder, "frames.txt"))
        env = dict(os.environ, DISPLAY=self.display,
                   TALVANE_SETTINGS=os.path.join(self.folder, "settings.json"),
                   TALVANE_FRAME_RECORD=self.record.path)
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

    def thread_seconds(self):
        """CPU seconds of each thread of the window so far, summed by thread name (digits
        dropped, so the pool's threads count together)."""
        out = {}
        base = f"/proc/{self.proc.pid}/task"
        for tid in os.listdir(base):
            try:
                with open(f"{base}/{tid}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            name = re.sub(r"[-:_]?\d+$", "", stat[stat.index("(") + 1:stat.rindex(")")])
            if int(tid) == self.proc.pid:
                name = "main"  # the window's own thread; the others named like it are the pool's
            fields = stat.rsplit(")", 1)[1].split()
            out[name] = out.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        return out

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

    def click(self, x, y):
        """A click, then the pointer away and the picture settled."""
        t = time.monotonic()
        self.xdo("mousemove", x, y, "click", 1)
        for i in range(3):
            time.sleep(0.1)
            self.xdo("mousemove", 700 - i, 300)
        self.frames.settle(t, quiet=1.0)

    def show(self, name, scroll):
        """The tab, its sidebar scrolled to the top and then `scroll` wheel clicks down."""
        self.tab(name)
        self.xdo("mousemove", 1400, 600)
        for _ in range(40):
            self.xdo("click", 4)
        for _ in range(scroll):
            self.xdo("click", 5)
            time.sleep(0.05)
        for i in range(5):
            time.sleep(0.1)
            self.xdo("mousemove", 700 - i, 300)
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


def switch_figures(w, say, count):
    """Opens the next picture of the folder `count` times, each once the one before is on
    screen, and reports the memory: resident after each, and the peak of them all."""
    w.tab("file")
    for i in range(count):
        t = time.monotonic()
        w.xdo("mousemove", *NEXT_PICTURE, "click", 1)
        w.xdo("mousemove", 700, 300)
        if w.wait_for(t, "load   kept", 120) is None:
            say(f"switch {i + 1}", "the picture did not load within 120 s")
            return
        w.frames.settle(t, quiet=1.5, timeout=60)
        say(f"switch {i + 1}: memory (rss, peak)", w.memory())
    say(f"memory after {count} pictures (rss, peak)", w.memory())


def drag_figures(w, say, label, y, x0, seconds, perf=None):
    """A drag to and fro along the slider's row, one second each way, for `seconds`:
    the distinct viewport frames while the button is held (from the frame record, with
    the screen's count beside it), then the time from the release to the full-quality
    picture."""
    x1 = SLIDER_X[1] - 40
    w.xdo("mousemove", x0, y)
    time.sleep(0.1)
    before = w.thread_seconds()
    profile = None
    if perf:  # the drag's samples for `perf report -i`
        profile = subprocess.Popen(["perf", "record", "-F", "499", "-g", "-p", str(w.proc.pid), "-o", perf,
                                    "--", "sleep", str(seconds)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    w.xdo("mousedown", 1)
    down = time.monotonic()
    while time.monotonic() - down < seconds:
        phase = (time.monotonic() - down) % 2.0
        x = x0 + (x1 - x0) * (phase if phase <= 1 else 2 - phase)
        w.xdo("mousemove", int(x), y)
        time.sleep(0.03)
    w.xdo("mouseup", 1)
    up = time.monotonic()
    after_threads = w.thread_seconds()
    if profile:
        profile.wait()
    start = down + 0.15  # from the first move on
    span = up - start
    shown = w.record.between(start, up)
    grabs = w.frames.between(start, up)
    drawn = w.record.drawn_rate(start, up)
    logged = [t for t, text in w.since(start, " ") if t <= up and (" frame " in text or "SHOWN" in text)]
    say(f"drag {label}: distinct viewport frames",
        f"{len(shown)} in {span:.1f} s = {len(shown) / span:.1f}/s "
        f"(screen {len(grabs) / span:.1f}/s, renders logged {len(logged) / span:.1f}/s, "
        f"window drew {drawn:.0f}/s)")
    used = sorted(((after_threads[k] - before.get(k, 0.0), k) for k in after_threads), reverse=True)
    say(f"drag {label}: cpu by thread",
        ", ".join(f"{k} {v / (up - down):.2f}" for v, k in used if v > 0.02) + " (cores busy)")
    last = w.frames.settle(up)
    released = w.wait_for(up, "release: full-quality picture shown", 30)
    after = w.record.between(up, up + 30.0)
    text = "no new render within 30 s"
    if after:
        ms = None
        for _, l in w.since(up, "release: full-quality picture shown"):
            m = re.search(r"shown (\d+) ms", l)
            if m:
                ms = int(m.group(1))
                break
        text = f"{after[-1][0] - up:.2f} s to the last new render"
        if ms is not None:
            text += f", {ms / 1000:.2f} s by the window's log"
        if last:
            text += f" (screen settled {last - up:.2f} s)"
    say(f"release {label}: full-quality picture", text)
    return released


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("picture")
    parser.add_argument("--edits", type=int, default=60)
    parser.add_argument("--drag-seconds", type=float, default=3.5)
    parser.add_argument("--cores", help="a taskset core list for the window, e.g. 0,1 or 0-5")
    parser.add_argument("--drags", default=",".join(DRAGS), help="the sliders to drag, of " + ", ".join(DRAGS))
    parser.add_argument("--only-drags", action="store_true", help="open, then the drags alone")
    parser.add_argument("--perf", help="record each drag with perf to PERF.<slider>")
    parser.add_argument("--switch", type=int, metavar="N",
                        help="open, then N more pictures of the picture's folder one after another (the Input "
                             "module's next-picture arrow; the contact sheet fills meanwhile): memory alone")
    parser.add_argument("--keep-log", help="where to copy the window's log")
    a = parser.parse_args()
    w = Window(a.program, a.picture, a.cores, in_place=bool(a.switch))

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
        recorded = w.record.lines()
        first = f" (first new render {recorded[0][0] - w.started:.2f} s)" if recorded else ""
        say("open: loaded, first picture, settled",
            f"{loaded - w.started:.2f} s, {lit - w.started:.2f} s, "
            f"{shown - w.started:.2f} s{first}")
        say("memory after load (rss, peak)", w.memory())

        if a.switch:
            switch_figures(w, say, a.switch)
            return

        w.tab("basic")
        ev_y = SLIDERS["input_ev"][1]
        t = time.monotonic()
        w.drag(ev_y, SLIDER_X[0] + 150, SLIDER_X[0] + 160, 0.2, 2)
        w.frames.settle(t)
        say("memory after one exposure nudge", w.memory())

        for name in filter(None, a.drags.split(",")):
            tab, scroll, y, x0, switch, label = DRAGS[name]
            w.show(tab, scroll)
            if switch:
                w.click(*switch)
            drag_figures(w, say, label, y, x0, a.drag_seconds, a.perf and f"{a.perf}.{name}")
            if switch:
                w.click(*switch)
        if a.only_drags:
            return

        rss = []
        names = ["input_ev", "tint", "paper_gamma", "scanner_contrast", "highlight_boost"]
        per = max(a.edits // len(names), 1)
        for name in names:
            tab, y = SLIDERS[name]
            w.show(tab, 0)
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
