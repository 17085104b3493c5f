#!/usr/bin/env python3
"""A user break on the real host dialer: a signal, or Ctrl-C typed at its terminal.

usage: exit_signals.py BUILD_DIR CASE

CASE: WHEN-HOW, WHEN being `wait` (during the modem check, the modem switched off) or `password`
(at the password entry), HOW being `int`, `term` or `hup` (the signal sent to the process),
`ctrl-c` (typed at the program's terminal) or `hangup` (its terminal closed). The last two run the
program on a pseudo-terminal, as a live session.

Each way ends with exit code 255, the screen file written and the modem's state kept; a terminal
left open must have its settings back as they were before the program started.
"""
import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

BUILD, CASE = os.path.abspath(sys.argv[1]), sys.argv[2]
WHEN, HOW = CASE.split("-", 1)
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


def main():
    folder = tempfile.mkdtemp(prefix="zarn-signals-")
    with open(os.path.join(folder, "zarndial.cnf"), "w", newline="") as f:
        f.write("numero=555-1234\r\nusuario=demo\r\ntiempo=300\r\n")
    with open(os.path.join(folder, "scenario.txt"), "w") as f:
        f.write("dead=yes\n" if WHEN == "wait" else "")
    screen = os.path.join(folder, "screen.txt")
    env = dict(os.environ, ZARNPC_COM1="sim", ZARNPC_SIM="scenario.txt", ZARNPC_SCREEN=screen)
    program = os.path.join(BUILD, "dialer", "zarndial")
    live = HOW in ("ctrl-c", "hangup")

    if live:
        master, slave = os.openpty()
        before = termios.tcgetattr(slave)

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        proc = subprocess.Popen([program], cwd=folder, env=env, stdin=slave, stdout=slave, stderr=slave,
                                preexec_fn=controlling_terminal)
        out = Output(master)
        # Raw mode without echo tells that the program has taken the terminal.
        wait_for(lambda: not termios.tcgetattr(slave)[3] & termios.ECHO, "the terminal in raw mode")
    else:
        proc = subprocess.Popen([program], cwd=folder, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        out = Output(proc.stdout.fileno())

    if WHEN == "wait":
        wait_for(lambda: "---Comprobando el Modem" in out.text(), "the modem check")
        time.sleep(0.3)  # inside the wait for the modem's answer
    else:
        # The terminal's drawing skips blank cells: compare without blanks.
        wait_for(lambda: PROMPT.replace(" ", "") in out.text().replace(" ", ""), "the password prompt")
        time.sleep(0.2)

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

    check(os.path.exists(screen), "the screen file was written")
    if os.path.exists(screen):
        lines = open(screen, encoding="utf-8").read().split("\n")
        check(len(lines) == 52 and lines[50].startswith("cursor ") and lines[51] == "",
              "the screen file has its 51 lines")
        check("═" * 80 in lines[10], "the screen file shows the separator row")
    # The modem outlives the program: its state is kept however the program ended.
    check(os.path.exists(os.path.join(folder, "zarnsim.com1.state")), "the modem's state was kept")
    if HOW == "ctrl-c":
        after = termios.tcgetattr(slave)
        check(after[:3] == before[:3] and after[3] == before[3] and after[6] == before[6],
              "the terminal's settings are back as they were")
        out.stop()
        os.close(master)
    if live:
        os.close(slave)

    if failures:
        print(out.text())
        sys.exit(1)
    shutil.rmtree(folder)
    print("passed")


main()
