"""Synthetic PCBoard DIR files and to-remove lists for the benchmark.

An entry is the file name padded to 13 columns, the size right-aligned in 8,
the date as MM-DD-YY and a description, then zero to three continuation lines
("|" in column 32), every line ended by CR LF. Each file starts with a few
header lines (a banner, an include line, a separator).

Names are DOS 8.3 names: a base of 3 to 8 characters from A-Z and 0-9 and
mostly an extension. Three name families never meet:
  - plain names (the entries of a DIR file): A-Z and 0-9 only;
  - weed names (listed names that do occur in the throughput files): one '-';
  - absent names (listed names that occur nowhere): one '_'.
So a list built from one family removes exactly what it is meant to.

Names are made sorted by construction: the 676 two-letter prefixes AA..ZZ in
order, each with its own sorted batch of suffixes. A DIR file is therefore
sorted by name without sorting millions of strings at once.
"""

import functools
import random

LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
SUFFIX_CHARS = LETTERS + "0123456789"
PREFIXES = [a + b for a in LETTERS for b in LETTERS]
EXTENSIONS = (["ZIP"] * 8 + ["ARJ"] * 3 + ["LZH"] * 2 +
              ["EXE", "TXT", "GIF", "DOC", "ZOO", "COM", "PAK", ""])
WORDS = ("utility archive shareware demo disk game adventure text editor "
         "BBS door offline reader mail QWK ANSI graphics pack update patch "
         "version new fast small DOS Windows OS/2 menu system backup tool "
         "compression viewer sound Blaster driver modem terminal script "
         "PCBoard file area listing upload registered free source code for "
         "the of and with a to in by from collection").split()
UPLOADERS = ("John Smith", "Mary Jones", "Sysop", "Bob Miller", "Ann Lee",
             "Tom Brown", "Sue White", "Dan Green")
HEADER = (b"=====[  Utilities and Archivers  ]=====\r\n"
          b"\r\n"
          b"%C:\\PCB\\DIR\\DISCLAIM\r\n"
          b"The files below were checked for viruses before upload.\r\n"
          b"\r\n"
          b"Filename       Size      Date    Description\r\n"
          b"-------------  --------  ------  ------------------------------\r\n")
DESCRIPTION_COLUMN = 31  # blanks before the "|" of a continuation line


def _suffix(rng, length):
    return "".join(rng.choice(SUFFIX_CHARS) for _ in range(length))


def _plain_name(rng, prefix):
    base = prefix + _suffix(rng, rng.randint(1, 6))
    ext = rng.choice(EXTENSIONS)
    return base + "." + ext if ext else base


def _marked_name(rng, prefix, mark):
    """A name of a family of its own: `mark` somewhere in the base."""
    rest = _suffix(rng, rng.randint(1, 5))
    cut = rng.randint(0, len(rest))
    base = prefix + rest[:cut] + mark + rest[cut:]
    ext = rng.choice(EXTENSIONS)
    return base + "." + ext if ext else base


def sorted_names(rng, count, prefixes=PREFIXES):
    """Yields `count` distinct plain names that start with one of `prefixes`
    (given in ascending order), in ascending byte order."""
    groups = len(prefixes)
    for index, prefix in enumerate(prefixes):
        want = count // groups + (1 if index < count % groups else 0)
        batch = set()
        while len(batch) < want:
            batch.add(_plain_name(rng, prefix))
        yield from sorted(batch)


def marked_names(rng, count, mark):
    """`count` distinct names of the family marked by `mark`, sorted."""
    names = set()
    while len(names) < count:
        names.add(_marked_name(rng, rng.choice(PREFIXES), mark))
    return sorted(names)


class EntryWriter:
    """Formats entries; descriptions come from pools made once, for speed."""

    def __init__(self, rng):
        self.rng = rng
        self.descriptions = [self._text(rng, 20, 44) for _ in range(4000)]
        continuations = [self._text(rng, 20, 44) for _ in range(2000)]
        continuations += ["Uploaded by: " + u for u in UPLOADERS]
        pad = " " * DESCRIPTION_COLUMN
        self.continuations = [(pad + "| " + c + "\r\n").encode()
                              for c in continuations]
        # Hand-edited files sometimes continue with blanks only.
        self.continuations += [(pad + "  " + c + "\r\n").encode()
                               for c in continuations[:200]]

    @staticmethod
    def _text(rng, shortest, longest):
        words = []
        length = 0
        limit = rng.randint(shortest, longest)
        while length < limit:
            word = rng.choice(WORDS)
            words.append(word)
            length += len(word) + 1
        text = " ".join(words)[:longest]
        return text[0].upper() + text[1:]

    def entry(self, name):
        rng = self.rng
        size = int(rng.lognormvariate(11.5, 1.3)) % 9_999_999 + 1
        date = "%02d-%02d-%02d" % (rng.randint(1, 12), rng.randint(1, 28),
                                   rng.randint(88, 99))
        line = "%-13s%8d  %s  %s\r\n" % (name, size, date,
                                          rng.choice(self.descriptions))
        parts = [line.encode()]
        roll = rng.random()
        more = 0 if roll < 0.5 else 1 if roll < 0.8 else 2 if roll < 0.95 else 3
        for _ in range(more):
            parts.append(rng.choice(self.continuations))
        return b"".join(parts)


