#!/usr/bin/python3
"""Processor time of the program while it does nothing with a file open.

Starts the program with a fresh home folder (offscreen unless --display is
given), opens the demo melody through the launcher, lets the analysis end,
then reads the program's CPU times from /proc over a quiet spell and prints
them as a share of one core, per thread.

  bench/idle_cpu.py [--program build/bin/cantorixon] [--seconds 20]
                    [--settle 10] [--alsa-null] [--display :99]

--alsa-null makes the sound system's default device an ALSA null device in
the temporary home, so capture and playback run on a device that runs as
fast as it is asked (what a machine without a sound card may offer).
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    """{thread id: (name, user + system ticks)} of the process."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        out[int(tid)] = (name, int(fields[11]) + int(fields[12]))
    return out


def wait_for(predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(root, "build", "bin", "cantorixon"))
    parser.add_argument("--document", default=None, help="file to open (default: the demo melody)")
    parser.add_argument("--seconds", type=float, default=20.0, help="length of the quiet spell measured")
    parser.add_argument("--settle", type=float, default=10.0, help="seconds given to the open before measuring")
    parser.add_argument("--alsa-null", action="store_true")
    parser.add_argument("--display", default=None)
    args = parser.parse_args()

    program = os.path.abspath(args.program)
    bindir = os.path.dirname(program)
    document = args.document or os.path.join(bindir, "..", "share", "cantorixon", "demo", "demo_melody.wav")
    home = tempfile.mkdtemp(prefix="cx-idle-")
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    if args.display:
        env["DISPLAY"] = args.display
        env.pop("QT_QPA_PLATFORM", None)
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
    if args.alsa_null:
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write("pcm.!default {\n  type null\n}\n")

    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        socket = os.path.join(runtime, "cantorixon-dde", "cantorixon.socket")
        if not wait_for(lambda: os.path.exists(socket), 30):
            sys.exit("the program did not start its conversation server")
        time.sleep(1.0)
        subprocess.run([os.path.join(bindir, "cantorixon-spawner"), os.path.abspath(document)], env=env, check=True)
        time.sleep(args.settle)
        before = cpu_ticks(proc.pid)
        start = time.monotonic()
        time.sleep(args.seconds)
        after = cpu_ticks(proc.pid)
        elapsed = time.monotonic() - start
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
        shutil.rmtree(home, ignore_errors=True)

    total = 0
    rows = []
    for tid, (name, ticks) in after.items():
        used = ticks - before.get(tid, (name, 0))[1]
        total += used
        if used:
            rows.append((used, tid, name))
    print(f"idle with a file open, {elapsed:.1f} s: {100.0 * total / TICKS / elapsed:.2f} % of one core")
    for used, tid, name in sorted(rows, reverse=True):
        print(f"  thread {tid} {name}: {100.0 * used / TICKS / elapsed:.2f} %")


if __name__ == "__main__":
    main()
