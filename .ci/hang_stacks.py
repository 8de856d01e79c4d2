#!/usr/bin/env python3
"""Stacks of a test that is about to reach its time-out, in that test's output.

CTest kills a test at its time-out and shows only what it printed, which for
a hang is nothing useful. This watcher runs beside the CI's ctest runs: it
reads each build tree's tests (command line and TIMEOUT), and when a running
process is a test with less than a fifth of its time (at most 20 s) left, it
attaches gdb once and writes every thread's stack to that process's own
standard error, where ctest's --output-on-failure shows it with the failure.
Processes of the build tree that the test started (an engine, a tool) get
the same. Nothing here changes a result: a test that ends in time was only
looked at.

usage: hang_stacks.py BUILD_DIR...   (runs until killed)
"""
import json
import os
import subprocess
import sys
import time


def read_tests(build):
    """{argv tuple: timeout seconds} of a build tree's tests ({} until built)."""
    try:
        out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True,
                             text=True, timeout=120).stdout
        tests = json.loads(out).get("tests", [])
    except (OSError, subprocess.SubprocessError, ValueError):
        return {}
    found = {}
    for t in tests:
        command = t.get("command")
        if not command:
            continue
        timeout = 1500.0  # ctest's own default
        for p in t.get("properties", []):
            if p.get("name") == "TIMEOUT":
                timeout = float(p.get("value"))
        found[tuple(command)] = timeout
    return found


def processes():
    """(pid, ppid, argv, age in seconds) of every process."""
    ticks = os.sysconf("SC_CLK_TCK")
    with open("/proc/uptime") as f:
        uptime = float(f.read().split()[0])
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/cmdline", "rb") as f:
                argv = tuple(a.decode(errors="replace") for a in f.read().split(b"\0")[:-1])
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        yield int(name), int(fields[1]), argv, uptime - int(fields[19]) / ticks


def stacks(pid):
    try:
        return subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "set pagination off",
                               "-ex", "thread apply all bt 40"], capture_output=True, text=True,
                              timeout=90).stdout
    except (OSError, subprocess.SubprocessError) as e:
        return f"gdb could not be run: {e}\n"


def report(test_pid, pid, argv, age, left):
    text = (f"\n==== hang report: {' '.join(argv)[:300]} (pid {pid}) has run {age:.0f} s, "
            f"{left:.0f} s before its time-out; every thread's stack ====\n")
    text += stacks(pid) + "==== end of the hang report ====\n"
    try:
        with open(f"/proc/{test_pid}/fd/2", "a") as err:
            err.write(text)
    except OSError:
        sys.stdout.write(text)


def main(builds):
    builds = [os.path.abspath(b) for b in builds]
    known, loaded_at = {}, {}
    reported = set()
    while True:
        now = time.monotonic()
        for b in builds:
            if os.path.isdir(b) and now - loaded_at.get(b, -1e9) > 60:
                known.update(read_tests(b))
                loaded_at[b] = now
        procs = list(processes())
        children = {}
        for pid, ppid, argv, age in procs:
            children.setdefault(ppid, []).append((pid, argv, age))
        for pid, _, argv, age in procs:
            timeout = known.get(argv)
            if timeout is None or pid in reported:
                continue
            margin = min(20.0, timeout / 5)
            if age < timeout - margin:
                continue
            reported.add(pid)
            left = timeout - age
            report(pid, pid, argv, age, left)
            todo = list(children.get(pid, []))
            while todo:
                cpid, cargv, cage = todo.pop()
                todo.extend(children.get(cpid, []))
                exe = cargv[0] if cargv else ""
                if any(exe.startswith(b + "/") for b in builds):
                    report(pid, cpid, cargv, cage, left)
        time.sleep(2)


if __name__ == "__main__":
    main(sys.argv[1:])