@functools.lru_cache(maxsize=None)
def average_entry_bytes(seed=1):
    rng = random.Random(seed)
    writer = EntryWriter(rng)
    sample = [writer.entry(_plain_name(rng, "AB")) for _ in range(20000)]
    return sum(map(len, sample)) / len(sample)


def write_throughput_file(path, target_bytes, seed, weed_names, weed_rate,
                          prefixes=PREFIXES, header=True):
    """A DIR file of about `target_bytes`, sorted by name, in which a share
    `weed_rate` of the entries (at random places) carry a weed name. A big
    file is made in parts, each with its own `prefixes` and no header, to be
    joined in order. Returns (bytes written, entries written)."""
    rng = random.Random(seed)
    writer = EntryWriter(rng)
    head = HEADER if header else b""
    plain = int((target_bytes - len(head)) / average_entry_bytes() /
                (1 + weed_rate))
    written = entries = 0
    with open(path, "wb") as out:
        out.write(head)
        written += len(head)
        chunk = []
        for name in sorted_names(rng, plain, prefixes):
            chunk.append(writer.entry(name))
            entries += 1
            if weed_names and rng.random() < weed_rate:
                chunk.append(writer.entry(rng.choice(weed_names)))
                entries += 1
            if len(chunk) >= 4096:
                block = b"".join(chunk)
                out.write(block)
                written += len(block)
                chunk = []
        block = b"".join(chunk)
        out.write(block)
        written += len(block)
    return written, entries


def write_scaling_files(directory, entries, list_sizes, listed_in_dir, seed):
    """The lookup-scaling inputs: a DIR file of `entries` entries, once sorted
    by name (SORTED) and once shuffled (SHUFFLED), and for every size n a
    list Ln.LST of n names, `listed_in_dir` of them taken from the DIR file
    and the rest plain names that it lacks, in random order.
    Returns {"SORTED": bytes, "SHUFFLED": bytes}."""
    rng = random.Random(seed)
    writer = EntryWriter(rng)
    biggest = max(list_sizes)
    universe = list(sorted_names(rng, entries + biggest))
    in_dir = sorted(rng.sample(range(len(universe)), entries))
    in_dir_set = set(in_dir)
    dir_names = [universe[i] for i in in_dir]
    others = [universe[i] for i in range(len(universe)) if i not in in_dir_set]
    records = [writer.entry(name) for name in dir_names]
    sizes = {}
    for label, order in (("SORTED", records),
                         ("SHUFFLED", rng.sample(records, len(records)))):
        data = HEADER + b"".join(order)
        with open("%s/%s" % (directory, label), "wb") as out:
            out.write(data)
        sizes[label] = len(data)
    hits = rng.sample(dir_names, listed_in_dir)
    for size in list_sizes:
        names = hits[:min(size, listed_in_dir)]
        names += rng.sample(others, size - len(names))
        rng.shuffle(names)
        write_list("%s/L%d.LST" % (directory, size), names, rng)
    return sizes


def write_list(path, names, rng):
    """One name per line, about half of them in lower case, CR LF."""
    with open(path, "wb") as out:
        for name in names:
            if rng.random() < 0.5:
                name = name.lower()
            out.write((name + "\r\n").encode())


def write_dead_entry_area(dir_path, folder, entries, gone, orphans, seed):
    """An area for the dead-entry search: a DIR file of `entries` entries
    sorted by name, and its download folder (made here) with an empty file
    for every entry but `gone` of them, spread evenly over the file, and
    `orphans` files that no entry lists (names of the '_' family). About a
    quarter of the files are named in lower case and a quarter in mixed
    case, as a CD copied to disk may be. Returns (bytes of the DIR file,
    the names of the gone entries in the file's order, files in the folder)."""
    import os
    rng = random.Random(seed)
    writer = EntryWriter(rng)
    stride = entries // gone if gone else entries + 1
    os.makedirs(folder)
    missing = []
    made = 0

    def touch(name):
        os.close(os.open(os.path.join(folder, name),
                         os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644))

    with open(dir_path, "wb") as out:
        out.write(HEADER)
        written = len(HEADER)
        chunk = []
        for index, name in enumerate(sorted_names(rng, entries)):
            chunk.append(writer.entry(name))
            if index % stride == stride // 2 and len(missing) < gone:
                missing.append(name)
            else:
                kind = index % 4
                if kind == 1:
                    name = name.lower()
                elif kind == 2:
                    name = name[0] + name[1:].lower()
                touch(name)
                made += 1
            if len(chunk) >= 4096:
                block = b"".join(chunk)
                out.write(block)
                written += len(block)
                chunk = []
        block = b"".join(chunk)
        out.write(block)
        written += len(block)
    for name in marked_names(rng, orphans, "_"):
        touch(name)
        made += 1
    return written, missing, made
