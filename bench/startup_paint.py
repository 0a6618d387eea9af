#!/usr/bin/python3
"""Time from launch until the main window and the splash are on the screen.

Starts the program on an X display with a window manager (its own Xvfb and
openbox with --xvfb, else the display in DISPLAY) with a fresh home folder,
and watches the screen: when the main window is mapped, when it shows its
own pixels (menus, toolbar, workspace) instead of a black or empty area, and
when the splash window is mapped and painted. Prints the times of each run
and their medians.

  bench/startup_paint.py [--program build/bin/cantorixon] [--runs 5] [--xvfb]
                         [--alsa-null]

Needs xdotool, xwd and xwininfo (Debian: xdotool, x11-apps, x11-utils) and,
with --xvfb, Xvfb and openbox.
"""
import argparse
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

MAIN_TITLE = "^Quillmark Cantorixon 6$"
SPLASH_TITLE = "^Loading Cantorixon$"


def run(args, env):
    return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=False).stdout


def find_window(title, env):
    out = run(["xdotool", "search", "--onlyvisible", "--name", title], env).split()
    return out[0].decode() if out else None


def painted_share(window, env):
    """Share of the window's pixels that are neither black nor white, or None."""
    data = run(["xwd", "-silent", "-id", window], env)
    if len(data) < 100:
        return None
    h = struct.unpack(">25I", data[:100])
    header_size, width, height, bytes_per_line, ncolors = h[0], h[4], h[5], h[12], h[19]
    pixels = data[header_size + ncolors * 12:]
    if width == 0 or height == 0 or len(pixels) < bytes_per_line * height:
        return None
    coloured = total = 0
    for y in range(0, height, 4):
        row = pixels[y * bytes_per_line:y * bytes_per_line + width * 4]
        for x in range(0, width * 4, 16):
            v = row[x:x + 3]
            total += 1
            if v != b"\x00\x00\x00" and v != b"\xff\xff\xff":
                coloured += 1
    return coloured / total if total else None


def one_run(program, env, alsa_null, timeout=30.0):
    home = tempfile.mkdtemp(prefix="cx-start-")
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    if alsa_null:
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write("pcm.!default {\n  type null\n}\n")
    penv = dict(env, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    penv.pop("QT_QPA_PLATFORM", None)
    times = {}
    start = time.monotonic()
    proc = subprocess.Popen([program], env=penv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        main = splash = None
        while time.monotonic() - start < timeout and len(times) < 4:
            now = time.monotonic() - start
            if main is None:
                main = find_window(MAIN_TITLE, env)
                if main:
                    times["main mapped"] = now
            elif "main painted" not in times:
                share = painted_share(main, env)
                if share is not None and share > 0.5:
                    times["main painted"] = time.monotonic() - start
            if splash is None:
                splash = find_window(SPLASH_TITLE, env)
                if splash:
                    times["splash mapped"] = now
            elif "splash painted" not in times:
                share = painted_share(splash, env)
                if share is not None and share > 0.5:
                    times["splash painted"] = time.monotonic() - start
            time.sleep(0.005)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
        shutil.rmtree(home, ignore_errors=True)
    return times


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(os.path.dirname(here), "build", "bin", "cantorixon"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--xvfb", action="store_true", help="start a virtual display with a window manager")
    parser.add_argument("--alsa-null", action="store_true", help="the sound system's default device is a null device")
    args = parser.parse_args()
    for tool in ["xdotool", "xwd"] + (["Xvfb", "openbox"] if args.xvfb else []):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (scripts/install-deps installs it)")

    env = dict(os.environ)
    servers = []
    if args.xvfb:
        display = ":%d" % (90 + os.getpid() % 100)
        servers.append(subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1.0)
        env["DISPLAY"] = display
        servers.append(subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1.0)
    elif not env.get("DISPLAY"):
        sys.exit("no DISPLAY: give --xvfb")
    try:
        results = []
        for i in range(args.runs):
            t = one_run(os.path.abspath(args.program), env, args.alsa_null)
            results.append(t)
            print(f"run {i + 1}: " + ", ".join(f"{k} {v:.3f} s" for k, v in sorted(t.items(), key=lambda kv: kv[1])))
        for key in ["main mapped", "splash mapped", "main painted", "splash painted"]:
            values = [r[key] for r in results if key in r]
            if values:
                print(f"median {key}: {statistics.median(values):.3f} s after launch ({len(values)} runs)")
            else:
                print(f"{key}: never seen")
    finally:
        for s in reversed(servers):
            s.terminate()
            s.wait()


if __name__ == "__main__":
    main()
