#!/usr/bin/env python3
"""The real host binaries against the standalone simulator over TCP, on the wall clock.

usage: e2e_tcp.py BUILD_DIR CASE      CASE: connect-and-hang-up | wrong-passwords | device

"device" wires COM1 to a serial device: a pseudo-terminal whose other end the simulator serves.

The password is written on the program's standard input only once its password prompt has
appeared on standard output (a key typed ahead would end every wait), and it must show up in
no output, screen file, file or log.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading

BUILD, CASE = sys.argv[1], sys.argv[2]
PROMPT = "Palabra de paso de demo: "
PASSWORD = "Quetzal81"  # distinctive, so that any trace of it is found
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def start_simulator(folder, pty=False):
    scenario = os.path.join(folder, "scenario.txt")
    with open(scenario, "w") as f:
        f.write("account=demo:%s\n" % PASSWORD)
    line_end = ["--pty"] if pty else ["--listen", "127.0.0.1:0"]
    sim = subprocess.Popen([os.path.join(BUILD, "sim", "zarnsim"), "--scenario", scenario,
                            "--log", os.path.join(folder, "sim.log")] + line_end,
                           stdout=subprocess.PIPE, text=True)
    line = sim.stdout.readline()
    if pty:
        assert line.startswith("pty "), line
        return sim, line.split()[-1]
    assert line.startswith("listening on "), line
    return sim, "tcp:127.0.0.1:%d" % int(line.split()[-1])


def run(program, folder, line, answers, timeout=120):
    """Runs a program headless; each time the prompt shows, writes the next answer."""
    env = dict(os.environ, ZARNPC_COM1=line, ZARNPC_SCREEN="screen-%s.txt" % program)
    proc = subprocess.Popen([program_path(program)], cwd=folder, env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = bytearray()
    pending = list(answers)

    def pump():
        seen = 0
        while True:
            b = proc.stdout.read1(4096)
            if not b:
                return
            out.extend(b)
            text = out.decode("utf-8", "replace")
            while pending and text.count(PROMPT) > seen:
                seen += 1
                proc.stdin.write(pending.pop(0).encode())
                proc.stdin.flush()

    t = threading.Thread(target=pump)
    t.start()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        failures.append("%s did not end within %d s" % (program, timeout))
    t.join()
    return proc.returncode, out.decode("utf-8", "replace")


def program_path(program):
    return os.path.join(BUILD, "dialer", "zarndial") if program == "zarndial" else os.path.join(BUILD, "cuelga", "cuelga")


def main():
    folder = tempfile.mkdtemp(prefix="zarn-e2e-")
    for p in ("termin.com", "slipper.exe", "cslipper.exe"):
        shutil.copy(os.path.join(BUILD, "tests", "standins", p), folder)
    with open(os.path.join(folder, "zarndial.cnf"), "w", newline="") as f:
        f.write("baudios=2400\r\nnumero=555-1234\r\npuerta=com1\r\nusuario=demo\r\ntiempo=300\r\n")
    sim, port = start_simulator(folder, pty=CASE == "device")
    outputs = []
    try:
        if CASE == "device":
            rc, out = run("zarndial", folder, port, [PASSWORD + "\r"])
            outputs.append(out)
            check(rc == 0, "zarndial over the device: exit code %s, expected 0" % rc)
            check("...Mi nùmero IP es el 10.0.0.2" in out, "address read over the device")
            rc, out = run("cuelga", folder, port, [])
            outputs.append(out)
            check(rc == 0 and "---Colgado el teléfono" in out, "cuelga over the device: exit code %s" % rc)
        elif CASE == "connect-and-hang-up":
            rc, out = run("zarndial", folder, port, [PASSWORD + "\r"])
            outputs.append(out)
            check(rc == 0, "zarndial exit code %s, expected 0" % rc)
            check("---Lanzado el SLIP" in out and "Colgando" not in out, "zarndial started the driver, no hang-up")
            check(open(os.path.join(folder, "cuelga.cnf"), newline="").read() ==
                  "baudios=2400\r\npuerta=com1\r\ntiempo=300\r\n", "cuelga.cnf")
            rc, out = run("cuelga", folder, port, [])
            outputs.append(out)
            check(rc == 0, "cuelga exit code %s, expected 0" % rc)
            check("---Colgado el teléfono" in out, "cuelga hung up")
            log = open(os.path.join(folder, "standins.log")).read()
            check(log == "termin.com: 0x66\nslipper.exe: com1 vec=0x66 baud=2400 ether\ntermin.com: 0x66\n",
                  "stand-ins started as expected: %r" % log)
            check(not os.path.exists(os.path.join(folder, "pktdrv.res")), "driver removed")
        else:
            rc, out = run("zarndial", folder, port, ["a\r", "b\r", "c\r"])
            outputs.append(out)
            check(rc == 1, "zarndial exit code %s, expected 1" % rc)
            check(out.count("***Palabra de paso incorrecta. Vuelva a intentarlo") == 2, "two rejections shown")
            check("**¡Demasiados Intentos. El servidor ha cortado" in out, "server hung up")
            check("---Colgado el teléfono" in out, "hung up")
    finally:
        sim.terminate()
        sim.wait(10)
    simlog = open(os.path.join(folder, "sim.log")).read()
    if CASE != "wrong-passwords":
        check("call down" in simlog, "the simulator saw the call end")
    # The password appears nowhere.
    texts = outputs + [simlog]
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path) and not os.access(path, os.X_OK) and name != "scenario.txt":
            texts.append(open(path, "rb").read().decode("latin-1"))
    check(not any(PASSWORD in t for t in texts), "the password shows somewhere")
    if failures:
        print("\n".join(outputs))
        print(simlog)
        sys.exit(1)
    shutil.rmtree(folder)
    print("1 passed, 0 failed")


main()
