#!/usr/bin/env python3
"""Times jobs in pairs with a floor command and prints per-pair ratios.

usage: measure.py --master PAGE --cwd DIR --jobs FILE [--rounds N] [--seed S]
                  [--warm-up N] [--versus PREFIX]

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
left, the page is made a fresh copy of PAGE, dated a minute back, and
dirty pages are written out: no run pays for the one before, and the
tool's content check, which reads a page written within two seconds
again, does not fire on a page copied a moment ago. A job whose name
ends in "_fresh" gets its copy as it is, dated now: the checked path.
With --versus PREFIX, a job X that has a partner PREFIX+X (the same job
through another binary) runs right after it in every round, and X's
ratios over the partner, pair by pair, are printed as well. After the
rounds, each job runs once more under strace -f -c, for the system calls
of one run. Wall time runs from the fork to the
reaping of the process; CPU time is the user and system time of the whole
process with everything it waited for (the floor's cat and sync too). Both
sides start through /usr/bin/time, which also gives each run's peak
resident set: a process forked from this script would carry its pages
into the peak.

Prints a header line and then one tab-separated line per job:
    name runs wall_ratio_median wall_ratio_min wall_ratio_max
    cpu_ratio_median cpu_ratio_min cpu_ratio_max wall_median cpu_median
    user_median sys_median floor_wall_median floor_cpu_median
    peak_rss_kib out_bytes syscalls versus_wall_median versus_wall_min
    versus_wall_max versus_cpu_median versus_cpu_min versus_cpu_max
(syscalls "-" without strace, the versus fields "-" for a job without a
partner).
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
        self.syscalls = "-"
        self.versus = []    # (wall, cpu) over the partner's run in the same round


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


def restore(master, cwd, aged=True):
    try:
        os.unlink(os.path.join(cwd, WORK_FILE))
    except FileNotFoundError:
        pass
    page = os.path.join(cwd, PAGE)
    shutil.copyfile(master, page)
    if aged:
        then = time.time() - 60
        os.utime(page, (then, then))
    os.sync()


def is_fresh(job):
    return job.name.endswith("_fresh")


def run_once(job, cwd, record, wrapper=None):
    """Runs the job once; returns wall and CPU seconds."""
    fd, peak_file = tempfile.mkstemp(prefix="tessalune_peak_")
    os.close(fd)
    cmd = [TIME, "-f", "%M", "-o", peak_file] + (wrapper or []) + job.argv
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
    restore(master, cwd, not is_fresh(job))
    wall, cpu = run_once(job, cwd, record)
    if record:
        job.ratios.append((wall / floor_wall, cpu / max(floor_cpu, 1e-6)))
    return wall, cpu


def count_syscalls(job, master, cwd):
    """The system calls of one run of the job, children included."""
    if shutil.which("strace") is None:
        return "-"
    fd, counts = tempfile.mkstemp(prefix="tessalune_strace_")
    os.close(fd)
    restore(master, cwd, not is_fresh(job))
    run_once(job, cwd, False, ["strace", "-f", "-c", "-o", counts])
    total = "-"
    with open(counts) as f:
        for line in f:
            fields = line.split()
            if fields and fields[-1] == "total":
                total = fields[3]
    os.unlink(counts)
    return total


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
    parser.add_argument("--versus", default=None)
    args = parser.parse_args()
    if not os.access(TIME, os.X_OK):
        sys.exit(f"measure.py: {TIME} is needed for the peak resident set")

    jobs = read_jobs(args.jobs)
    floor, others = jobs[0], jobs[1:]
    by_name = {job.name: job for job in jobs}
    partner = {}
    if args.versus:
        partner = {job.name: by_name[args.versus + job.name] for job in others
                   if args.versus + job.name in by_name}
    # A partner runs as the first half of its job's turn, not on its own.
    turns = [job for job in others if job not in partner.values()]
    order = random.Random(args.seed)
    for round_number in range(-args.warm_up, args.rounds):
        shuffled = turns[:]
        order.shuffle(shuffled)
        what = "warm-up" if round_number < 0 else f"round {round_number + 1} of {args.rounds}"
        print(f"measure.py: {what}: " + " ".join(j.name for j in shuffled), file=sys.stderr)
        record = round_number >= 0
        for job in shuffled:
            if job.name in partner:
                other_wall, other_cpu = run_pair(floor, partner[job.name], args.master,
                                                 args.cwd, record)
            wall, cpu = run_pair(floor, job, args.master, args.cwd, record)
            if record and job.name in partner:
                job.versus.append((wall / other_wall, cpu / max(other_cpu, 1e-6)))
    for job in others:
        job.syscalls = count_syscalls(job, args.master, args.cwd)

    floor_walls, floor_cpus, _, _ = summary(floor)
    print("name\truns\twall_ratio_median\twall_ratio_min\twall_ratio_max\t"
          "cpu_ratio_median\tcpu_ratio_min\tcpu_ratio_max\twall_median\tcpu_median\t"
          "user_median\tsys_median\tfloor_wall_median\tfloor_cpu_median\tpeak_rss_kib\tout_bytes\t"
          "syscalls\tversus_wall_median\tversus_wall_min\tversus_wall_max\t"
          "versus_cpu_median\tversus_cpu_min\tversus_cpu_max")
    for job in jobs:
        walls, cpus, users, syss = summary(job)
        ratios = job.ratios or [(1.0, 1.0)]
        fields = [job.name, str(len(job.runs))]
        fields += [f"{v:.2f}" for v in spread([r[0] for r in ratios])]
        fields += [f"{v:.2f}" for v in spread([r[1] for r in ratios])]
        fields += [f"{statistics.median(v):.4f}" for v in (walls, cpus, users, syss)]
        fields += [f"{statistics.median(floor_walls):.4f}", f"{statistics.median(floor_cpus):.4f}"]
        fields += [str(job.peak), str(job.out_bytes), job.syscalls]
        if job.versus:
            fields += [f"{v:.3f}" for v in spread([r[0] for r in job.versus])]
            fields += [f"{v:.3f}" for v in spread([r[1] for r in job.versus])]
        else:
            fields += ["-"] * 6
        print("\t".join(fields))


if __name__ == "__main__":
    main()
