#!/usr/bin/env python3
"""Compiles sources with clang++ -fsyntax-only, with the flags a gcc build uses.

    clang_syntax_check.py <build folder> <list of sources> [--jobs N] [--clang clang++]
                          [--launcher ccache]

The fuzz build is compiled by clang, the normal build by gcc, so a construct
only gcc accepts breaks the fuzz build unseen. This runs clang's front end
over every listed source (one absolute path a line) with the compile command
the build's compile_commands.json holds for it, so that an error clang alone
reports fails here. Nothing is generated but the checks' precompiled headers
(in <build>/fuzz/clang-check/): the standard and Qt headers that the build
precompiles for gcc are precompiled once more for clang, one header for each
set of language options, which takes most of the time off every file. With a
launcher (the build's ccache) every compile goes through it: ccache keeps the
result of a syntax check, so a source whose text and headers are unchanged is
not checked again.

Exit status 0 when every source compiles, 1 when one does not (its errors are
printed), 2 when the check cannot run (no clang, a source without a compile
command).
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys
import time

# gcc options that clang does not take, and what follows each (0 or 1 words).
GCC_ONLY = {"-fpch-preprocess": 0, "-Winvalid-pch": 0}
# Options that do not bear on what the front end accepts.
DROPPED_PREFIXES = ("-g", "-W", "-fdiagnostics")


def clang_command(entry, clang):
    """The entry's compile command for clang without its output, and the
    header the gcc build precompiled for it (None when it has none)."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    out, header = [], None
    i = 1
    while i < len(words):
        w = words[i]
        if w in ("-o", "-MF", "-MT", "-MQ"):
            i += 2
            continue
        if w in ("-c", "-MD", "-MMD") or w in GCC_ONLY:
            i += 1 + GCC_ONLY.get(w, 0)
            continue
        if w == "-include" and i + 1 < len(words) and words[i + 1].endswith("cmake_pch.hxx"):
            header = words[i + 1]
            i += 2
            continue
        if w.startswith(DROPPED_PREFIXES) and not w.startswith("-Werror"):
            i += 1
            continue
        if os.path.normpath(os.path.join(entry["directory"], w)) == source:
            i += 1
            continue
        out.append(w)
        i += 1
    compiler = clang if source.endswith((".cpp", ".cc", ".cxx")) else clang.replace("clang++", "clang")
    return [compiler] + out, source, header


def language_key(flags):
    """The options a precompiled header must agree on: all but the search
    paths and the macros (clang takes extra or missing macros)."""
    key, skip = [], False
    for w in flags[1:]:
        if skip:
            skip = False
            continue
        if w in ("-I", "-isystem", "-D", "-U", "-iquote", "-idirafter"):
            skip = True
            continue
        if w.startswith(("-I", "-isystem", "-D", "-U", "-iquote", "-idirafter")):
            continue
        key.append(w)
    return tuple(key)


def run(command, cwd):
    started = time.monotonic()
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("sources")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--clang", default="clang++")
    parser.add_argument("--launcher", default="")
    args = parser.parse_args()

    clang = shutil.which(args.clang)
    if not clang:
        print(f"{args.clang} not found: scripts/install-deps installs clang", file=sys.stderr)
        return 2
    with open(os.path.join(args.build, "compile_commands.json")) as f:
        entries = {os.path.normpath(os.path.join(e["directory"], e["file"])): e for e in json.load(f)}
    with open(args.sources) as f:
        sources = [line.strip() for line in f if line.strip()]
    missing = [s for s in sources if os.path.normpath(s) not in entries]
    if missing:
        print("no compile command for:\n  " + "\n  ".join(missing), file=sys.stderr)
        return 2

    checks = [clang_command(entries[os.path.normpath(s)], clang) for s in sources]
    launcher = [args.launcher] if args.launcher and shutil.which(args.launcher) else []
    scratch = os.path.join(args.build, "fuzz", "clang-check")
    os.makedirs(scratch, exist_ok=True)

    # One clang precompiled header for each header and set of language
    # options, built with the flags of its first user.
    pch_jobs = {}
    for flags, source, header in checks:
        if header:
            key = (header, language_key(flags))
            if key not in pch_jobs:
                name = hashlib.sha1(repr(key).encode()).hexdigest()[:16] + ".pch"
                pch_jobs[key] = (os.path.join(scratch, name), flags, entries[source]["directory"])
    started = time.monotonic()
    pch_ok = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = {}
        for key, (pch, flags, cwd) in pch_jobs.items():
            # Without a time stamp the header is the same bytes each time
            # (ccache can keep it and the checks that read it).
            command = launcher + flags + ["-x", "c++-header", key[0], "-Xclang", "-fno-pch-timestamp", "-o", pch]
            futures[pool.submit(run, command, cwd)] = key
        for future in concurrent.futures.as_completed(futures):
            pch_ok[futures[future]] = future.result()[0] == 0

    def check(flags, source, header):
        key = (header, language_key(flags)) if header else None
        flags = launcher + flags
        command = list(flags)
        if key and pch_ok.get(key):
            command += ["-Xclang", "-include-pch", "-Xclang", pch_jobs[key][0]]
        elif header:
            # The header as text: the gcc build's precompiled one beside it
            # is not for clang, so it is named past the driver.
            command += ["-Xclang", "-include", "-Xclang", header]
        code, output, seconds = run(command + ["-fsyntax-only", source], entries[source]["directory"])
        if code != 0 and key and pch_ok.get(key):
            # A precompiled header refused for this file's options: once more
            # with the header as text, so only the file's own errors count.
            code, output, seconds = run(flags + ["-Xclang", "-include", "-Xclang", header, "-fsyntax-only", source],
                                        entries[source]["directory"])
        return source, code, output, seconds

    root = os.path.commonpath([source for _, source, _ in checks])
    failed, times = [], []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for source, code, output, seconds in pool.map(lambda c: check(*c), checks):
            times.append((seconds, os.path.relpath(source, root)))
            if code != 0:
                failed.append(source)
                print(f"--- {source}\n{output}", end="" if output.endswith("\n") else "\n")
    seconds = time.monotonic() - started
    print(f"clang {clang}: {len(checks) - len(failed)} of {len(checks)} sources compile "
          f"({len(pch_jobs)} precompiled headers, {seconds:.0f} s on {args.jobs} jobs)")
    slowest = ", ".join(f"{name} {s:.1f} s" for s, name in sorted(times, reverse=True)[:5])
    print(f"slowest: {slowest}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
