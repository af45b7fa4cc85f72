"""The benchmark suite: makes the inputs in a scratch folder, times dirweed
beside cat, cp, wc, awk and sort on them, and prints on stdout a Markdown table
of every run, the goals (each a ratio of two figures of this run, met or
missed) and how the cost grows with the names listed and with the size of a
DIR file. Progress goes to stderr. It never fails on speed; run it through
bench/run.

Every run is a whole process, timed by the wall clock from its start to its
end. Its peak memory comes from GNU time (/usr/bin/time -f %M): the largest
resident set of the process and of the children it waited for. (The figure
the kernel gives this script directly would count the Python process that
forked the run.) Outputs are reset between runs without timing the reset,
and `sync` runs before each timed run so that one run's dirty pages are not
written back during the next.

Every dirweed run gets XDG_STATE_HOME pointed at an empty folder of the
scratch area, so that the journal it keeps by default goes there and never
into the user's home. Cases 8 to 10 lay out fresh copies of their DIR files
before every run (a run that removes an entry changes them and leaves .BAK
files), read them once so they are in the page cache, and check what each
dirweed run did.
"""

import argparse
import filecmp
import math
import mmap
import multiprocessing
import os
import platform
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

import dir_gen

MB = 1_000_000
ALL_CASES = "1,2,3,4,5,6,7,8,9,10,11,12,13"
GOAL_NAMES = 100_000      # the list of goal 2
MANY_NAMES = 1_000_000    # the list of goals 3, 4 and 5
LONG_RUN = 60.0  # seconds; a run this long is not repeated
GOAL_REPS = 5    # the least number of runs in the goals' cases, 4 to 6 and 8 to 10
GNU_TIME = "/usr/bin/time"


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- sizes

class Sizes:
    def __init__(self, quick):
        self.quick = quick
        self.small_files = 10 if quick else 100
        self.small_bytes = 5 * MB
        self.big_bytes = 100 * MB if quick else 1000 * MB
        self.scale_entries = 20_000 if quick else 100_000
        self.list_sizes = [10, 1000, 10_000] if quick else [10, 1000, 10_000, 100_000]
        self.weed_names = 1000
        self.weed_rate = 0.01
        self.absent_names = 10
        self.listed_in_scale_dir = 10
        # A board's DIR files: twelve areas of 0.2 to 2.4 MB, 15.7 MB in all.
        self.area_files = 12
        self.area_bytes = 15_700_000
        # Names scaling: one DIR file of 100,000 entries in both modes, lists
        # of 10 to 1,000,000 names (to 100,000 with --quick).
        self.names_entries = 100_000
        self.names_sizes = [10 ** k for k in range(1, 6 if quick else 7)]
        self.build_names = self.names_sizes[-1]
        # Size scaling: one DIR file of each size, nothing to remove.
        self.byte_sizes = [1 * MB, 10 * MB, 100 * MB] + ([] if quick else [1000 * MB])
        # The dead-entry search: one area of 100,000 entries and a download
        # folder of as many files in both modes; a few entries have no file
        # and as many files have no entry.
        self.dead_entries = 100_000
        self.dead_gone = 10
        # Many small DIR files, one entry out of each: 500 of 49 KB, in one
        # folder and in 50 folders of 10 (the same in both modes).
        self.many_files = 500
        self.many_bytes = 49_000
        self.many_folders = 50


# ---------------------------------------------------------------- inputs

def _make_small(job):
    path, size, seed, weed = job
    return dir_gen.write_throughput_file(path, size, seed, weed, 0.01)


def _make_part(job):
    path, size, seed, weed, prefixes, header = job
    return dir_gen.write_throughput_file(path, size, seed, weed, 0.01,
                                         prefixes, header)


