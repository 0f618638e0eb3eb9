"""The UI process's own memory broken down from /proc/PID/smaps: whose pages the process's PSS is made of.

Groups: the executable's own pages, libcrypto, the other libraries and files, the heap (the [heap]
mapping and the allocator's per-thread arenas), the stacks of the run time's worker threads and of the
other threads, and the remaining anonymous memory. A thread's stack is the mapping that holds its stack
pointer, read from /proc/PID/task/TID/syscall (root may read it for any process).
"""

import os

GROUPS = ("executable", "libcrypto", "other files", "heap", "worker stacks", "other stacks", "other anonymous")
WORKER_PREFIX = "rt-worker-"
# The allocator's arenas for threads other than the main one live in 64 MiB regions of their own.
ARENA_BYTES = 64 * 1024 * 1024


def _mappings(pid):
    """[(start, end, path, pss KiB)] of every mapping in /proc/PID/smaps."""
    found = []
    with open(f"/proc/{pid}/smaps") as f:
        current = None
        for line in f:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):
                fields = line.split(None, 5)
                start, end = (int(x, 16) for x in fields[0].split("-"))
                current = [start, end, fields[5].strip() if len(fields) > 5 else "", 0]
                found.append(current)
            elif head == "Pss:" and current is not None:
                current[3] = int(line.split()[1])
    return [tuple(m) for m in found]


def _thread_stacks(pid):
    """{stack pointer: thread name} of every thread whose stack pointer can be read."""
    stacks = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/syscall") as f:
                fields = f.read().split()
        except OSError:
            continue
        # "NR a1 .. a6 SP PC" while in a system call, "-1 SP PC" or "running" otherwise.
        if len(fields) >= 3 and fields[0] != "running":
            stacks[int(fields[-2], 16)] = name
    return stacks


def breakdown(pid):
    """({group: PSS KiB}, thread count, worker thread count) of the UI process; None when it is gone."""
    try:
        executable = os.path.realpath(f"/proc/{pid}/exe")
        mappings = _mappings(pid)
        stacks = _thread_stacks(pid)
        names = []
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                names.append(f.read().strip())
    except OSError:
        return None
    groups = dict.fromkeys(GROUPS, 0)
    for start, end, path, pss in mappings:
        owner = next((name for sp, name in stacks.items() if start <= sp < end), None)
        if path == executable:
            group = "executable"
        elif "libcrypto" in path:
            group = "libcrypto"
        elif path.startswith("/"):
            group = "other files"
        elif path == "[heap]":
            group = "heap"
        elif owner is not None:
            group = "worker stacks" if owner.startswith(WORKER_PREFIX) else "other stacks"
        elif path == "" and start % ARENA_BYTES == 0 and end - start <= ARENA_BYTES:
            group = "heap"
        else:
            group = "other anonymous"
        groups[group] += pss
    return groups, len(names), sum(1 for n in names if n.startswith(WORKER_PREFIX))
