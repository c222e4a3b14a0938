#!/usr/bin/env python3
"""Times jobs in pairs with a floor command and prints per-pair ratios.

usage: measure.py --master PAGE --cwd DIR --jobs FILE [--rounds N] [--seed S]
                  [--warm-up N]

FILE holds one job a line, its fields separated by tabs:
    NAME  EXPECTED_RC  ANSWERS  ARGV0  ARGV1 ...
EXPECTED_RC is "-" for any exit status; ANSWERS (with \\n for newlines)
is the job's standard input, "-" for none. The job named "floor" is the
floor; it must come first.

Every round takes the other jobs in a newly shuffled order, and runs each
of them right after a floor run of its own, so a slow spell of the machine
or of the disk falls on both halves of a pair rather than on one job.
The first N rounds (default 1) are not recorded: the first runs over a
page of a new size pay for memory the system has not handed out before,
and their wall and system times scatter by a factor of two or more.
Before every run, of the floor and of a job alike, buf.temp is removed if
left, the page is made a fresh copy of PAGE and dirty pages are written
out: no run pays for the one before. Wall time runs from the fork to the
reaping of the process; CPU time is the user and system time of the whole
process with everything it waited for (the floor's cat and sync too). Both
sides start through /usr/bin/time, which also gives each run's peak
resident set: a process forked from this script would carry its pages
into the peak.

Prints a header line and then one tab-separated line per job:
    name runs wall_ratio_median wall_ratio_min wall_ratio_max
    cpu_ratio_median cpu_ratio_min cpu_ratio_max wall_median cpu_median
    user_median sys_median floor_wall_median floor_cpu_median
    peak_rss_kib out_bytes
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"
PAGE = "page.html"
WORK_FILE = "buf.temp"


class Job:
    def __init__(self, fields):
        self.name = fields[0]
        self.expect_rc = None if fields[1] == "-" else int(fields[1])
        self.answers = None if fields[2] == "-" else fields[2].replace("\\n", "\n").encode()
        self.argv = fields[3:]
        self.runs = []      # (wall, user, sys) of each run
        self.ratios = []    # (wall, cpu) of each run over its own floor run
        self.peak = 0
        self.out_bytes = 0


def read_jobs(path):
    jobs = []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                jobs.append(Job(line.split("\t")))
    if not jobs or jobs[0].name != "floor":
        sys.exit("measure.py: the first job must be the floor")
    return jobs


def restore(master, cwd):
    try:
        os.unlink(os.path.join(cwd, WORK_FILE))
    except FileNotFoundError:
        pass
    shutil.copyfile(master, os.path.join(cwd, PAGE))
    os.sync()


def run_once(job, cwd, record):
    """Runs the job once; returns wall and CPU seconds."""
    fd, peak_file = tempfile.mkstemp(prefix="tessalune_peak_")
    os.close(fd)
    cmd = [TIME, "-f", "%M", "-o", peak_file] + job.argv
    stdin = subprocess.PIPE if job.answers is not None else subprocess.DEVNULL
    start = time.perf_counter()
    child = subprocess.Popen(cmd, cwd=cwd, stdin=stdin,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if job.answers is not None:
        try:
            child.stdin.write(job.answers)
            child.stdin.close()
        except BrokenPipeError:
            pass
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    rc = os.waitstatus_to_exitcode(status)
    with open(peak_file) as f:
        peak = int(f.read().split()[-1])
    os.unlink(peak_file)
    if job.expect_rc is not None and rc != job.expect_rc:
        sys.exit(f"measure.py: {job.name} exited with {rc}, expected {job.expect_rc}")
    if os.path.exists(os.path.join(cwd, WORK_FILE)):
        sys.exit(f"measure.py: {job.name} left {WORK_FILE} behind")
    if record:
        job.peak = max(job.peak, peak)
        job.out_bytes = os.path.getsize(os.path.join(cwd, PAGE))
        job.runs.append((wall, usage.ru_utime, usage.ru_stime))
    return wall, usage.ru_utime + usage.ru_stime


def run_pair(floor, job, master, cwd, record):
    restore(master, cwd)
    floor_wall, floor_cpu = run_once(floor, cwd, record)
    restore(master, cwd)
    wall, cpu = run_once(job, cwd, record)
    if record:
        job.ratios.append((wall / floor_wall, cpu / max(floor_cpu, 1e-6)))


def spread(values):
    return statistics.median(values), min(values), max(values)


def summary(job):
    walls = [r[0] for r in job.runs]
    users = [r[1] for r in job.runs]
    syss = [r[2] for r in job.runs]
    cpus = [u + s for u, s in zip(users, syss)]
    return walls, cpus, users, syss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--master", required=True)
    parser.add_argument("--cwd", required=True)
    parser.add_argument("--jobs", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--warm-up", type=int, default=1)
    args = parser.parse_args()
    if not os.access(TIME, os.X_OK):
        sys.exit(f"measure.py: {TIME} is needed for the peak resident set")

    jobs = read_jobs(args.jobs)
    floor, others = jobs[0], jobs[1:]
    order = random.Random(args.seed)
    for round_number in range(-args.warm_up, args.rounds):
        shuffled = others[:]
        order.shuffle(shuffled)
        what = "warm-up" if round_number < 0 else f"round {round_number + 1} of {args.rounds}"
        print(f"measure.py: {what}: " + " ".join(j.name for j in shuffled), file=sys.stderr)
        for job in shuffled:
            run_pair(floor, job, args.master, args.cwd, round_number >= 0)

    floor_walls, floor_cpus, _, _ = summary(floor)
    print("name\truns\twall_ratio_median\twall_ratio_min\twall_ratio_max\t"
          "cpu_ratio_median\tcpu_ratio_min\tcpu_ratio_max\twall_median\tcpu_median\t"
          "user_median\tsys_median\tfloor_wall_median\tfloor_cpu_median\tpeak_rss_kib\tout_bytes")
    for job in jobs:
        walls, cpus, users, syss = summary(job)
        ratios = job.ratios or [(1.0, 1.0)]
        fields = [job.name, str(len(job.runs))]
        fields += [f"{v:.2f}" for v in spread([r[0] for r in ratios])]
        fields += [f"{v:.2f}" for v in spread([r[1] for r in ratios])]
        fields += [f"{statistics.median(v):.4f}" for v in (walls, cpus, users, syss)]
        fields += [f"{statistics.median(floor_walls):.4f}", f"{statistics.median(floor_cpus):.4f}"]
        fields += [str(job.peak), str(job.out_bytes)]
        print("\t".join(fields))


if __name__ == "__main__":
    main()
