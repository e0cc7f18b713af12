#!/usr/bin/env python3
"""Fails each file-system call of each path at each of its occurrences, through strace, and checks what is left.

Run through sweep.sh, which finds the programs and checks that strace can trace. See README.md.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field

FILE_CALLS = [
    "openat", "open", "read", "pread64", "write", "pwrite64", "fdatasync", "fsync", "linkat", "link", "renameat2",
    "renameat", "rename", "unlinkat", "unlink", "mkdirat", "mkdir", "fchmod", "fchmodat", "fchown", "fchownat",
    "fsetxattr", "flistxattr", "fgetxattr", "getdents64", "newfstatat", "fstat", "statx", "copy_file_range",
    "ftruncate", "fallocate",
]
THREAD_CALLS = ["clone3", "clone"]
FILE_ERRORS = ["EIO", "ENOSPC", "EACCES", "EINTR"]
THREAD_ERRORS = ["EAGAIN"]
TEMPORARY_PREFIX = ".orvalune-"
RUN_SECONDS = 60
OFF_TARGET_SECONDS = 3

# Lower-case tags, for -u; b.htm also has text and an attribute value that must not change.
PAGE_A = b'<p class="x">one</p>\n<br>\n'
PAGE_B = b"<b>two</b> <i title=\"t\">2</i>\n"
# Over a MiB of changed lines: the diff goes to a file beside it before it is printed.
PAGE_LARGE = b"".join(b'<p class="x%d">line %d</p>\n' % (i, i) for i in range(45000))


@dataclass
class Result:
    status: int = 0  # negative: ended by that signal; None: hung
    stdout: bytes = b""
    stderr: bytes = b""
    report: bytes = b""  # the window driver's report
    log: str = ""  # strace's log
    ready: bool = True  # the window driver got as far as waiting for the tracer


@dataclass
class Path:
    name: str
    kind: str  # "cli" or "window"
    files: dict  # the fixture: relative path -> bytes
    argv: list  # the command line, "{cli}" standing for orvalune-cli; for the window, window_driver's command
    stdin: str = None  # a fixture file given as standard input
    success: tuple = (0,)  # statuses that say the run did all it was asked
    prepare: list = field(default_factory=list)  # window commands run before, without strace
    sources: list = field(default_factory=list)  # the files named in messages when not done
    backup: str = ""  # with -i: the backup suffix
    quick: bool = False
    extra_calls: list = field(default_factory=list)  # failed on this path besides FILE_CALLS

    def calls(self):
        return FILE_CALLS + self.extra_calls + THREAD_CALLS


def cli_paths():
    two = {"src/a.htm": PAGE_A, "src/b.htm": PAGE_B}
    sources = ["a.htm", "b.htm"]
    return [
        Path("cli -o", "cli", two, ["{cli}", "-u", "-j", "2", "-o", "out", "src/a.htm", "src/b.htm"], sources=sources,
             quick=True),
        Path("cli --keep-tree", "cli", {"tree/a.htm": PAGE_A, "tree/sub/b.htm": PAGE_B},
             ["{cli}", "-u", "-j", "2", "--keep-tree", "-o", "out", "tree"], sources=sources),
        Path("cli -i --backup", "cli", two,
             ["{cli}", "-u", "-j", "2", "-i", "--backup=.orig", "src/a.htm", "src/b.htm"], sources=sources,
             backup=".orig", quick=True),
        Path("cli filter", "cli", {"src/a.htm": PAGE_A}, ["{cli}", "-u"], stdin="src/a.htm"),
        Path("cli --diff", "cli", two, ["{cli}", "-u", "-j", "2", "--diff", "src/a.htm", "src/b.htm"], success=(0, 1),
             sources=sources),
        Path("cli --diff, spilled", "cli", {"src/large.htm": PAGE_LARGE},
             ["{cli}", "-u", "-j", "2", "--diff", "src/large.htm"], success=(0, 1), sources=["large.htm"],
             extra_calls=["lseek"]),
        Path("cli --check", "cli", two, ["{cli}", "-u", "-j", "2", "--check", "src/a.htm", "src/b.htm"],
             success=(0, 1), sources=sources, quick=True),
    ]


def window_paths():
    site = {"site/a.htm": PAGE_A, "site/b.htm": PAGE_B}
    run = ["run", "site/a.htm", "site/b.htm"]
    sources = ["a.htm", "b.htm"]
    return [
        Path("window run", "window", site, run, sources=sources, quick=True),
        Path("window undo", "window", site, ["undo"], prepare=[run], sources=sources),
        Path("window clear", "window", site, ["clear"], prepare=[run], sources=sources),
    ]


# ---------------------------------------------------------------------------------------------------------------
# Running, under strace or not


def environment(root):
    env = dict(os.environ)
    env["TMPDIR"] = os.path.join(root, "tmp")  # the diff's spill file and any other temporary land in the fixture
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["LC_ALL"] = "C.UTF-8"
    env["HOME"] = os.path.join(root, "home")  # no settings of the user's
    env.pop("XDG_CONFIG_HOME", None)
    env.pop("TERM", None)
    return env


def make_fixture(path, root):
    os.makedirs(os.path.join(root, "tmp"))
    os.makedirs(os.path.join(root, "home"))
    for name, text in path.files.items():
        full = os.path.join(root, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(text)


def kill_group(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def strace_options(log, calls, inject):
    options = ["strace", "-f", "-qq", "-y", "-o", log, "-e", "trace=" + ",".join(calls)]
    if inject:
        call, error, when = inject
        options += ["-e", f"inject={call}:error={error}:when={when}"]
    return options


def run_cli(config, path, root, trace=None, inject=None):
    """Runs the command; under strace when `trace` names the calls to trace."""
    argv = [a.replace("{cli}", config.cli) for a in path.argv]
    log = os.path.join(root, "..", os.path.basename(root) + ".strace")
    if trace:
        argv = strace_options(log, trace, inject) + argv
    stdin = open(os.path.join(root, path.stdin), "rb") if path.stdin else subprocess.DEVNULL
    result = Result()
    try:
        process = subprocess.Popen(argv, cwd=root, env=environment(root), stdin=stdin, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True)
        result.stdout, result.stderr, result.status = finish(process, log if trace else None)
    finally:
        if path.stdin:
            stdin.close()
    if trace:
        result.log = read_and_remove(log)
        # strace ends as its tracee did: a signal it died of comes back as 128 + signal.
        if result.status is not None and result.status > 128 and "+++ killed by" in result.log:
            result.status = 128 - result.status
    return result


def finish(process, log):
    """Output and status, or None for the status of a run that hung: one that still runs RUN_SECONDS after it began,
    or OFF_TARGET_SECONDS after an injection hit the event loop's eventfd, which leaves the loop asleep for ever."""
    began, off_since = time.monotonic(), None
    while True:
        try:
            out, err = process.communicate(timeout=0.2)
            return out, err, process.returncode
        except subprocess.TimeoutExpired:
            now = time.monotonic()
            if log and off_since is None and now - began > 1 and injected_off_target(log):
                off_since = now
            if now - began > RUN_SECONDS or off_since and now - off_since > OFF_TARGET_SECONDS:
                kill_group(process)
                out, err = process.communicate()
                return out, err, None


