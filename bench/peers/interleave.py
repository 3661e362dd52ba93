#!/usr/bin/python3
"""Times whole processes run in turn, in a shuffled order each round, so that a machine whose
speed drifts (a shared virtual machine) slows each command alike: what hyperfine, which runs one
command's runs back to back, cannot separate from a real difference between two builds.

Usage: bench/peers/interleave.py RUNS 'COMMAND A' 'COMMAND B' ...
(each command as one argument, split as a shell would; its standard output is discarded)."""
import os
import random
import shlex
import statistics
import sys
import time


def main():
    if len(sys.argv) < 3 or not sys.argv[1].isdigit():
        sys.exit(__doc__.split("\n\n")[1])
    runs, commands = int(sys.argv[1]), [shlex.split(c) for c in sys.argv[2:]]
    quiet = os.open(os.devnull, os.O_WRONLY)
    times = [[] for _ in commands]

    def run(argv):
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, quiet, 1)])
        _, status = os.waitpid(pid, 0)
        if status != 0:
            sys.exit(f"interleave.py: '{shlex.join(argv)}' failed (status {status})")
        return (time.perf_counter() - start) * 1000

    for argv in commands:  # warm-up: caches, the page cache, the loader's
        for _ in range(3):
            run(argv)
    for _ in range(runs):
        order = list(range(len(commands)))
        random.shuffle(order)
        for k in order:
            times[k].append(run(commands[k]))
    for argv, t in zip(commands, times):
        t.sort()
        print(f"mean {statistics.mean(t):7.2f} ms  median {statistics.median(t):7.2f}  min {t[0]:7.2f}  "
              f"p90 {t[int(len(t) * 0.9)]:7.2f}  max {t[-1]:7.2f}  {shlex.join(argv)}")


if __name__ == "__main__":
    main()