class Inputs:
    """The generated files, under scratch/in."""

    def __init__(self, scratch, sizes, cases):
        self.dir = os.path.join(scratch, "in")
        os.makedirs(self.dir)
        rng = random.Random(1991)
        self.weed = dir_gen.marked_names(rng, sizes.weed_names, "-")
        absent = dir_gen.marked_names(rng, sizes.absent_names, "_")
        self.weed_list = os.path.join(self.dir, "WEED.LST")
        self.absent_list = os.path.join(self.dir, "ABSENT.LST")
        dir_gen.write_list(self.weed_list, self.weed, rng)
        dir_gen.write_list(self.absent_list, absent, rng)
        self.empty = os.path.join(self.dir, "EMPTY")
        open(self.empty, "wb").close()
        self.big = None
        workers = max(1, min(os.cpu_count() or 1, 16))
        with multiprocessing.Pool(workers) as pool:
            if 1 in cases or 2 in cases:
                self._make_throughput(pool, sizes)
            if 10 in cases and not self.big:
                self._make_big(pool, sizes)
            if cases & {4, 8, 9}:
                self._make_areas(pool, sizes)
            if 7 in cases:
                self._make_sized(pool, sizes)
            if cases & {12, 13}:
                self._make_many(pool, sizes)
            self._make_lookups(sizes, cases)
        if 11 in cases:
            self._make_dead(sizes)
        os.sync()

    def _make_throughput(self, pool, sizes):
        log("generating %d DIR files of %d MB ..." % (sizes.small_files,
                                                      sizes.small_bytes // MB))
        self.small = [os.path.join(self.dir, "DIR%d" % (i + 1))
                      for i in range(sizes.small_files)]
        jobs = [(p, sizes.small_bytes, 100 + i, self.weed)
                for i, p in enumerate(self.small)]
        made = pool.map(_make_small, jobs)
        self.small_bytes = sum(b for b, _ in made)
        self.small_entries = sum(e for _, e in made)
        self._make_big(pool, sizes)

    def _make_big(self, pool, sizes):
        """The big throughput file, which case 10 takes an entry out of."""
        log("generating one DIR file of %d MB ..." % (sizes.big_bytes // MB))
        path = os.path.join(self.dir, "DIRBIG")
        self.big_bytes, self.big_entries = self._make_joined(
            pool, path, sizes.big_bytes, 500)
        self.big = [path]

    def _make_joined(self, pool, path, total, seed):
        """One DIR file of about `total` bytes, sorted by name, made in
        parallel as one part per first letter and joined. The same `total`
        and `seed` give the same file. Returns (bytes, entries)."""
        letters = len(dir_gen.LETTERS)
        parts = ["%s.PART%02d" % (path, i) for i in range(letters)]
        jobs = [(p, total // letters, seed + i, self.weed,
                 dir_gen.PREFIXES[i * letters:(i + 1) * letters], i == 0)
                for i, p in enumerate(parts)]
        made = pool.map(_make_part, jobs)
        with open(path, "wb") as out:
            for part in parts:
                with open(part, "rb") as piece:
                    shutil.copyfileobj(piece, out, 1 << 20)
                os.remove(part)
        return sum(b for b, _ in made), sum(e for _, e in made)

    def _make_areas(self, pool, sizes):
        log("generating %d DIR files of %.1f MB in all ..." % (
            sizes.area_files, sizes.area_bytes / MB))
        files = sizes.area_files
        weights = files * (files + 1) // 2
        self.areas = [os.path.join(self.dir, "AREA%02d" % (i + 1))
                      for i in range(files)]
        targets = [sizes.area_bytes * (i + 1) // weights for i in range(files)]
        jobs = [(p, t, 300 + i, self.weed)
                for i, (p, t) in enumerate(zip(self.areas, targets))]
        made = pool.map(_make_small, jobs)
        # The generator's size is an estimate, a per cent or so short for
        # small files: once more with each target corrected by what it gave.
        jobs = [(p, t * t // b, seed, weed)
                for (p, t, seed, weed), (b, _) in zip(jobs, made)]
        made = pool.map(_make_small, jobs)
        self.area_bytes = sum(b for b, _ in made)
        self.area_entries = sum(e for _, e in made)

    def _make_many(self, pool, sizes):
        """The many small DIR files of cases 12 and 13: in one folder, and
        the same files (second names of them) in folders of their own."""
        log("generating %d DIR files of %d KB ..." % (sizes.many_files,
                                                     sizes.many_bytes // 1000))
        one = os.path.join(self.dir, "MANY1")
        os.makedirs(one)
        self.many = [os.path.join(one, "D%03d" % (i + 1))
                     for i in range(sizes.many_files)]
        jobs = [(p, sizes.many_bytes, 700 + i, self.weed)
                for i, p in enumerate(self.many)]
        made = pool.map(_make_small, jobs)
        self.many_total = sum(b for b, _ in made)
        each = sizes.many_files // sizes.many_folders
        self.many_spread = []
        for i, path in enumerate(self.many):
            folder = os.path.join(self.dir, "MANY%d" % sizes.many_folders,
                                  "F%02d" % (i // each + 1))
            os.makedirs(folder, exist_ok=True)
            self.many_spread.append(os.path.join(folder, os.path.basename(path)))
            os.link(path, self.many_spread[-1])

    def _make_sized(self, pool, sizes):
        """The size-scaling files. The 1000 MB one is the big throughput
        file (the same seed), so it is made only once."""
        self.sized = []
        for index, total in enumerate(sizes.byte_sizes):
            if total == 1000 * MB:
                seed = 500
                if self.big and sizes.big_bytes == total:
                    self.sized.append((total, self.big[0], self.big_bytes,
                                       self.big_entries))
                    continue
            else:
                seed = 600 + 100 * index
            log("generating one DIR file of %d MB ..." % (total // MB))
            path = os.path.join(self.dir, "DIR%dMB" % (total // MB))
            made, entries = self._make_joined(pool, path, total, seed)
            self.sized.append((total, path, made, entries))

    def _make_lookups(self, sizes, cases):
        """The lookup files of case 3 and of cases 5 and 6, made once when
        both want the same number of entries (with every list either wants)."""
        wanted = {}
        if 3 in cases:
            wanted.setdefault(sizes.scale_entries, set()).update(sizes.list_sizes)
        if 5 in cases or 6 in cases:
            wanted.setdefault(sizes.names_entries, set()).update(sizes.names_sizes)
        self.lookups = {}
        for entries, lists in sorted(wanted.items()):
            log("generating the lookup files (%s entries, lists of up to %s "
                "names) ..." % (format(entries, ","), format(max(lists), ",")))
            folder = os.path.join(self.dir, "lookup%d" % entries)
            os.makedirs(folder)
            made = dir_gen.write_scaling_files(
                folder, entries, sorted(lists), sizes.listed_in_scale_dir, 2024)
            self.lookups[entries] = (folder, made)

    def _make_dead(self, sizes):
        """The dead-entry search's area: DEADDIR and its folder FILES."""
        log("generating a DIR file of %s entries and a folder of as many "
            "files ..." % count(sizes.dead_entries))
        folder = os.path.join(self.dir, "dead")
        os.makedirs(folder)
        self.dead_dir = os.path.join(folder, "DEADDIR")
        self.dead_files = os.path.join(folder, "FILES")
        self.dead_bytes, self.dead_gone, self.dead_file_count = \
            dir_gen.write_dead_entry_area(self.dead_dir, self.dead_files,
                                          sizes.dead_entries, sizes.dead_gone,
                                          sizes.dead_gone, 4711)

    def lookup_file(self, entries, order):
        return os.path.join(self.lookups[entries][0], order)

    def lookup_list(self, entries, size):
        return os.path.join(self.lookups[entries][0], "L%d.LST" % size)

    def lookup_bytes(self, entries):
        return self.lookups[entries][1]["SORTED"]


# ---------------------------------------------------------------- entries

# A line that starts an entry (a leading run of 3 to 13 bytes 0x21..0x7E) or
# a Ctrl-Z line, either of which ends a removed entry; matched from the
# line end before it.
NEXT_KEPT_LINE = re.compile(rb"\n(?:[!-~]{3,13}(?![!-~])|\x1a)")
# The first line of a generated entry with a plain name: letters, digits
# and a dot, none of the '-' or '_' of the listed families.
PLAIN_ENTRY = re.compile(rb"\n([0-9A-Z][0-9A-Z.]{2,12}) +[0-9]+  [0-9]{2}-[0-9]{2}-[0-9]{2}  ")


class Cut:
    """One entry to remove from one DIR file: its name and the byte range
    [start, end) that goes with it, its description lines included."""

    def __init__(self, path, name, start, end):
        self.path = path
        self.name = name
        self.start = start
        self.end = end


def entry_starts(data, name):
    """Where the entries named `name` start in `data` (names compared as
    they are: generated DIR files hold upper-case names only)."""
    found = []
    if data[:len(name)] == name and not _name_byte(data, len(name)):
        found.append(0)
    at = data.find(b"\n" + name)
    while at >= 0:
        if not _name_byte(data, at + 1 + len(name)):
            found.append(at + 1)
        at = data.find(b"\n" + name, at + 1)
    return found


def _name_byte(data, at):
    return at < len(data) and 0x21 <= data[at] <= 0x7E


def pick_cuts(paths):
    """For each DIR file, an entry near its middle whose name occurs once
    in all of `paths`, so that a list of these names removes exactly one
    entry from each file."""
    maps = []
    files = []
    try:
        for path in paths:
            files.append(open(path, "rb"))
            maps.append(mmap.mmap(files[-1].fileno(), 0, access=mmap.ACCESS_READ))
        cuts = []
        for path, data in zip(paths, maps):
            match = PLAIN_ENTRY.search(data, len(data) // 2)
            while match:
                name = match.group(1)
                if sum(len(entry_starts(other, name)) for other in maps) == 1:
                    break
                match = PLAIN_ENTRY.search(data, match.end())
            if match is None:
                raise RuntimeError("no entry of a name of its own in the second "
                                   "half of " + path)
            start = match.start() + 1
            kept = NEXT_KEPT_LINE.search(data, start)
            end = kept.start() + 1 if kept else len(data)
            cuts.append(Cut(path, name.decode(), start, end))
        return cuts
    finally:
        for data in maps:
            data.close()
        for handle in files:
            handle.close()


def write_names(path, names):
    """A remove list: one name a line, CR LF."""
    with open(path, "wb") as out:
        for name in names:
            out.write((name + "\r\n").encode())


def same_bytes(path, source, ranges):
    """Whether the file at `path` holds exactly the bytes of `source` in
    `ranges` ([start, end) pairs), one after the other."""
    chunk = 1 << 20
    with open(path, "rb") as got, open(source, "rb") as want:
        for start, end in ranges:
            want.seek(start)
            left = end - start
            while left:
                piece = want.read(min(chunk, left))
                if not piece or got.read(len(piece)) != piece:
                    return False
                left -= len(piece)
        return got.read(1) == b""


# ---------------------------------------------------------------- running

class Result:
    def __init__(self, seconds, rss_kb, status, timed_out):
        self.seconds = seconds
        self.rss_kb = rss_kb
        self.status = status
        self.timed_out = timed_out


def run_timed(argv, cwd, timeout, errlog, env=None, stdout_path=None):
    """Runs one process (in a session of its own, so it has no controlling
    terminal and can be stopped with all its children) and times it. Its
    standard output goes to `stdout_path` when given, else nowhere."""
    os.sync()
    fired = threading.Event()
    ended = threading.Event()

    def stop(pid):
        # The run itself gets SIGTERM (dirweed puts its backup back then);
        # GNU time lives on to report its memory. Whatever is left after
        # ten seconds is killed.
        fired.set()
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as kids:
                children = [int(k) for k in kids.read().split()]
        except OSError:
            children = []
        try:
            for child in children:
                os.kill(child, signal.SIGTERM)
            if not children:
                os.killpg(pid, signal.SIGTERM)
            if not ended.wait(10):
                os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    rss_file = errlog + ".rss"
    timed = [GNU_TIME, "-f", "%M", "-o", rss_file] + argv
    with open(errlog, "ab") as err, \
            open(stdout_path or os.devnull, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(timed, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err,
                                start_new_session=True)
        timer = threading.Timer(timeout, stop, (proc.pid,))
        timer.daemon = True
        timer.start()
        status = proc.wait()
        seconds = time.perf_counter() - start
        ended.set()
        timer.cancel()
    rss_kb = 0  # unknown
    with open(rss_file) as report:
        # After a signal GNU time writes a line about it before the figure.
        for line in report:
            if line.strip().isdigit():
                rss_kb = int(line)
    return Result(seconds, rss_kb, status, fired.is_set())


def clear_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def warm(paths):
    """Reads the files through once (`cat FILE > /dev/null`), so that a run
    finds them in the page cache."""
    buffer = bytearray(1 << 20)
    for path in paths:
        with open(path, "rb", buffering=0) as data:
            while data.readinto(buffer):
                pass


class Tool:
    """One way of doing a case's work. `setup` lays out the inputs (untimed)
    and returns (argv, cwd, env, output folder). A tool with `stdout` set
    has its runs' standard output written there, for the case to check."""

    def __init__(self, label, setup, reference=False, stdout=None):
        self.label = label
        self.setup = setup
        self.reference = reference  # its output is what the others must equal
        self.stdout = stdout


def dirweed_env(state):
    """dirweed's environment: the journal it keeps by default goes under
    `state`, emptied before every run so that each run starts alike."""
    clear_dir(state)
    return dict(os.environ, XDG_STATE_HOME=state)


def laid_out(inputs):
    """Where each input goes in a run's folder: its path below the folder
    all of them lie in (its name alone where they share one folder)."""
    root = os.path.commonpath([os.path.dirname(p) for p in inputs])
    return [os.path.relpath(p, root) for p in inputs]


def write_dir_list(work, inputs, remove_list):
    shutil.copyfile(remove_list, os.path.join(work, "REMOVE.LST"))
    with open(os.path.join(work, "DIRS.LST"), "w") as dirs:
        for name in laid_out(inputs):
            dirs.write(name + "\r\n")


def dirweed_tool(label, binary, work, state):
    def setup(inputs, remove_list):
        clear_dir(work)
        for path in inputs:
            # A hard link: dirweed renames it to .BAK or leaves it in place,
            # and only reads it, so the pristine input stays as it was and
            # the reset costs nothing.
            os.link(path, os.path.join(work, os.path.basename(path)))
        write_dir_list(work, inputs, remove_list)
        return [binary, "REMOVE.LST", "DIRS.LST"], work, dirweed_env(state), work
    return Tool(label, setup)


def restored_dirweed_tool(label, binary, work, state, stdout):
    """dirweed on fresh copies of the pristine DIR files, made before every
    run (no .BAK, no leftovers, no journal) and read once to be in the page
    cache. Copies, not links: nothing a run does to its files can reach the
    pristine ones. `laid_out` maps each copy to its pristine file and to its
    identity (inode, mtime, size) as the run found it, to tell afterwards
    whether the run replaced or rewrote it."""
    def setup(inputs, remove_list):
        clear_dir(work)
        copies = [os.path.join(work, name) for name in laid_out(inputs)]
        for path, copy in zip(inputs, copies):
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            shutil.copyfile(path, copy)
        write_dir_list(work, inputs, remove_list)
        env = dirweed_env(state)
        warm(copies)
        tool.laid_out = {copy: (path, file_identity(copy))
                         for path, copy in zip(inputs, copies)}
        return [binary, "REMOVE.LST", "DIRS.LST"], work, env, work
    tool = Tool(label, setup, stdout=stdout)
    tool.laid_out = {}
    return tool


def file_identity(path):
    info = os.stat(path)
    return info.st_ino, info.st_mtime_ns, info.st_size


def backup_name(path):
    """dirweed's backup of a DIR file: the extension replaced by .BAK."""
    return os.path.splitext(path)[0] + ".BAK"


ANSI_CODE = re.compile(rb"\x1b\[[0-9;]*m")


def removed_names(stdout_path):
    """The names of dirweed's "Removing NAME" lines, in order."""
    with open(stdout_path, "rb") as out:
        text = ANSI_CODE.sub(b"", out.read())
    return [line[len(b"Removing "):].rstrip(b"\r").decode(errors="replace")
            for line in text.split(b"\n") if line.startswith(b"Removing ")]


class RestoredCheck:
    """What every dirweed run on restored inputs must have done. With
    `cuts`, removed one entry from each DIR file: said "Removing NAME" for
    exactly those names, in order, and (checked on the first run) left each
    DIR file as its pristine copy without that entry and a .BAK equal to
    the pristine copy. Without, removed nothing: said no "Removing" line
    and left each DIR file's bytes as they were; whether it also left the
    file itself in place, without a .BAK, is told in a note, not judged.
    It notes too what the run left under its XDG_STATE_HOME (the journal)."""

    def __init__(self, case_label, work, state, cuts=None):
        self.case_label = case_label
        self.work = work
        self.state = state
        self.cuts = cuts or []
        self.names = laid_out([cut.path for cut in self.cuts]) if cuts else []
        self.seen = {}  # tool label -> {what its runs did: how many runs}

    def __call__(self, bench, tool, rep):
        if tool.stdout is None:
            return
        where = "%s, %s, run %d" % (self.case_label, tool.label, rep + 1)
        said = removed_names(tool.stdout)
        want = [cut.name for cut in self.cuts]
        if said != want:
            bench.warn("%s: dirweed said %s, where it should have said %s "
                       "(the entry was not removed as it should be)" % (
                           where, self._said(said), self._said(want)))
        if self.cuts:
            if rep == 0:
                self._check_cut(bench, tool, where)
        else:
            self._check_untouched(bench, tool, where)
        if rep == 0:
            self._note_state(bench, tool)

    @staticmethod
    def _said(names):
        if not names:
            return "no \"Removing\" line"
        shown = ", ".join("\"Removing %s\"" % n for n in names[:3])
        more = len(names) - 3
        return shown + (" and %d more" % more if more > 0 else "")

    def _check_cut(self, bench, tool, where):
        expected = set()
        for cut, name in zip(self.cuts, self.names):
            copy = os.path.join(self.work, name)
            backup = backup_name(copy)
            expected.update((name, os.path.relpath(backup, self.work)))
            size = os.path.getsize(cut.path)
            if not same_bytes(copy, cut.path, [(0, cut.start), (cut.end, size)]):
                bench.warn("%s: %s is not its input without the entry of %s"
                           % (where, os.path.basename(copy), cut.name))
            if not os.path.exists(backup):
                bench.warn("%s: no backup %s" % (where, os.path.basename(backup)))
            elif not same_bytes(backup, cut.path, [(0, size)]):
                bench.warn("%s: the backup %s differs from the input" % (
                    where, os.path.basename(backup)))
        found = set()
        for folder, _, names in os.walk(self.work):
            found.update(os.path.relpath(os.path.join(folder, n), self.work) for n in names)
        left = sorted(found - expected - {"REMOVE.LST", "DIRS.LST"})
        if left:
            bench.note("%s: left in the DIR files' folder besides the DIR "
                       "files and their backups: %s" % (where, ", ".join(left)))

    def _check_untouched(self, bench, tool, where):
        rewritten = backups = 0
        for copy, (pristine, before) in tool.laid_out.items():
            if not filecmp.cmp(copy, pristine, shallow=False):
                bench.warn("%s: %s differs from its input" % (
                    where, os.path.basename(copy)))
            if file_identity(copy) != before:
                rewritten += 1
            if os.path.exists(backup_name(copy)):
                backups += 1
        files = len(tool.laid_out)
        if rewritten or backups:
            did = ("rewrote %d of the %d DIR files and made %d .BAK files" %
                   (rewritten, files, backups))
        else:
            did = "left the %d DIR files as they were, no .BAK made" % files
        counts = self.seen.setdefault(tool.label, {})
        counts[did] = counts.get(did, 0) + 1

    def _note_state(self, bench, tool):
        made = []
        for folder, _, names in os.walk(self.state):
            for name in names:
                path = os.path.join(folder, name)
                made.append("$XDG_STATE_HOME/%s (%s bytes)" % (
                    os.path.relpath(path, self.state),
                    count(os.path.getsize(path))))
        bench.note("%s, %s: after its first run, under $XDG_STATE_HOME: %s" % (
            self.case_label, tool.label,
            ", ".join(sorted(made)) if made else "nothing (no journal kept)"))

    def report(self, bench):
        """After the case: one note per binary on what its runs did to
        DIR files with nothing to remove."""
        for label, counts in self.seen.items():
            runs = sum(counts.values())
            for did, times in counts.items():
                bench.note("%s, %s: %d of %d runs %s" % (
                    self.case_label, label, times, runs, did))


def warmed(tool):
    """The tool with its inputs read once after its own setup, so that it
    finds them in the page cache as the restored dirweed runs do."""
    inner = tool.setup

    def setup(inputs, remove_list):
        made = inner(inputs, remove_list)
        warm(inputs)
        return made
    tool.setup = setup
    return tool


def cat_tool(out, sync):
    script = 'out=$1; shift; for f do cat "$f" > "$out/${f##*/}"%s; done' % (
        ' && sync "$out/${f##*/}"' if sync else "")

    def setup(inputs, remove_list):
        clear_dir(out)
        return ["sh", "-c", script, "sh", out] + inputs, out, None, out
    return Tool("cat + sync" if sync else "cat", setup)


def block_copy_tool(out):
    """A plain copy in dirweed's own block size (127 x 128 bytes), each copy
    flushed to disk: what dirweed's I/O alone costs, without its filtering."""
    script = ('out=$1; shift; for f do dd if="$f" of="$out/${f##*/}" bs=16256 '
              'status=none && sync "$out/${f##*/}"; done')

    def setup(inputs, remove_list):
        clear_dir(out)
        return ["sh", "-c", script, "sh", out] + inputs, out, None, out
    return Tool("dd 16256-byte blocks + sync", setup)


def wc_tool(out):
    """`wc -l` of all the DIR files in one command: reading them through
    once, counting line ends, writing nothing."""
    env = dict(os.environ, LC_ALL="C")

    def setup(inputs, remove_list):
        clear_dir(out)
        return ["wc", "-l"] + inputs, out, env, out
    return Tool("wc -l", setup)


def missing_dirweed_tool(label, binary, work, state, folder, stdout):
    """dirweed saying the entries of a DIR file whose file is not in the
    download folder `folder`, with an empty remove list. It only reads the
    DIR file, so a hard link to the input is enough."""
    def setup(inputs, remove_list):
        clear_dir(work)
        for path in inputs:
            os.link(path, os.path.join(work, os.path.basename(path)))
        write_dir_list(work, inputs, remove_list)
        argv = [binary, "--missing", "--files", folder, "REMOVE.LST", "DIRS.LST"]
        return argv, work, dirweed_env(state), work
    return Tool(label, setup, stdout=stdout)


def folder_count_tool(folder, out):
    """`ls -f FOLDER | wc -l`: the folder listed once, unsorted, and its
    names counted; what listing the files costs without looking anything up."""
    env = dict(os.environ, LC_ALL="C")

    def setup(inputs, remove_list):
        clear_dir(out)
        return ["sh", "-c", 'ls -f "$1" | wc -l', "sh", folder], out, env, out
    return Tool("ls -f \\| wc -l", setup)


class MissingCheck:
    """What every dirweed run of the dead-entry search must have said: a
    "Missing NAME" line for each gone entry, in the DIR file's order, and
    no other; and the DIR file must be left as it was."""

    def __init__(self, case_label, work, source, gone):
        self.case_label = case_label
        self.work = work
        self.source = source
        self.gone = gone

    def __call__(self, bench, tool, rep):
        if tool.stdout is None:
            return
        where = "%s, %s, run %d" % (self.case_label, tool.label, rep + 1)
        with open(tool.stdout, "rb") as out:
            text = ANSI_CODE.sub(b"", out.read())
        said = [line[len(b"Missing "):].rstrip(b"\r").decode(errors="replace")
                for line in text.split(b"\n") if line.startswith(b"Missing ")]
        if said != self.gone:
            bench.warn("%s: dirweed said %d \"Missing\" lines (first: %s), where "
                       "it should have said %d (first: %s)" % (
                           where, len(said), ", ".join(said[:3]) or "none",
                           len(self.gone), ", ".join(self.gone[:3])))
        copy = os.path.join(self.work, os.path.basename(self.source))
        if not filecmp.cmp(copy, self.source, shallow=False):
            bench.warn("%s: %s differs from its input" % (
                where, os.path.basename(copy)))
        if os.path.exists(backup_name(copy)):
            bench.warn("%s: a backup %s was made" % (
                where, os.path.basename(backup_name(copy))))


def cp_tool(out):
    def setup(inputs, remove_list):
        clear_dir(out)
        return ["cp"] + inputs + [out], out, None, out
    return Tool("cp", setup)


def sort_tool(out):
    """What building the remove set amounts to: the list sorted, each name
    once."""
    env = dict(os.environ, LC_ALL="C")

    def setup(inputs, remove_list):
        clear_dir(out)
        argv = ["sort", "-u", "-o", os.path.join(out, "SORTED.LST"), remove_list]
        return argv, out, env, out
    return Tool("sort -u", setup)


def awk_tool(awk, program, out):
    env = dict(os.environ, LC_ALL="C")

    def setup(inputs, remove_list):
        clear_dir(out)
        argv = [awk, "-v", "list=" + remove_list, "-v", "outdir=" + out,
                "-f", program] + inputs
        return argv, out, env, out
    return Tool("awk", setup, reference=True)


class Case:
    """`check`, when given, is called after every run that ended, as
    check(bench, tool, rep), in place of the first run's output check;
    the folders in `cleanup` are emptied once the case is done."""

    def __init__(self, label, inputs, remove_list, tools, reps, unit, amount,
                 expect_unchanged=False, key=None, check=None, cleanup=()):
        self.label = label
        self.key = key            # how the goals and scaling tables find it
        self.inputs = inputs
        self.remove_list = remove_list
        self.tools = tools
        self.reps = reps
        self.unit = unit          # "MB/s", "ns/entry" or "ns/name"
        self.amount = amount      # bytes, DIR entries or listed names
        self.expect_unchanged = expect_unchanged
        self.check = check
        self.cleanup = cleanup


class Summary:
    """A tool's runs in one case: the median time of the runs that ended
    (None when the first was cut off) and the largest peak RSS."""

    def __init__(self, results):
        done = [r.seconds for r in results if not r.timed_out]
        self.runs = len(results)
        self.timed_out = bool(results) and results[0].timed_out
        self.seconds = None if self.timed_out or not done else statistics.median(done)
        self.rss_kb = max((r.rss_kb for r in results), default=0)


class Bench:
    def __init__(self, scratch, timeout):
        self.scratch = scratch
        self.timeout = timeout
        self.rows = []
        self.summaries = {}  # (case key, tool label) -> Summary
        self.warnings = []
        self.notes = []
        self.errlog = os.path.join(scratch, "stderr.log")

    def warn(self, text):
        self.warnings.append(text)
        log("WARNING: " + text)

    def note(self, text):
        """What a run did that is worth knowing but is no fault."""
        self.notes.append(text)
        log("note: " + text)

    def run_case(self, case):
        runs = {t.label: [] for t in case.tools}
        given_up = set()
        kept = {}
        for rep in range(case.reps):
            for tool in case.tools:
                if tool.label in given_up:
                    continue
                argv, cwd, env, outdir = tool.setup(case.inputs, case.remove_list)
                mark = os.path.getsize(self.errlog) if os.path.exists(self.errlog) else 0
                result = run_timed(argv, cwd, self.timeout, self.errlog, env,
                                   tool.stdout)
                runs[tool.label].append(result)
                note = "timeout" if result.timed_out else "%.3f s" % result.seconds
                log("  %s | %s | run %d: %s, %.1f MiB" % (
                    case.label, tool.label, rep + 1, note, result.rss_kb / 1024))
                if result.timed_out or result.seconds > LONG_RUN:
                    given_up.add(tool.label)
                if result.status != 0 and not result.timed_out:
                    self.warn("%s, %s: exit status %d (stderr: %s)" % (
                        case.label, tool.label, result.status,
                        self._tail(mark)))
                if result.timed_out:
                    continue
                if case.check is not None:
                    case.check(self, tool, rep)
                elif rep == 0:
                    self._check_or_keep(case, tool, outdir, kept)
        self._compare_kept(case, kept)
        for folder in case.cleanup:
            clear_dir(folder)
        for tool in case.tools:
            self.rows.append(self._row(case, tool.label, runs[tool.label]))
            if case.key is not None and runs[tool.label]:
                self.summaries[(case.key, tool.label)] = Summary(runs[tool.label])

    def summary(self, key, label):
        return self.summaries.get((key, label))

    def _tail(self, mark):
        with open(self.errlog, "rb") as err:
            err.seek(mark)
            text = err.read().decode(errors="replace").strip()
        return (text[-300:] or "nothing").replace("\n", " / ")

    def _outputs(self, case, outdir):
        return [os.path.join(outdir, os.path.basename(p)) for p in case.inputs]

    def _check_or_keep(self, case, tool, outdir, kept):
        """The first run's output: a copy must equal its input; for a
        removal the outputs of dirweed and awk must be equal, so they are
        kept (moved aside, not copied) until both are there."""
        if not tool.label.startswith("dirweed") and not tool.reference:
            return
        outputs = self._outputs(case, outdir)
        if case.expect_unchanged:
            for out, src in zip(outputs, case.inputs):
                if not (os.path.exists(out) and filecmp.cmp(out, src, shallow=False)):
                    self.warn("%s, %s: %s differs from its input" % (
                        case.label, tool.label, os.path.basename(out)))
                    break
            return
        keep = os.path.join(self.scratch, "keep", str(len(kept)))
        clear_dir(keep)
        for out in outputs:
            if os.path.exists(out):
                os.rename(out, os.path.join(keep, os.path.basename(out)))
        kept[tool.label] = (keep, tool.reference)

    def _compare_kept(self, case, kept):
        refs = [k for k, (_, ref) in kept.items() if ref]
        if refs:
            ref_dir = kept[refs[0]][0]
            for label, (keep, ref) in kept.items():
                if ref:
                    continue
                for src in case.inputs:
                    name = os.path.basename(src)
                    a, b = os.path.join(keep, name), os.path.join(ref_dir, name)
                    if not (os.path.exists(a) and os.path.exists(b) and
                            filecmp.cmp(a, b, shallow=False)):
                        self.warn("%s: the output of %s differs from awk's (%s)"
                                  % (case.label, label, name))
                        break
        shutil.rmtree(os.path.join(self.scratch, "keep"), ignore_errors=True)

    def _row(self, case, label, results):
        if not results:
            return [case.label, label, "-", "-", "-"]
        peak = max(r.rss_kb for r in results)
        rss = "%.1f MiB" % (peak / 1024) if peak else "-"
        if results[0].timed_out:
            return [case.label, label, "timeout (> %d s)" % self.timeout, "-", rss]
        done = [r.seconds for r in results if not r.timed_out]
        seconds = statistics.median(done)
        shown = "%.3f s" % seconds
        if len(done) < case.reps:
            shown += " (%d run)" % len(done) if len(done) == 1 else " (%d runs)" % len(done)
        if case.unit == "MB/s":
            rate = "%.0f MB/s" % (case.amount / seconds / MB)
        else:
            rate = "%.0f %s" % (seconds / case.amount * 1e9, case.unit)
        return [case.label, label, shown, rate, rss]


# ---------------------------------------------------------------- report

def machine_line():
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    return "%s, %d CPUs, %.0f GiB RAM, Linux %s" % (
        cpu, os.cpu_count() or 0, mem, platform.release())


def tool_version(argv):
    try:
        done = subprocess.run(argv, capture_output=True, text=True, timeout=10)
        text = (done.stdout or done.stderr).strip().splitlines()
        return text[0] if text else "?"
    except (OSError, subprocess.SubprocessError):
        return "?"


def goal_reps(reps):
    return max(reps, GOAL_REPS)


def count(number):
    return format(number, ",")


def show_seconds(seconds):
    return "%.3f s" % seconds


def show_rss(kb):
    return "%.1f MiB" % (kb / 1024) if kb else "-"


def print_report(args, sizes, inputs, bench, binaries, cases):
    mode = "--quick" if sizes.quick else "full"
    print("### dirweed benchmark (%s mode)" % mode)
    print()
    print("- machine: %s" % machine_line())
    print("- warm page cache: inputs made just before and never dropped from "
          "memory; `sync` before every timed run")
    print("- time: wall clock of the whole process, median of %d run%s (%d "
          "in the goals' cases 4 to 6 and 8 to 10; 1 run for the big file of "
          "cases 1 and 2 and for any run "
          "over %.0f s); MB = 10^6 bytes; ns/entry = time / DIR entries; "
          "ns/name = time / listed names; timeout %d s per run"
          % (args.reps, "" if args.reps == 1 else "s", goal_reps(args.reps),
             LONG_RUN, args.timeout))
    print("- peak RSS: maximum resident set size from `/usr/bin/time -f %M` "
          "(largest of the process and its children), the largest of the runs")
    for label, path in binaries:
        print("- %s: `%s`" % (label, path))
    print("- journal: every dirweed run has XDG_STATE_HOME set to an empty "
          "folder of the scratch area (emptied before each run), so it keeps "
          "its journal where it does by default, there")
    print("- awk: %s, `LC_ALL=C`, bench/weed.awk" % tool_version([args.awk, "-W", "version"]))
    if 6 in cases:
        print("- sort: %s, `LC_ALL=C sort -u -o OUT LIST`, with its own "
              "default of threads (GNU sort: up to 8)" % tool_version(["sort", "--version"]))
    if 1 in cases or 2 in cases:
        print("- throughput files: %d x %d MB (%s entries) and 1 x %d MB (%s "
              "entries), sorted by name except for the 1 %% of entries (at "
              "random places) named from a list of %s names; entries of 1 to 4 "
              "lines, CR LF" % (
                  sizes.small_files, sizes.small_bytes // MB,
                  count(inputs.small_entries), sizes.big_bytes // MB,
                  count(inputs.big_entries), count(sizes.weed_names)))
    if cases & {1, 4, 7}:
        print("- nothing to remove: a list of %d names that occur nowhere" %
              sizes.absent_names)
    if 2 in cases:
        print("- 1 %% removed: the list of %s names" % count(sizes.weed_names))
    if 3 in cases:
        print("- lookup files: %s entries (%.1f MB), by name or shuffled; each "
              "list holds %d names of the file (so %d entries go) and names "
              "that are not in it, in random order" % (
                  count(sizes.scale_entries),
                  inputs.lookup_bytes(sizes.scale_entries) / MB,
                  sizes.listed_in_scale_dir, sizes.listed_in_scale_dir))
    if 4 in cases:
        print("- board's DIR files: %d files of 0.2 to 2.4 MB, %.1f MB and %s "
              "entries in all, made like the throughput files" % (
                  sizes.area_files, inputs.area_bytes / MB,
                  count(inputs.area_entries)))
    if 5 in cases or 6 in cases:
        print("- names scaling: a DIR file of %s entries (%.1f MB), shuffled "
              "(and sorted by name for %s names); lists of %s to %s names, "
              "%d of them in the file and the rest not, in random order, about "
              "half in lower case" % (
                  count(sizes.names_entries),
                  inputs.lookup_bytes(sizes.names_entries) / MB,
                  count(GOAL_NAMES), count(sizes.names_sizes[0]),
                  count(sizes.names_sizes[-1]), sizes.listed_in_scale_dir))
    if 6 in cases:
        print("- building the list: the list of %s names above with a DIR "
              "list naming one empty DIR file, beside `sort -u` of that list"
              % count(sizes.build_names))
    if 7 in cases:
        print("- size scaling: one DIR file of each size, made like the "
              "throughput files")
    if cases & {8, 9, 10}:
        print("- cases 8 to 10: before every run of every tool, fresh copies "
              "of the pristine DIR files are made for dirweed (no .BAK, no "
              "leftovers, no journal) and the files the run reads are read "
              "once (`cat FILE > /dev/null`), untimed; `wc -l` is one command "
              "over the 12 files (`LC_ALL=C`), \"cat + sync\" one `sh -c` "
              "command doing `cat FILE > COPY && sync COPY` for each file in "
              "turn")
    if 8 in cases:
        print("- read-only scan: the board's 12 DIR files and the list of %d "
              "names that occur nowhere" % sizes.absent_names)
    if 9 in cases:
        print("- one entry removed from each of the board's 12 DIR files: a "
              "list of 12 names, each that of one entry near the middle of "
              "one file and found in no other (%s)" % ", ".join(
                  cut.name for cut in inputs.area_cuts))
    if 10 in cases:
        cut = inputs.big_cut[0]
        print("- one entry removed from 1 x %d MB (the big throughput file, "
              "%s entries): a list of the one name %s, an entry of %d bytes "
              "at %.0f %% of the file" % (
                  sizes.big_bytes // MB, count(inputs.big_entries), cut.name,
                  cut.end - cut.start, 100.0 * cut.start / inputs.big_bytes))
    if cases & {12, 13}:
        print("- many small DIR files (cases 12 and 13): %d DIR files of %d "
              "KB (%.1f MB in all), made like the throughput files, each "
              "losing one entry near its middle whose name is found in no "
              "other; in one folder, and the same files in %d folders of %d; "
              "restored before every run as in cases 8 to 10" % (
                  sizes.many_files, sizes.many_bytes // 1000,
                  inputs.many_total / MB, sizes.many_folders,
                  sizes.many_files // sizes.many_folders))
    if 11 in cases:
        print("- dead-entry search: a DIR file of %s entries (%.1f MB, made "
              "like the lookup files, sorted by name) and a download folder of "
              "%s empty files, about half of them named in lower or mixed "
              "case: the files of all entries but %d, and %d files no entry "
              "lists; `dirweed --missing --files FOLDER EMPTY.LST DIRS.LST` "
              "beside `ls -f FOLDER | wc -l` (`LC_ALL=C`)" % (
                  count(sizes.dead_entries), inputs.dead_bytes / MB,
                  count(inputs.dead_file_count), len(inputs.dead_gone),
                  len(inputs.dead_gone)))
    print()
    print("| case | tool | time | MB/s, ns/entry or ns/name | peak RSS |")
    print("|---|---|---:|---:|---:|")
    for row in bench.rows:
        print("| " + " | ".join(row) + " |")
    print_goals(sizes, inputs, bench, binaries, cases)
    print_names_scaling(sizes, inputs, bench, binaries)
    print_size_scaling(sizes, bench, binaries)
    print_dead_entry_search(sizes, inputs, bench, binaries)
    if bench.notes:
        print()
        for text in bench.notes:
            print("- note: " + text)
    if bench.warnings:
        print()
        for text in bench.warnings:
            print("- WARNING: " + text)
    sys.stdout.flush()


# ---------------------------------------------------------------- goals

class Goal:
    """One goal: dirweed's figure over a reference figure of the same run
    (`reference` None: dirweed's own figure of another case), at most
    `limit`. `stand_in` names what a --quick run measured instead, which
    is shown but not judged."""

    def __init__(self, text, limit, key, reference, ref_key=None,
                 memory=False, stand_in=None):
        self.text = text
        self.limit = limit
        self.key = key
        self.reference = reference
        self.ref_key = ref_key if ref_key is not None else key
        self.memory = memory
        self.stand_in = stand_in


def goal_list(sizes, inputs, bench, cases):
    goals = []
    if 4 in cases or 1 not in cases:
        files = "%d DIR files, %.1f MB (case 4)" % (
            sizes.area_files,
            (inputs.area_bytes if 4 in cases else sizes.area_bytes) / MB)
        key = ("areas",)
    else:
        files = "%d x %d MB (case 1)" % (sizes.small_files, sizes.small_bytes // MB)
        key = ("nothing", "small")
    goals.append(Goal("1. nothing to remove, %s: dirweed / cat + sync" % files,
                      1.15, key, "cat + sync"))
    for order, word in (("SORTED", "sorted"), ("SHUFFLED", "shuffled")):
        goals.append(Goal("2. %s names, %s DIR file of %s entries (case 5): "
                          "dirweed / awk" % (count(GOAL_NAMES), word,
                                             count(sizes.names_entries)),
                          0.8, ("names", order, GOAL_NAMES), "awk"))
    most = sizes.names_sizes[-1]
    stand_in = None if most >= MANY_NAMES else "--quick: %s names" % count(most)
    goals.append(Goal("3. %s names, shuffled DIR file of %s entries (case 5): "
                      "dirweed / awk" % (count(MANY_NAMES),
                                         count(sizes.names_entries)),
                      0.8, ("names", "SHUFFLED", most), "awk", stand_in=stand_in))
    goals.append(Goal("4. building a %s-name list, one empty DIR file "
                      "(case 6): dirweed / `sort -u`" % count(MANY_NAMES),
                      1.0, ("build", sizes.build_names), "sort -u",
                      stand_in=stand_in))
    goals.append(Goal("5. peak RSS, %s names / %s names, shuffled DIR file "
                      "(case 5)" % (count(MANY_NAMES), count(sizes.names_sizes[0])),
                      2.0, ("names", "SHUFFLED", most), None,
                      ref_key=("names", "SHUFFLED", sizes.names_sizes[0]),
                      memory=True, stand_in=stand_in))
    areas = "%d DIR files, %.1f MB" % (
        sizes.area_files,
        (inputs.area_bytes if cases & {4, 8, 9} else sizes.area_bytes) / MB)
    goals.append(Goal("6. nothing to remove, %s, a read-only scan (case 8): "
                      "dirweed / `wc -l`" % areas, 3.0, ("scan",), "wc -l"))
    goals.append(Goal("7. one entry removed from each of %s (case 9): "
                      "dirweed / cat + sync" % areas, 1.0, ("cut", "areas"),
                      "cat + sync"))
    goals.append(Goal("8. one entry removed from a %d MB DIR file (case 10): "
                      "dirweed / cat + sync" % (sizes.big_bytes // MB), 1.15,
                      ("cut", "big"), "cat + sync",
                      stand_in=None if sizes.big_bytes >= 1000 * MB
                      else "--quick: %d MB" % (sizes.big_bytes // MB)))
    return goals


def goal_cell(bench, goal, label):
    """(ratio shown, verdict) of one binary."""
    mine = bench.summary(goal.key, label)
    theirs = bench.summary(goal.ref_key, goal.reference or label)
    if mine is None or theirs is None:
        return "not measured", "-"
    if goal.memory:
        if not (mine.rss_kb and theirs.rss_kb):
            return "-", "-"
        ratio = mine.rss_kb / theirs.rss_kb
        shown = "%.3f (%s / %s)" % (ratio, show_rss(mine.rss_kb),
                                    show_rss(theirs.rss_kb))
    elif mine.seconds is None:
        return "timeout (> %d s)" % bench.timeout, (
            "missed" if goal.stand_in is None else "not judged (%s)" % goal.stand_in)
    elif theirs.seconds is None:
        return "- (%s timed out)" % goal.reference, "-"
    else:
        ratio = mine.seconds / theirs.seconds
        shown = "%.3f (%s / %s)" % (ratio, show_seconds(mine.seconds),
                                    show_seconds(theirs.seconds))
    if goal.stand_in is not None:
        return shown, "not judged (%s)" % goal.stand_in
    return shown, "met" if ratio <= goal.limit else "missed"


def print_goals(sizes, inputs, bench, binaries, cases):
    labels = [label for label, _ in binaries]
    print()
    print("#### Goals")
    print()
    print("Each goal is a ratio of two figures of this run (medians of its "
          "runs; peak RSS for goal 5), met when it is at most the limit.")
    print()
    if len(labels) == 1:
        print("| goal | measured ratio | limit | met/missed |")
    else:
        print("| goal | " + " | ".join("ratio, " + l for l in labels) +
              " | limit | " + " | ".join(labels) + " |")
    print("|---|" + "---:|" * len(labels) + "---:|" + "---|" * len(labels))
    for goal in goal_list(sizes, inputs, bench, cases):
        cells = [goal_cell(bench, goal, label) for label in labels]
        print("| %s | %s | <= %.2f | %s |" % (
            goal.text, " | ".join(c[0] for c in cells), goal.limit,
            " | ".join(c[1] for c in cells)))


# ---------------------------------------------------------------- scaling

def growth(now, before):
    return now / before if now and before else None


def nlogn_bound(n):
    """How much n log n grows from n to 10n."""
    return 10 * math.log(10 * n) / math.log(n)


def print_names_scaling(sizes, inputs, bench, binaries):
    points = [n for n in sizes.names_sizes
              if bench.summary(("names", "SHUFFLED", n), binaries[0][0])]
    if not points:
        return
    entries = sizes.names_entries
    print()
    print("#### Scaling with the names listed")
    print()
    print("The shuffled DIR file of %s entries (%.1f MB), nothing but %d "
          "entries to remove, lists of %s to %s names. Cost may grow no "
          "faster than n log n in the names listed: from n to 10n names the "
          "time may grow at most 10 log(10n) / log(n) times (\"n log n "
          "allows\": 20 from 10 to 100 names, 12 from 100,000 to 1,000,000). "
          "A cost that does not depend on the list (starting, reading and "
          "writing the DIR file) only keeps the factor lower, so \"within\" "
          "is a check that can fail but not a proof; \"ns per name\" is the "
          "time over the %d-name run divided by the names added, the list's "
          "own cost." % (
              count(entries), inputs.lookup_bytes(entries) / MB,
              sizes.listed_in_scale_dir, count(points[0]), count(points[-1]),
              points[0]))
    for label, _ in binaries:
        print()
        print("%s:" % label)
        print()
        print("| names | time | ns/entry | time growth per tenfold | "
              "n log n allows | within | ns per name | peak RSS | "
              "RSS growth per tenfold |")
        print("|---:|---:|---:|---:|---:|---|---:|---:|---:|")
        first = bench.summary(("names", "SHUFFLED", points[0]), label)
        before = None
        for n in points:
            now = bench.summary(("names", "SHUFFLED", n), label)
            if now is None:
                continue
            row = [count(n)]
            if now.seconds is None:
                row += ["timeout (> %d s)" % bench.timeout, "-"]
            else:
                row += [show_seconds(now.seconds),
                        "%.0f" % (now.seconds / entries * 1e9)]
            step = growth(now.seconds, before.seconds) if before else None
            if step is None:
                row += ["-", "-", "-"]
            else:
                bound = nlogn_bound(n // 10)
                row += ["%.2f" % step, "%.1f" % bound,
                        "yes" if step <= bound else "no"]
            if n >= 1000 * points[0] and now.seconds and first and first.seconds:
                row.append("%.0f" % ((now.seconds - first.seconds) /
                                     (n - points[0]) * 1e9))
            else:
                row.append("-")
            row.append(show_rss(now.rss_kb))
            rss_step = growth(now.rss_kb, before.rss_kb) if before else None
            row.append("-" if rss_step is None else "%.2f" % rss_step)
            print("| " + " | ".join(row) + " |")
            before = now


def print_size_scaling(sizes, bench, binaries):
    points = [(total, made, entries) for total, made, entries
              in getattr(bench, "sized", [])
              if bench.summary(("size", total), binaries[0][0])]
    if not points:
        return
    print()
    print("#### Scaling with the size of a DIR file")
    print()
    print("One DIR file of each size, nothing to remove. Cost may grow no "
          "more than linearly in bytes: from one size to the next, ten times "
          "the bytes, the time may grow at most 10 times (a cost that does "
          "not depend on the size, such as starting, only keeps the factor "
          "lower). MB/s stays level when the cost is linear; \"cat + sync\" "
          "shows what the machine does with the same bytes.")
    for label, _ in binaries:
        print()
        print("%s:" % label)
        print()
        print("| DIR file | entries | time | MB/s | time growth per tenfold | "
              "linear allows | within | cat + sync MB/s | peak RSS |")
        print("|---:|---:|---:|---:|---:|---:|---|---:|---:|")
        before = None
        for total, made, entries in points:
            now = bench.summary(("size", total), label)
            if now is None:
                continue
            row = ["%d MB" % (total // MB), count(entries)]
            if now.seconds is None:
                row += ["timeout (> %d s)" % bench.timeout, "-"]
            else:
                row += [show_seconds(now.seconds),
                        "%.0f" % (made / now.seconds / MB)]
            step = growth(now.seconds, before.seconds) if before else None
            if step is None:
                row += ["-", "-", "-"]
            else:
                row += ["%.2f" % step, "10.0", "yes" if step <= 10 else "no"]
            copy = bench.summary(("size", total), "cat + sync")
            row.append("%.0f" % (made / copy.seconds / MB)
                       if copy and copy.seconds else "-")
            row.append(show_rss(now.rss_kb))
            print("| " + " | ".join(row) + " |")
            before = now


def print_dead_entry_search(sizes, inputs, bench, binaries):
    """Case 11 beside the plain listing of the folder. No goal or limit is
    set for it: the ratio is shown for information."""
    listing = bench.summary(("dead",), "ls -f \\| wc -l")
    if listing is None:
        return
    print()
    print("#### Dead-entry search")
    print()
    print("The DIR file of %s entries looked up in a folder of %s files "
          "(`--missing`), beside listing that folder once (`ls -f | wc -l`). "
          "For information: no goal or limit is set for it." % (
              count(sizes.dead_entries), count(inputs.dead_file_count)))
    print()
    print("| binary | dirweed time | `ls -f \\| wc -l` time | ratio | "
          "dirweed peak RSS | `ls -f \\| wc -l` peak RSS |")
    print("|---|---:|---:|---:|---:|---:|")
    for label, _ in binaries:
        mine = bench.summary(("dead",), label)
        if mine is None:
            continue
        if mine.seconds is None:
            shown, ratio = "timeout (> %d s)" % bench.timeout, "-"
        else:
            shown = show_seconds(mine.seconds)
            ratio = ("%.2f" % (mine.seconds / listing.seconds)
                     if listing.seconds else "-")
        theirs = (show_seconds(listing.seconds) if listing.seconds is not None
                  else "timeout (> %d s)" % bench.timeout)
        print("| %s | %s | %s | %s | %s | %s |" % (
            label, shown, theirs, ratio, show_rss(mine.rss_kb),
            show_rss(listing.rss_kb)))


# ---------------------------------------------------------------- main

def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--binary", action="append", required=True,
                        help="[LABEL=]PATH of a dirweed binary; may be repeated")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--timeout", type=int, default=600)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--cases", default=ALL_CASES)
    parser.add_argument("--awk", default="awk")
    return parser.parse_args()


def labelled_binaries(givens):
    binaries = []
    for index, given in enumerate(givens):
        label, sep, path = given.partition("=")
        if not sep or "/" in label:
            label, path = None, given
        if label is None:
            label = "dirweed" if len(givens) == 1 else "dirweed #%d" % (index + 1)
        elif not label.startswith("dirweed"):
            label = "dirweed " + label
        binaries.append((label, os.path.abspath(path)))
    return binaries


def main():
    args = parse_args()
    sizes = Sizes(args.quick)
    cases = {int(c) for c in args.cases.split(",") if c.strip()}
    unknown = sorted(cases - {int(c) for c in ALL_CASES.split(",")})
    if unknown:
        log("suite.py: no such case: %s (the cases are %s)" % (
            ", ".join(map(str, unknown)), ALL_CASES))
        sys.exit(2)
    binaries = labelled_binaries(args.binary)
    scratch = args.scratch
    program = os.path.join(os.path.dirname(os.path.abspath(__file__)), "weed.awk")
    inputs = Inputs(scratch, sizes, cases)
    bench = Bench(scratch, args.timeout)
    work = os.path.join(scratch, "work")
    out = os.path.join(scratch, "out")
    state = os.path.join(scratch, "state")
    stdout = os.path.join(scratch, "stdout.txt")
    dirweeds = [dirweed_tool(label, path, work, state) for label, path in binaries]
    restored = [restored_dirweed_tool(label, path, work, state, stdout)
                for label, path in binaries]
    awk = awk_tool(args.awk, program, out)
    small = "%d x %d MB" % (sizes.small_files, sizes.small_bytes // MB)
    big = "1 x %d MB" % (sizes.big_bytes // MB)

    if 1 in cases:
        copies = [cat_tool(out, False), cat_tool(out, True), block_copy_tool(out),
                  cp_tool(out)]
        for label, files, total, reps, key in (
                (small, inputs.small, inputs.small_bytes, args.reps, "small"),
                (big, inputs.big, inputs.big_bytes, 1, "big")):
            log("case 1: nothing to remove, %s" % label)
            bench.run_case(Case("nothing to remove, " + label, files,
                                inputs.absent_list, dirweeds + copies, reps,
                                "MB/s", total, expect_unchanged=True,
                                key=("nothing", key)))
    if 2 in cases:
        for label, files, total, reps in ((small, inputs.small, inputs.small_bytes, args.reps),
                                          (big, inputs.big, inputs.big_bytes, 1)):
            log("case 2: 1 %% removed, %s" % label)
            bench.run_case(Case("1 %% removed, %s" % label, files,
                                inputs.weed_list, dirweeds + [awk], reps,
                                "MB/s", total))
    if 3 in cases:
        entries = sizes.scale_entries
        for order, word in (("SORTED", "sorted"), ("SHUFFLED", "shuffled")):
            for size in sizes.list_sizes:
                label = "lookup, %s names, %s" % (count(size), word)
                log("case 3: " + label)
                bench.run_case(Case(label, [inputs.lookup_file(entries, order)],
                                    inputs.lookup_list(entries, size),
                                    dirweeds + [awk], args.reps, "ns/entry",
                                    entries))
    if 4 in cases:
        label = "nothing to remove, %d DIR files, %.1f MB" % (
            sizes.area_files, inputs.area_bytes / MB)
        log("case 4: " + label)
        bench.run_case(Case(label, inputs.areas, inputs.absent_list,
                            dirweeds + [cat_tool(out, False), cat_tool(out, True)],
                            goal_reps(args.reps), "MB/s", inputs.area_bytes,
                            expect_unchanged=True, key=("areas",)))
    if 5 in cases:
        entries = sizes.names_entries
        runs = [("SORTED", GOAL_NAMES)] if GOAL_NAMES in sizes.names_sizes else []
        runs += [("SHUFFLED", n) for n in sizes.names_sizes]
        for order, size in runs:
            label = "names scaling, %s names, %s %s entries" % (
                count(size), order.lower(), count(entries))
            log("case 5: " + label)
            bench.run_case(Case(label, [inputs.lookup_file(entries, order)],
                                inputs.lookup_list(entries, size),
                                dirweeds + [awk], goal_reps(args.reps),
                                "ns/entry", entries, key=("names", order, size)))
    if 6 in cases:
        size = sizes.build_names
        label = "building a list of %s names, one empty DIR file" % count(size)
        log("case 6: " + label)
        bench.run_case(Case(label, [inputs.empty],
                            inputs.lookup_list(sizes.names_entries, size),
                            dirweeds + [sort_tool(out)], goal_reps(args.reps), "ns/name",
                            size, expect_unchanged=True, key=("build", size)))
    if 7 in cases:
        bench.sized = []
        for total, path, made, entries in inputs.sized:
            label = "size scaling, nothing to remove, 1 x %d MB" % (total // MB)
            log("case 7: " + label)
            bench.run_case(Case(label, [path], inputs.absent_list,
                                dirweeds + [cat_tool(out, True)], args.reps,
                                "MB/s", made, expect_unchanged=True,
                                key=("size", total)))
            bench.sized.append((total, made, entries))
    if 8 in cases:
        label = "read-only scan, nothing to remove, %d DIR files, %.1f MB" % (
            sizes.area_files, inputs.area_bytes / MB)
        log("case 8: " + label)
        check = RestoredCheck(label, work, state)
        bench.run_case(Case(label, inputs.areas, inputs.absent_list,
                            restored + [warmed(wc_tool(out))],
                            goal_reps(args.reps), "MB/s", inputs.area_bytes,
                            key=("scan",), check=check, cleanup=(work, out)))
        check.report(bench)
    # The copies of cases 9 and 10: one `sh -c` command that cats and syncs
    # the files one after the other (cat_tool), timed as a whole.
    if 9 in cases:
        inputs.area_cuts = pick_cuts(inputs.areas)
        cut_list = os.path.join(inputs.dir, "ONE_EACH.LST")
        write_names(cut_list, [cut.name for cut in inputs.area_cuts])
        label = "one entry removed from each of %d DIR files, %.1f MB" % (
            sizes.area_files, inputs.area_bytes / MB)
        log("case 9: " + label)
        bench.run_case(Case(label, inputs.areas, cut_list,
                            restored + [warmed(cat_tool(out, True))],
                            goal_reps(args.reps), "MB/s", inputs.area_bytes,
                            key=("cut", "areas"), cleanup=(work, out),
                            check=RestoredCheck(label, work, state,
                                                inputs.area_cuts)))
    if 10 in cases:
        inputs.big_cut = pick_cuts(inputs.big)
        cut_list = os.path.join(inputs.dir, "ONE_BIG.LST")
        write_names(cut_list, [cut.name for cut in inputs.big_cut])
        label = "one entry removed from 1 x %d MB" % (sizes.big_bytes // MB)
        log("case 10: " + label)
        bench.run_case(Case(label, inputs.big, cut_list,
                            restored + [warmed(cat_tool(out, True))],
                            goal_reps(args.reps), "MB/s", inputs.big_bytes,
                            key=("cut", "big"), cleanup=(work, out),
                            check=RestoredCheck(label, work, state,
                                                inputs.big_cut)))
    if 11 in cases:
        label = "dead-entry search, %s entries, %s files" % (
            count(sizes.dead_entries), count(inputs.dead_file_count))
        log("case 11: " + label)
        searches = [missing_dirweed_tool(label_, path, work, state,
                                         inputs.dead_files, stdout)
                    for label_, path in binaries]
        bench.run_case(Case(label, [inputs.dead_dir], inputs.empty, searches +
                            [folder_count_tool(inputs.dead_files, out)],
                            args.reps, "ns/entry", sizes.dead_entries,
                            key=("dead",), cleanup=(work, out),
                            check=MissingCheck(label, work, inputs.dead_dir,
                                               inputs.dead_gone)))
    # Many small DIR files, one entry out of each: what a rewrite costs per
    # file beside its bytes (its flushes above all), in one folder and in
    # folders of their own.
    for case, files, where in ((12, "many", "one folder"),
                               (13, "many_spread", "%d folders of %d" % (
                                   sizes.many_folders,
                                   sizes.many_files // sizes.many_folders))):
        if case not in cases:
            continue
        paths = getattr(inputs, files)
        cuts = pick_cuts(paths)
        cut_list = os.path.join(inputs.dir, "ONE_EACH_%d.LST" % case)
        write_names(cut_list, [cut.name for cut in cuts])
        label = "one entry removed from each of %d DIR files of %d KB, %s" % (
            sizes.many_files, sizes.many_bytes // 1000, where)
        log("case %d: %s" % (case, label))
        bench.run_case(Case(label, paths, cut_list,
                            restored + [warmed(cat_tool(out, True))],
                            goal_reps(args.reps), "MB/s", inputs.many_total,
                            key=("cut", files), cleanup=(work, out),
                            check=RestoredCheck(label, work, state, cuts)))
    print_report(args, sizes, inputs, bench, binaries, cases)


if __name__ == "__main__":
    main()
