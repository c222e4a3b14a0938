#!/usr/bin/env python3
"""Runs one command several times and prints its median wall time.

usage: measure.py [--runs N] [--cwd DIR] [--fresh SRC DST] [--remove NAME]
                  [--answers TEXT] [--expect-rc N] -- COMMAND...

Before every run (not timed) DST is made a fresh copy of SRC, NAME is
removed if a run before left it (truncating a big stale work file would
otherwise be charged to the next run) and dirty pages are written out, so each run starts from the same clean page cache
and no run pays for the write-back of the one before. The command's
standard input is TEXT (with \\n for newlines) or nothing; its standard
output and error go to /dev/null.

The peak resident set is taken by /usr/bin/time: a child forked straight
from this script would count this script's own pages, which Linux carries
over into the peak of a process that then execs. Without /usr/bin/time it
falls back to wait4 and so overstates small peaks.

Prints one line: median_seconds min_seconds peak_rss_kib
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"


def peak_from_time(path):
    with open(path) as f:
        lines = f.read().split()
    return int(lines[-1])


def run_once(cmd, cwd, answers):
    peak_file = None
    if os.access(TIME, os.X_OK):
        fd, peak_file = tempfile.mkstemp(prefix="tessalune_peak_")
        os.close(fd)
        cmd = [TIME, "-f", "%M", "-o", peak_file] + cmd
    stdin = subprocess.PIPE if answers is not None else subprocess.DEVNULL
    start = time.perf_counter()
    child = subprocess.Popen(cmd, cwd=cwd, stdin=stdin,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if answers is not None:
        try:
            child.stdin.write(answers)
            child.stdin.close()
        except BrokenPipeError:
            pass
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    peak = usage.ru_maxrss
    if peak_file is not None:
        peak = peak_from_time(peak_file)
        os.unlink(peak_file)
    return elapsed, peak, child.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cwd", default=".")
    parser.add_argument("--fresh", nargs=2, metavar=("SRC", "DST"))
    parser.add_argument("--remove")
    parser.add_argument("--answers")
    parser.add_argument("--expect-rc", type=int)
    parser.add_argument("cmd", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    cmd = args.cmd[1:] if args.cmd[:1] == ["--"] else args.cmd
    answers = None
    if args.answers is not None:
        answers = args.answers.replace("\\n", "\n").encode()

    times, peak = [], 0
    for _ in range(args.runs):
        if args.fresh:
            shutil.copyfile(args.fresh[0], os.path.join(args.cwd, args.fresh[1]))
        if args.remove:
            try:
                os.unlink(os.path.join(args.cwd, args.remove))
            except FileNotFoundError:
                pass
        os.sync()
        elapsed, rss, rc = run_once(cmd, args.cwd, answers)
        if args.expect_rc is not None and rc != args.expect_rc:
            sys.exit(f"measure.py: {cmd[0]} exited with {rc}, expected {args.expect_rc}")
        times.append(elapsed)
        peak = max(peak, rss)
    print(f"{statistics.median(times):.4f} {min(times):.4f} {peak}")


if __name__ == "__main__":
    main()
