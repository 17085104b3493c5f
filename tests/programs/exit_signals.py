#!/usr/bin/env python3
"""A user break on the real host dialer: a signal, or Ctrl-C typed at its terminal, wherever the
program waits; and a start with a standard descriptor closed.

usage: exit_signals.py BUILD_DIR CASE

CASE: WHEN-HOW, WHEN being `wait` (during the modem check, the modem switched off), `password`
(at the password entry), `driver` (while the started termin.com hangs; `stubborn-driver`: one that
ignores SIGTERM and SIGHUP, and is killed), `stdout-full` (writing to a
full pipe that nobody reads) or `settings-fifo` (reading a zarndial.cnf that is a FIFO whose writer
sends nothing); HOW being `int`, `term` or `hup` (the signal sent to the process), `ctrl-c` (typed at
the program's terminal), `hangup` (its terminal closed) or `hangup-first` (its terminal closed, the
program seeing the hang-up in its read before the SIGHUP that goes with it, held blocked here). The
last three run the program on a pseudo-terminal, as a live session.

Each way ends with exit code 255, the screen file written and the modem's state kept; a terminal
left open must have its settings back as they were before the program started; a started program
must not outlive the dialer.

CASE `stdin-closed` or `stdout-closed`: the program started with that descriptor closed runs as
with /dev/null there: with a TCP peer the socket is not its keyboard, and the simulator's log gets
none of the headless log.
"""
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

BUILD, CASE = os.path.abspath(sys.argv[1]), sys.argv[2]
HOWS = ("ctrl-c", "hangup", "hangup-first", "int", "term", "hup")
WHEN, HOW = next(((CASE[:-len(h) - 1], h) for h in HOWS if CASE.endswith("-" + h)), (CASE, None))
PROMPT = "Palabra de paso de demo: "
SIGNALS = {"int": signal.SIGINT, "term": signal.SIGTERM, "hup": signal.SIGHUP}
LIMIT = 60  # seconds for any one wait of this script
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def wait_for(predicate, what):
    end = time.monotonic() + LIMIT
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.02)
    failures.append("gave up waiting for " + what)
    return False


class Output:
    """Collects a file descriptor's output in a thread."""

    def __init__(self, fd):
        self.data = bytearray()
        self.fd = fd
        self.stopping = False
        self.thread = threading.Thread(target=self.pump, daemon=True)
        self.thread.start()

    def pump(self):
        # Never blocked in a read: a descriptor closed under a blocked read stays open meanwhile.
        while not self.stopping:
            if not select.select([self.fd], [], [], 0.05)[0]:
                continue
            try:
                b = os.read(self.fd, 4096)
            except OSError:
                return
            if not b:
                return
            self.data.extend(b)

    def stop(self):
        self.stopping = True
        self.thread.join()

    def text(self):
        # The terminal's drawing without its control sequences.
        return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", self.data.decode("utf-8", "replace"))


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def running(pid):
    """True while `pid` is a live process (not gone, not a zombie)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def waits_on(pid, target):
    """True while `pid` is blocked in a system call on a descriptor open on `target` (a path, or
    "pipe:[INODE]"): a read or a write of it, or a poll whose first entry is it."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
        if len(fields) < 2 or not fields[0].isdigit():  # running, or not in a system call
            return False
        fd = int(fields[1], 16)
        if fd >= 1 << 16:  # not a descriptor: the address of poll's array of (fd, events)
            with open("/proc/%d/mem" % pid, "rb") as mem:
                mem.seek(fd)
                fd = struct.unpack("i", mem.read(4))[0]
        return os.readlink("/proc/%d/fd/%d" % (pid, fd)) == target
    except (OSError, ValueError, struct.error):
        return False