def injected_off_target(log):
    try:
        with open(log, errors="replace") as f:
            return any(l.endswith("(INJECTED)\n") and off_target(l) for l in f)
    except FileNotFoundError:
        return False


def read_and_remove(name):
    try:
        with open(name, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""
    finally:
        try:
            os.remove(name)
        except FileNotFoundError:
            pass


def all_traced(pid):
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
        for task in tasks:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                if re.search(r"^TracerPid:\s+0$", f.read(), re.M):
                    return False
        return True
    except (FileNotFoundError, ProcessLookupError):
        return False


def run_driver(config, root, command, trace=None, inject=None):
    """The window driver; strace attaches once the window is loaded, so that only the command itself is failed."""
    name = os.path.basename(root)
    report = os.path.join(root, "..", name + ".report")
    log = os.path.join(root, "..", name + ".strace")
    argv = [config.driver, "--root", os.path.join(root, "window"), "--report", report]
    if trace:
        argv.append("--wait")
    argv += command
    result = Result()
    process = subprocess.Popen(argv, cwd=root, env=environment(root), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    tracer = None
    try:
        if trace:
            line = process.stdout.readline()
            if line != b"ready\n":
                result.ready = False
            else:
                tracer = subprocess.Popen(strace_options(log, trace, inject) + ["-p", str(process.pid)],
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.PIPE, start_new_session=True)
                deadline = time.monotonic() + 20
                while not all_traced(process.pid) and time.monotonic() < deadline and tracer.poll() is None:
                    time.sleep(0.002)
                os.kill(process.pid, signal.SIGUSR1)
        result.stdout, result.stderr, result.status = finish(process, log if tracer else None)
    finally:
        if tracer:
            try:
                tracer.wait(timeout=RUN_SECONDS)
            except subprocess.TimeoutExpired:
                kill_group(tracer)
                tracer.wait()
    result.report = read_and_remove(report).encode().split(b"\0", 1)[0]
    if trace:
        result.log = read_and_remove(log)
    return result


def run_path(config, path, root, trace=None, inject=None):
    if path.kind == "cli":
        return run_cli(config, path, root, trace, inject)
    return run_driver(config, root, path.argv, trace, inject)


def prepare(config, path, root):
    make_fixture(path, root)
    for command in path.prepare:
        result = run_driver(config, root, command)
        if result.status != 0 or not result.report.endswith(b"end\n"):
            raise RuntimeError(f"{path.name}: preparing with {command} failed: {result.stderr.decode(errors='replace')}")


# ---------------------------------------------------------------------------------------------------------------
# What a run leaves


def snapshot(root):
    """Every file below root by relative path, and the temporaries of ours, files or folders."""
    files, temporaries = {}, []
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            if name.startswith(TEMPORARY_PREFIX):
                temporaries.append(os.path.relpath(os.path.join(folder, name), root))
        for name in names:
            full = os.path.join(folder, name)
            if os.path.islink(full) or not os.path.isfile(full):
                continue
            with open(full, "rb") as f:
                files[os.path.relpath(full, root)] = f.read()
    return files, temporaries


def kept_files(files):
    """The kept originals of the window's runs: data/Kept Runs/<run>/<number>."""
    return {k: v for k, v in files.items()
            if k.startswith("window/data/Kept Runs/") and os.path.basename(k) != "manifest"}


def checked(files):
    """The files whose every state is known: not the settings in the home and window folders, nor the kept runs."""
    return {k: v for k, v in files.items() if not k.startswith(("window/", "home/"))}


def lines(text):
    """Without what differs from one run to the next: the time of the run Undo asks about, the size of the kept runs."""
    text = text.decode(errors="replace")
    text = re.sub(r"Undo the run of [^?]*\?", "Undo the run of (when)?", text)
    text = re.sub(r"\(\d[\d.,]* ?[kMG]?B(ytes)?\)", "(size)", text)
    return [l for l in text.splitlines() if l and not l.startswith("strace: ")]


@dataclass
class Reference:
    before: dict
    after: dict
    result: Result
    counts: dict = field(default_factory=dict)  # call -> occurrences to fail


def said(path, result):
    return result.stderr if path.kind == "cli" else result.report


def new_lines(path, result, reference):
    """The message lines the clean run did not print."""
    clean = set(lines(said(path, reference.result)))
    return [l for l in lines(said(path, result)) if l not in clean]


def follow_up(config, root, command):
    result = run_driver(config, root, command)
    return result, snapshot(os.path.join(root))[0]


def check(config, path, root, result, reference):
    """Everything wrong with what the run left and said, as lines."""
    problems = []
    files, temporaries = snapshot(root)
    for name in temporaries:
        problems.append(f"temporary left: {name}")
    if result.status is None:
        problems.append("hung: killed")
    elif result.status < 0 or result.status > 128:
        sig = -result.status if result.status < 0 else result.status - 128
        problems.append(f"ended by signal {signal.Signals(sig).name}" if sig in signal.valid_signals()
                        else f"ended with status {result.status}")
    if path.kind == "window" and not result.ready:
        problems.append("the driver never got to wait for strace")
    before, after, now = checked(reference.before), checked(reference.after), checked(files)

    # Each file as it was, or as the clean run left it; a file of neither is left behind.
    undone = set()
    for name in sorted(set(before) | set(after)):
        allowed = {before.get(name), after.get(name)}
        if now.get(name) not in allowed:
            state = "gone" if name not in now else "neither as before nor as the clean run left it"
            problems.append(f"{name}: {state}")
        if now.get(name) != after.get(name):
            undone.add(os.path.basename(name))
    for name in sorted(set(now) - set(before) - set(after)):
        if not os.path.basename(name).startswith(TEMPORARY_PREFIX):
            problems.append(f"left behind: {name}")
    if path.backup:
        for name in before:
            if now.get(name) == after.get(name) != before.get(name) and now.get(name + path.backup) != before[name]:
                problems.append(f"{name}: converted without its backup holding the text before the run")
    for name, text in kept_files(files).items():
        if text not in path.files.values():
            problems.append(f"{name}: a kept original that holds no file's text before the run")

    # Honest: success only with the clean run's results; anything not done is said, naming the file.
    told = new_lines(path, result, reference)
    unfinished = sorted(s for s in path.sources if any(os.path.basename(u).startswith(s) for u in undone))
    if path.kind == "cli":
        if result.status in path.success:
            if result.status != reference.result.status:
                problems.append(f"status {result.status}, the clean run's {reference.result.status}")
            elif unfinished or result.stdout != reference.result.stdout:
                what = ", ".join(unfinished) if unfinished else (
                    f"standard output differs ({len(result.stdout)} bytes, the clean run's "
                    f"{len(reference.result.stdout)})")
                problems.append(f"status {result.status} but not done: {what}")
        elif result.status is not None and result.status >= 0 and not told and not stderr_failed(result):
            problems.append(f"status {result.status} without a message")
        elif result.status == 1 and path.success == (0,) and not stderr_failed(result):
            for source in unfinished:
                if not any(names(l, source, path) for l in told):
                    problems.append(f"{source} not done, and no message names it")
    elif result.ready:
        if result.status == 0 and not result.report.endswith(b"end\n"):
            problems.append("the driver ended without its report")
        # A command refused as a whole says so once; one that did part of its work names each file it did not do.
        nothing_done = all(now.get(name) == before.get(name) for name in set(before) | set(after))
        if result.status == 0 and not (nothing_done and told):
            for source in unfinished:
                if not any(names(l, source, path) for l in told):
                    problems.append(f"{source} not done, and nothing the window said names it")
            problems += window_counts(path, result, files, reference)
            if path.argv[0] == "clear" and kept_files(files) and not told:
                problems.append("the kept runs are not cleared, and the window said nothing of it")
        problems += window_follow_up(config, path, root, reference)
    return problems


def names(line, source, path):
    """Whether a message line names the file, or a folder of the fixture holding it that could not be read."""
    if source in line:
        return True
    for name in path.files:
        if os.path.basename(name) == source:
            folder = os.path.dirname(name)
            while folder:
                if re.search(r"(^|[\s'\"/])" + re.escape(folder) + r"/?([:'\"\s]|$)", line):
                    return True
                folder = os.path.dirname(folder)
    return False


def stderr_failed(result):
    """A message line the program wrote may be lost to the injection itself."""
    return re.search(r"^\d+\s+write\(2<[^\n]*\(INJECTED\)$", result.log, re.M) is not None


def window_counts(path, result, files, reference):
    """The run's summary counts the files it converted."""
    if path.argv[0] != "run":
        return []
    text = result.report.decode(errors="replace")
    converted = sum(1 for name, text_before in path.files.items() if files.get(name) == reference.after.get(name)
                    and reference.after.get(name) != text_before)
    if re.search(r"^message: Done\.\n(?!\n)", text, re.M) and converted < len(path.files):
        return [f"the summary says Done. with {converted} of {len(path.files)} files converted"]
    match = re.search(r"^(\d+) files? converted\.", text, re.M)
    if match and int(match.group(1)) != converted:
        return [f"the summary counts {match.group(1)} converted, {converted} were"]
    return []


def window_follow_up(config, path, root, reference):
    """What the window kept can still be put back, or cleared: Undo or Clear again, without injection."""
    problems = []
    if path.argv[0] == "clear":
        result, files = follow_up(config, root, ["clear"])
        for name in sorted(kept_files(files)):
            problems.append(f"after a second Clear Kept Runs, without failures, {name} is still kept")
        return problems
    result, files = follow_up(config, root, ["undo"])
    told = result.report.decode(errors="replace")
    for name, text in path.files.items():
        if files.get(name) == text:
            continue
        # Named, with where its original is: the user can take it by hand.
        kept = [k for k, v in kept_files(files).items() if v == text and k.split("/", 1)[1] in told]
        if not (os.path.basename(name) in told and kept):
            problems.append(f"{name}: a second Undo Last Run, without failures, does not put it back nor say where "
                            "its original is")
    return problems


# ---------------------------------------------------------------------------------------------------------------
# The sweep


def count_calls(log, root, skip_start):
    """For each call, the occurrences to fail: strace counts them per call and per tracee, so occurrence K is failed
    in every thread that makes K of them. An occurrence is kept when in some thread it is on target, not on one of
    the event loop's descriptors. With `skip_start`, the calls before the program first touches anything of the run
    or starts a thread (the dynamic loader and Qt's start-up) are left out."""
    seen, started = {}, not skip_start
    pattern = re.compile(r"^(\d+)\s+([a-z0-9_]+)\(")
    root = os.path.realpath(root)
    wanted = {}
    for line in log.splitlines():
        match = pattern.match(line)
        if not match:
            continue
        tracee, call = int(match.group(1)), match.group(2)
        number = seen[(tracee, call)] = seen.get((tracee, call), 0) + 1
        # The program's own work begins with its first thread, or its first touch of the run.
        if not started:
            if call not in THREAD_CALLS and not touches_the_run(line, root):
                continue
            started = True
        if not off_target(line):
            wanted.setdefault(call, set()).add(number)
    return {call: sorted(numbers) for call, numbers in wanted.items()}


def off_target(line):
    """Qt's event loop wakes up through an eventfd, whose writes never fail but with EAGAIN; failed, the loop sleeps
    for ever. Such a failure is not one of the file system's."""
    return re.match(r"^\d+\s+[a-z0-9_]+\(\d+<anon_inode:", line) is not None


def touches_the_run(line, root):
    line = re.sub(r"AT_FDCWD<[^>]*>", "AT_FDCWD", line)  # -y names the working folder, which is the fixture
    if root in line or "<pipe:" in line or "<socket:" in line:
        return True
    return re.search(r'AT_FDCWD, "(?!/)', line) is not None


def occurrences(every, cap):
    """Every occurrence, or with more than `cap` the first and last quarter of the cap and the rest evenly between."""
    if cap <= 0 or len(every) <= cap:
        return every
    edge = cap // 4
    middle = every[edge:-edge]
    step = len(middle) / (cap - 2 * edge)
    return every[:edge] + [middle[int(i * step)] for i in range(cap - 2 * edge)] + every[-edge:]


def reference_for(config, path, work):
    root = os.path.join(work, "clean-" + re.sub(r"\W+", "-", path.name).strip("-"))
    prepare(config, path, root)
    before, _ = snapshot(root)
    result = run_path(config, path, root)
    after, temporaries = snapshot(root)
    if temporaries or result.status not in path.success or (path.kind == "window" and not result.report):
        raise RuntimeError(f"{path.name}: the clean run failed (status {result.status}): "
                           f"{(result.stderr + result.report).decode(errors='replace')}")
    reference = Reference(before, after, result)
    shutil.rmtree(root)
    prepare(config, path, root)
    traced = run_path(config, path, root, trace=path.calls())
    reference.counts = count_calls(traced.log, root, path.kind == "cli")
    shutil.rmtree(root)
    return reference


@dataclass
class Config:
    cli: str
    driver: str
    work: str
    quick: bool
    cap: int
    log: str


def plan(config, paths, references):
    jobs = []
    for path in paths:
        counts = references[path.name].counts
        for call in path.calls():
            if call not in counts:
                continue
            errors = THREAD_ERRORS if call in THREAD_CALLS else FILE_ERRORS
            if config.quick:
                errors, whens = errors[:1], counts[call][:1]
            else:
                whens = occurrences(counts[call], config.cap)
            for error in errors:
                for when in whens:
                    jobs.append((path, call, error, when))
    return jobs


def one_injection(config, path, reference, call, error, when, number):
    root = os.path.join(config.work, f"run{number}")
    prepare(config, path, root)
    result = run_path(config, path, root, trace=[call], inject=(call, error, when))
    injected = [l for l in result.log.splitlines() if l.endswith("(INJECTED)")]
    reached = bool(injected)
    problems = check(config, path, root, result, reference)
    # A lost wake-up of the event loop hangs it, and nothing else.
    if any(off_target(l) for l in injected) and "hung: killed" in problems:
        problems = [f"(off target: {p})" for p in problems]
    command = " ".join(a.replace("{cli}", config.cli) for a in path.argv)
    if path.kind == "window":
        command = f"{config.driver} --root ROOT/window " + command
    shutil.rmtree(root, ignore_errors=True)
    return reached, problems, command, result


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bin", required=True, help="the folder with orvalune-cli and window_driver")
    parser.add_argument("--work", help="where the folder of fixtures is made (default: the temporary folder)")
    parser.add_argument("--quick", action="store_true", help="first occurrences, one error, a few paths")
    parser.add_argument("--paths", help="only the paths whose names contain one of these, comma-separated")
    parser.add_argument("--cap", type=int, default=40, help="occurrences failed per call at most (0: all)")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--log", help="where the problems' details go (default: faults.log in the work folder)")
    args = parser.parse_args()

    if args.work:
        os.makedirs(args.work, exist_ok=True)
    work = tempfile.mkdtemp(prefix="orvalune-faults-", dir=args.work)
    config = Config(os.path.join(args.bin, "orvalune-cli"), os.path.join(args.bin, "window_driver"), work,
                    args.quick, args.cap, args.log or os.path.join(work, "faults.log"))
    paths = cli_paths() + window_paths()
    if args.quick:
        paths = [p for p in paths if p.quick]
    if args.paths:
        wanted = args.paths.split(",")
        paths = [p for p in paths if any(w in p.name for w in wanted)]

    started = time.monotonic()
    references = {p.name: reference_for(config, p, work) for p in paths}
    jobs = plan(config, paths, references)
    print(f"{len(jobs)} runs on {len(paths)} paths, {args.jobs} at a time", flush=True)

    table, unreached, off = {}, 0, 0
    lock = threading.Lock()
    with open(config.log, "w") as log, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(one_injection, config, path, references[path.name], call, error, when, n):
                   (path, call, error, when) for n, (path, call, error, when) in enumerate(jobs)}
        done = 0
        for future in concurrent.futures.as_completed(futures):
            path, call, error, when = futures[future]
            reached, problems, command, result = future.result()
            with lock:
                done += 1
                row = table.setdefault((path.name, call, error), [0, 0])
                row[0] += 1
                unreached += not reached
                aside = bool(problems) and problems[0].startswith("(off target")
                off += aside
                if problems:
                    row[1] += not aside
                    log.write(f"== {path.name}: {call} {error} at occurrence {when}\n")
                    log.write(f"command: {command}\n")
                    log.write(f"injection: strace -f -e inject={call}:error={error}:when={when}\n")
                    log.write(f"status: {result.status}\n")
                    for p in problems:
                        log.write(f"problem: {p}\n")
                    for l in lines(said(path, result))[:20]:
                        log.write(f"  said: {l}\n")
                    log.write("\n")
                    log.flush()
                if done % 200 == 0:
                    print(f"  {done}/{len(jobs)} runs, {time.monotonic() - started:.0f} s", flush=True)

    print(f"{'path':<20} {'call':<16} {'error':<7} {'runs':>5} {'problems':>8}")
    for path in paths:
        for call in path.calls():
            for error in FILE_ERRORS + THREAD_ERRORS:
                if (path.name, call, error) in table:
                    runs, problems = table[(path.name, call, error)]
                    print(f"{path.name:<20} {call:<16} {error:<7} {runs:>5} {problems:>8}")
    total = sum(r[1] for r in table.values())
    print(f"{len(jobs)} runs ({unreached} where the occurrence was not reached, {off} whose problems followed a failure "
          f"of the event loop's eventfd and are not counted), {total} with problems, "
          f"{time.monotonic() - started:.0f} s")
    if total:
        print(f"Details: {config.log}")
        if args.quick:
            with open(config.log) as f:
                sys.stdout.write(f.read())
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
