"""The benchmark suite: makes the inputs in a scratch folder, times dirweed
beside cat, cp and awk on them, and prints a Markdown table on stdout.
Progress goes to stderr. It never fails on speed; run it through bench/run.

Every run is a whole process, timed by the wall clock from its start to its
end. Its peak memory comes from GNU time (/usr/bin/time -f %M): the largest
resident set of the process and of the children it waited for. (The figure
the kernel gives this script directly would count the Python process that
forked the run.) Outputs are reset between runs without timing the reset,
and `sync` runs before each timed run so that one run's dirty pages are not
written back during the next.
"""

import argparse
import filecmp
import multiprocessing
import os
import platform
import random
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

import dir_gen

MB = 1_000_000
LONG_RUN = 60.0  # seconds; a run this long is not repeated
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
        workers = max(1, min(os.cpu_count() or 1, 16))
        with multiprocessing.Pool(workers) as pool:
            if 1 in cases or 2 in cases:
                self._make_throughput(pool, sizes)
            if 3 in cases:
                self._make_scaling(sizes)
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

        log("generating one DIR file of %d MB ..." % (sizes.big_bytes // MB))
        letters = len(dir_gen.LETTERS)
        parts = [os.path.join(self.dir, "BIGPART%02d" % i) for i in range(letters)]
        jobs = [(p, sizes.big_bytes // letters, 500 + i, self.weed,
                 dir_gen.PREFIXES[i * letters:(i + 1) * letters], i == 0)
                for i, p in enumerate(parts)]
        made = pool.map(_make_part, jobs)
        self.big = [os.path.join(self.dir, "DIRBIG")]
        with open(self.big[0], "wb") as out:
            for part in parts:
                with open(part, "rb") as piece:
                    shutil.copyfileobj(piece, out, 1 << 20)
                os.remove(part)
        self.big_bytes = sum(b for b, _ in made)
        self.big_entries = sum(e for _, e in made)

    def _make_scaling(self, sizes):
        log("generating the lookup files (%d entries) ..." % sizes.scale_entries)
        self.scale_dir = os.path.join(self.dir, "scale")
        os.makedirs(self.scale_dir)
        self.scale_bytes = dir_gen.write_scaling_files(
            self.scale_dir, sizes.scale_entries, sizes.list_sizes,
            sizes.listed_in_scale_dir, 2024)

    def scale_file(self, order):
        return os.path.join(self.scale_dir, order)

    def scale_list(self, size):
        return os.path.join(self.scale_dir, "L%d.LST" % size)


# ---------------------------------------------------------------- running

class Result:
    def __init__(self, seconds, rss_kb, status, timed_out):
        self.seconds = seconds
        self.rss_kb = rss_kb
        self.status = status
        self.timed_out = timed_out


def run_timed(argv, cwd, timeout, errlog, env=None):
    """Runs one process (in a session of its own, so it has no controlling
    terminal and can be stopped with all its children) and times it."""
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
    with open(errlog, "ab") as err:
        start = time.perf_counter()
        proc = subprocess.Popen(timed, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err,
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


class Tool:
    """One way of doing a case's work. `setup` lays out the inputs (untimed)
    and returns (argv, cwd, env, output folder)."""

    def __init__(self, label, setup, reference=False):
        self.label = label
        self.setup = setup
        self.reference = reference  # its output is what the others must equal


def dirweed_tool(label, binary, work):
    def setup(inputs, remove_list):
        clear_dir(work)
        for path in inputs:
            # A hard link: dirweed renames it to .BAK and only reads it, so
            # the pristine input stays as it was and the reset costs nothing.
            os.link(path, os.path.join(work, os.path.basename(path)))
        shutil.copyfile(remove_list, os.path.join(work, "REMOVE.LST"))
        with open(os.path.join(work, "DIRS.LST"), "w") as dirs:
            for path in inputs:
                dirs.write(os.path.basename(path) + "\r\n")
        return [binary, "REMOVE.LST", "DIRS.LST"], work, None, work
    return Tool(label, setup)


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


def cp_tool(out):
    def setup(inputs, remove_list):
        clear_dir(out)
        return ["cp"] + inputs + [out], out, None, out
    return Tool("cp", setup)


def awk_tool(awk, program, out):
    env = dict(os.environ, LC_ALL="C")

    def setup(inputs, remove_list):
        clear_dir(out)
        argv = [awk, "-v", "list=" + remove_list, "-v", "outdir=" + out,
                "-f", program] + inputs
        return argv, out, env, out
    return Tool("awk", setup, reference=True)


class Case:
    def __init__(self, label, inputs, remove_list, tools, reps, unit, amount,
                 expect_unchanged=False):
        self.label = label
        self.inputs = inputs
        self.remove_list = remove_list
        self.tools = tools
        self.reps = reps
        self.unit = unit          # "MB/s" or "ns/entry"
        self.amount = amount      # bytes, or DIR entries
        self.expect_unchanged = expect_unchanged


class Bench:
    def __init__(self, scratch, timeout):
        self.scratch = scratch
        self.timeout = timeout
        self.rows = []
        self.warnings = []
        self.errlog = os.path.join(scratch, "stderr.log")

    def warn(self, text):
        self.warnings.append(text)
        log("WARNING: " + text)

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
                result = run_timed(argv, cwd, self.timeout, self.errlog, env)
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
                if rep == 0 and not result.timed_out:
                    self._check_or_keep(case, tool, outdir, kept)
        self._compare_kept(case, kept)
        for tool in case.tools:
            self.rows.append(self._row(case, tool.label, runs[tool.label]))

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
            rate = "%.0f ns/entry" % (seconds / case.amount * 1e9)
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


def print_report(args, sizes, inputs, bench, binaries, cases):
    mode = "--quick" if sizes.quick else "full"
    print("### dirweed benchmark (%s mode)" % mode)
    print()
    print("- machine: %s" % machine_line())
    print("- warm page cache: inputs made just before and never dropped from "
          "memory; `sync` before every timed run")
    print("- time: wall clock of the whole process, median of %d run%s (1 run "
          "for the big file and for any run over %.0f s); MB = 10^6 bytes; "
          "ns/entry = time / DIR entries; timeout %d s per run"
          % (args.reps, "" if args.reps == 1 else "s", LONG_RUN, args.timeout))
    print("- peak RSS: maximum resident set size from `/usr/bin/time -f %M` "
          "(largest of the process and its children), the largest of the runs")
    for label, path in binaries:
        print("- %s: `%s`" % (label, path))
    print("- awk: %s, `LC_ALL=C`, bench/weed.awk" % tool_version([args.awk, "-W", "version"]))
    if 1 in cases or 2 in cases:
        print("- throughput files: %d x %d MB (%s entries) and 1 x %d MB (%s "
              "entries), sorted by name except for the 1 %% of entries (at "
              "random places) named from a list of %s names; entries of 1 to 4 "
              "lines, CR LF" % (
                  sizes.small_files, sizes.small_bytes // MB,
                  format(inputs.small_entries, ","), sizes.big_bytes // MB,
                  format(inputs.big_entries, ","), format(sizes.weed_names, ",")))
        print("- nothing to remove: a list of %d names that occur nowhere; "
              "1 %% removed: the list of %s names" % (
                  sizes.absent_names, format(sizes.weed_names, ",")))
    if 3 in cases:
        print("- lookup files: %s entries (%.1f MB), by name or shuffled; each "
              "list holds %d names of the file (so %d entries go) and names "
              "that are not in it, in random order" % (
                  format(sizes.scale_entries, ","),
                  inputs.scale_bytes["SORTED"] / MB,
                  sizes.listed_in_scale_dir, sizes.listed_in_scale_dir))
    print()
    print("| case | tool | time | MB/s or ns/entry | peak RSS |")
    print("|---|---|---:|---:|---:|")
    for row in bench.rows:
        print("| " + " | ".join(row) + " |")
    if bench.warnings:
        print()
        for text in bench.warnings:
            print("- WARNING: " + text)
    sys.stdout.flush()


# ---------------------------------------------------------------- main

def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--binary", action="append", required=True,
                        help="[LABEL=]PATH of a dirweed binary; may be repeated")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--timeout", type=int, default=600)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--cases", default="1,2,3")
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
    binaries = labelled_binaries(args.binary)
    scratch = args.scratch
    program = os.path.join(os.path.dirname(os.path.abspath(__file__)), "weed.awk")
    inputs = Inputs(scratch, sizes, cases)
    bench = Bench(scratch, args.timeout)
    work = os.path.join(scratch, "work")
    out = os.path.join(scratch, "out")
    dirweeds = [dirweed_tool(label, path, work) for label, path in binaries]
    awk = awk_tool(args.awk, program, out)
    small = "%d x %d MB" % (sizes.small_files, sizes.small_bytes // MB)
    big = "1 x %d MB" % (sizes.big_bytes // MB)

    if 1 in cases:
        copies = [cat_tool(out, False), cat_tool(out, True), block_copy_tool(out),
                  cp_tool(out)]
        for label, files, total, reps in ((small, inputs.small, inputs.small_bytes, args.reps),
                                          (big, inputs.big, inputs.big_bytes, 1)):
            log("case 1: nothing to remove, %s" % label)
            bench.run_case(Case("nothing to remove, " + label, files,
                                inputs.absent_list, dirweeds + copies, reps,
                                "MB/s", total, expect_unchanged=True))
    if 2 in cases:
        for label, files, total, reps in ((small, inputs.small, inputs.small_bytes, args.reps),
                                          (big, inputs.big, inputs.big_bytes, 1)):
            log("case 2: 1 %% removed, %s" % label)
            bench.run_case(Case("1 %% removed, %s" % label, files,
                                inputs.weed_list, dirweeds + [awk], reps,
                                "MB/s", total))
    if 3 in cases:
        for order, word in (("SORTED", "sorted"), ("SHUFFLED", "shuffled")):
            for size in sizes.list_sizes:
                label = "lookup, %s names, %s" % (format(size, ","), word)
                log("case 3: " + label)
                bench.run_case(Case(label, [inputs.scale_file(order)],
                                    inputs.scale_list(size), dirweeds + [awk],
                                    args.reps, "ns/entry", sizes.scale_entries))
    print_report(args, sizes, inputs, bench, binaries, cases)


if __name__ == "__main__":
    main()