def full_pipe():
    """A pipe whose buffer is already full: a write to it waits until someone reads."""
    r, w = os.pipe()
    fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)
    os.set_blocking(w, False)
    try:
        while True:
            os.write(w, b"x" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(w, True)
    return r, w


def make_folder():
    folder = tempfile.mkdtemp(prefix="zarn-signals-")
    if WHEN == "settings-fifo":
        os.mkfifo(os.path.join(folder, "zarndial.cnf"))
    else:
        with open(os.path.join(folder, "zarndial.cnf"), "w", newline="") as f:
            f.write("numero=555-1234\r\nusuario=demo\r\ntiempo=300\r\n")
    with open(os.path.join(folder, "scenario.txt"), "w") as f:
        f.write("dead=yes\n" if WHEN == "wait" else "")
    if WHEN.endswith("driver"):
        for name in ("termin.com", "slipper.exe", "cslipper.exe"):
            shutil.copy(os.path.join(BUILD, "tests", "standins", name), folder)
    return folder


def closed_descriptor():
    """Starts the dialer with standard input or output closed."""
    folder = make_folder()
    program = os.path.join(BUILD, "dialer", "zarndial")
    env = dict(os.environ, ZARNPC_COM1="sim", ZARNPC_SIM="scenario.txt")
    sim = None
    if WHEN == "stdin-closed":
        sim = subprocess.Popen([os.path.join(BUILD, "sim", "zarnsim"), "--scenario", "scenario.txt",
                                "--log", "sim.log", "--listen", "127.0.0.1:0"], cwd=folder,
                               stdout=subprocess.PIPE, text=True)
        env["ZARNPC_COM1"] = "tcp:127.0.0.1:%d" % int(sim.stdout.readline().split()[-1])
        proc = subprocess.Popen([program], cwd=folder, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, preexec_fn=lambda: os.close(0))
    else:
        proc = subprocess.Popen([program], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1))
    try:
        output, errors = proc.communicate(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        proc.kill()
        output, errors = proc.communicate()
        failures.append("the program did not end")
    output = output or errors
    if sim:
        sim.terminate()
        sim.wait()
    text = output.decode("utf-8", "replace")
    # No key can come: the dialogue gets as far as the password, whose read fails.
    check(proc.returncode == 104, "exit code %s, expected 104" % proc.returncode)
    if WHEN == "stdin-closed":
        check("Palabra de paso de demo: Runtime error 104" in text, "the dialogue reached the password")
    else:
        log = open(os.path.join(folder, "zarnsim.log"), encoding="utf-8", errors="replace").read()
        check("Comprobando" not in log, "the simulator's log got none of the headless log")
        check("server: login name \"demo\"" in log, "the dialogue reached the password")
        text = log
    if failures:
        print(text)
        sys.exit(1)
    shutil.rmtree(folder)
    print("passed")


def main():
    if HOW is None:
        return closed_descriptor()
    folder = make_folder()
    screen = os.path.join(folder, "screen.txt")
    env = dict(os.environ, ZARNPC_COM1="sim", ZARNPC_SIM="scenario.txt", ZARNPC_SCREEN=screen)
    if WHEN.endswith("driver"):
        env["STANDIN_HOLD"] = "termin.com"
        env["STANDIN_STUBBORN"] = "1" if WHEN == "stubborn-driver" else "0"
    program = os.path.join(BUILD, "dialer", "zarndial")
    live = HOW in ("ctrl-c", "hangup", "hangup-first")
    writer = None

    if live:
        master, slave = os.openpty()
        before = termios.tcgetattr(slave)

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if HOW == "hangup-first":
                signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGHUP])

        proc = subprocess.Popen([program], cwd=folder, env=env, stdin=slave, stdout=slave, stderr=slave,
                                preexec_fn=controlling_terminal)
        out = Output(master)
        # Raw mode without echo tells that the program has taken the terminal.
        wait_for(lambda: not termios.tcgetattr(slave)[3] & termios.ECHO, "the terminal in raw mode")
    elif WHEN == "stdout-full":
        r, w = full_pipe()
        proc = subprocess.Popen([program], cwd=folder, env=env, stdin=subprocess.PIPE, stdout=w,
                                stderr=subprocess.DEVNULL)
        os.close(w)
        out = None
    else:
        if WHEN == "settings-fifo":  # a writer that never writes
            writer = os.open(os.path.join(folder, "zarndial.cnf"), os.O_RDWR)
        proc = subprocess.Popen([program], cwd=folder, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        out = Output(proc.stdout.fileno())

    child = None
    if WHEN == "wait":
        wait_for(lambda: "---Comprobando el Modem" in out.text(), "the modem check")
        time.sleep(0.3)  # inside the wait for the modem's answer
    elif WHEN == "password":
        # The terminal's drawing skips blank cells: compare without blanks.
        wait_for(lambda: PROMPT.replace(" ", "") in out.text().replace(" ", ""), "the password prompt")
        time.sleep(0.2)
    elif WHEN.endswith("driver"):
        wait_for(lambda: PROMPT in out.text(), "the password prompt")
        proc.stdin.write(b"zarn\r")
        proc.stdin.flush()
        wait_for(lambda: "termin.com: holding" in out.text(), "termin.com started")
        child = next(iter(children(proc.pid)), None)
        check(child is not None, "termin.com runs as the dialer's child")
    elif WHEN == "stdout-full":
        wait_for(lambda: waits_on(proc.pid, "pipe:[%d]" % os.fstat(r).st_ino), "the write to the full pipe")
    else:
        fifo = os.path.join(folder, "zarndial.cnf")
        wait_for(lambda: waits_on(proc.pid, fifo), "the read of the settings")

    if HOW in SIGNALS:
        proc.send_signal(SIGNALS[HOW])
    elif HOW == "ctrl-c":
        os.write(master, b"\x03")
    else:
        out.stop()
        os.close(master)  # the terminal goes away: its session is sent SIGHUP

    try:
        rc = proc.wait(LIMIT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        rc = None
        failures.append("the program did not end after the break")
    check(rc == 255, "exit code %s, expected 255" % rc)
    if child is not None:
        check(not running(child), "the started program ended with the dialer")
        if running(child):
            os.kill(child, signal.SIGKILL)
    if writer is not None:
        os.close(writer)
    if WHEN == "stdout-full":
        os.close(r)

    check(os.path.exists(screen), "the screen file was written")
    dialogue = WHEN != "settings-fifo"  # the settings read first: no panes yet, the modem untouched
    if os.path.exists(screen):
        lines = open(screen, encoding="utf-8").read().split("\n")
        check(len(lines) == 52 and lines[50].startswith("cursor ") and lines[51] == "",
              "the screen file has its 51 lines")
        check(not dialogue or "═" * 80 in lines[10], "the screen file shows the separator row")
    # The modem outlives the program: its state is kept however the program ended.
    check(not dialogue or os.path.exists(os.path.join(folder, "zarnsim.com1.state")), "the modem's state was kept")
    if HOW == "ctrl-c":
        after = termios.tcgetattr(slave)
        check(after[:3] == before[:3] and after[3] == before[3] and after[6] == before[6],
              "the terminal's settings are back as they were")
        out.stop()
        os.close(master)
    if live:
        os.close(slave)

    if failures:
        if out is not None:
            print(out.text())
        sys.exit(1)
    shutil.rmtree(folder)
    print("passed")


main()
