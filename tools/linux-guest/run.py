#!/usr/bin/env python3
"""run.py: boots the guest (see ../linux-guest.sh) once per case and reports what it measured.

  run.py --kernel K --initrd I --zarnsim Z --shim S [--short] [--bench] [--cases LIST]

A case is PEER-MODE: PEER is sim (zarnsim on TCP), simdev (zarnsim --device on QEMU's
pseudo-terminal) or classic (Debian's slirp on QEMU's pseudo-terminal, inside a network namespace
with loopback alone), MODE slip or cslip. Every case checks the bytes both ways; --short runs
sim-cslip with a small transfer and fails unless the login, the ping, both transfers and the
guest's checksum counters are all right."""
import argparse
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LINE_BPS = 38400
TRICKLE_US = 260   # 38400 bit/s, 10 bits a byte


def kvm_usable():
    # Software emulation unless asked: a /dev/kvm inside a virtual machine may exist and still
    # hang the guest (no nested virtualisation).
    return os.environ.get("ZARN_QEMU_KVM") == "1" and os.access("/dev/kvm", os.R_OK | os.W_OK)


class Proc:
    """A process we started, with what it printed."""

    def __init__(self, args, line=None, **kw):
        if line is None:
            self.p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)
        else:   # a program that talks on its terminal: all three on the line
            self.p = subprocess.Popen(args, stdin=line, stdout=line, stderr=line, **kw)
        self.out = b""

    def read_until(self, pattern, seconds):
        end = time.time() + seconds
        while time.time() < end:
            m = re.search(pattern, self.out)
            if m:
                return m
            r, _, _ = select.select([self.p.stdout], [], [], 0.2)
            if r:
                chunk = os.read(self.p.stdout.fileno(), 4096)
                if not chunk:
                    break
                self.out += chunk
        return re.search(pattern, self.out)

    def drain(self):
        while self.p.stdout and select.select([self.p.stdout], [], [], 0)[0]:
            chunk = os.read(self.p.stdout.fileno(), 4096)
            if not chunk:
                break
            self.out += chunk

    def usage(self):
        """CPU seconds and peak resident memory in KB, while it still runs."""
        try:
            stat = open(f"/proc/{self.p.pid}/stat").read()
            fields = stat[stat.rindex(")") + 2:].split()
            cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
            hwm = re.search(r"VmHWM:\s+(\d+)", open(f"/proc/{self.p.pid}/status").read())
            return cpu, int(hwm.group(1)) if hwm else 0
        except (OSError, ValueError):
            return None, None

    def stop(self):
        if self.p.poll() is None:
            self.p.terminate()
            try:
                self.p.wait(5)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait()


def snmp(lines, proto):
    for l in lines:
        m = re.match(rf"GUEST SNMP {proto}: (.*?) {proto}: (.*)", l)
        if m:
            return dict(zip(m.group(1).split(), (int(v) for v in m.group(2).split())))
    return {}


def run_case(a, peer, mode, down, up_kb, pings, work):
    user, password = "linux", "guest-" + os.urandom(4).hex()
    peer_py = Proc([sys.executable, os.path.join(HERE, "peer.py"), str(down), "7"]
                   if peer != "classic" else
                   ["unshare", "-n", "sh", "-c",
                    f"ip link set lo up && exec {sys.executable} {os.path.join(HERE, 'peer.py')} {down} 7"])
    m = peer_py.read_until(rb"ports (\d+) (\d+)", 10)
    if not m:
        return {"error": "the TCP servers did not start: " + peer_py.out.decode(errors="replace")}
    down_port, up_port = int(m.group(1)), int(m.group(2))
    server = None
    console = os.path.join(work, f"{peer}-{mode}.console")
    log = os.path.join(work, f"{peer}-{mode}.zarnsim.log")
    accounts = os.path.join(work, "accounts")
    with open(accounts, "w") as f:
        f.write(f"{user}:{password}\n")
    os.chmod(accounts, 0o600)
    scenario = os.path.join(work, "scenario")
    with open(scenario, "w") as f:
        f.write(f'trickle_us={TRICKLE_US}\nconnect=" 38400"\n')
    zarnsim = [a.zarnsim, "--scenario", scenario, "--accounts", accounts, "--ip", "loopback", "--log", log]
    qemu = ["qemu-system-x86_64", "-accel", "kvm" if kvm_usable() else "tcg", "-m", "256", "-nodefaults",
            "-display", "none", "-no-reboot", "-kernel", a.kernel, "-initrd", a.initrd,
            "-serial", "file:" + console]
    append = (f"console=ttyS0 panic=-1 quiet zmode={mode} zping={pings} zdown={1 if down else 0} "
              f"zdownport={down_port} zup={up_kb} zupport={up_port} "
              f"zdial={'no' if peer == 'classic' else 'yes'} zuser={user} zpass={password}")
    if peer == "sim":
        server = Proc(zarnsim + ["--listen", "127.0.0.1:0"])
        m = server.read_until(rb"listening on (\d+)", 10)
        if not m:
            return {"error": "zarnsim did not start: " + server.out.decode(errors="replace")}
        # nodelay: QEMU writes the guest's bytes one at a time; without it they wait for the
        # acknowledgement of the last (40 ms with a delayed ack), which a ping's round trip shows.
        qemu += ["-chardev", f"socket,id=line,host=127.0.0.1,port={int(m.group(1))},nodelay=on",
                 "-serial", "chardev:line"]
    else:
        qemu += ["-serial", "pty"]
    vm = Proc(qemu + ["-append", append])
    if peer != "sim":
        m = vm.read_until(rb"char device redirected to (/dev/pts/\d+)", 20)
        if not m:
            vm.stop()
            return {"error": "no pseudo-terminal from QEMU: " + vm.out.decode(errors="replace")}
        pts = m.group(1).decode()
        if peer == "simdev":
            server = Proc(zarnsim + ["--device", pts])
        else:
            fd = os.open(pts, os.O_RDWR | os.O_NOCTTY)
            env = dict(os.environ, LD_PRELOAD=a.shim)
            server = Proc(["nsenter", f"--net=/proc/{peer_py.p.pid}/ns/net", "slirp", f"baudrate {LINE_BPS}"],
                          line=fd, env=env)
            os.close(fd)
    started = time.time()
    limit = 120 + (down + up_kb * 1024) * 10 / LINE_BPS * 3
    while vm.p.poll() is None and time.time() - started < limit:
        time.sleep(0.5)
        if os.path.exists(console) and b"GUEST DONE" in open(console, "rb").read():
            break
    cpu, mem = server.usage() if server else (None, None)
    vm.stop()
    time.sleep(0.5)
    server.stop()
    peer_py.stop()
    peer_py.drain()
    text = open(console, errors="replace").read() if os.path.exists(console) else ""
    lines = [l.strip() for l in text.splitlines() if l.startswith("GUEST ")]
    r = {"peer": peer, "mode": mode, "cpu": cpu, "mem": mem, "lines": lines, "wall": time.time() - started}
    if any(l.startswith("GUEST FAIL") for l in lines) or not any(l == "GUEST DONE" for l in lines):
        r["error"] = "the guest did not finish: " + " | ".join(lines[-5:] or text.splitlines()[-5:])
    r["login"] = any(l.startswith("GUEST LOGIN") for l in lines) or peer == "classic"
    for l in lines:
        m = re.match(r"GUEST PING .*?(\d+) packets transmitted, (\d+) packets received.*?= ([\d.]+)/([\d.]+)/([\d.]+) ms", l)
        if m:
            r["ping"] = (int(m.group(1)), int(m.group(2)), float(m.group(4)), float(m.group(5)))
        m = re.match(r"GUEST PING .*?(\d+) packets transmitted, (\d+) packets received", l)
        if m and "ping" not in r:
            r["ping"] = (int(m.group(1)), int(m.group(2)), None, None)
        m = re.match(r"GUEST (DOWN|UP) bytes (\d+) ms (\d+)(?: timed (\d+))? sha (\w+)", l)
        if m:
            timed = int(m.group(4)) if m.group(4) else int(m.group(2))
            r[m.group(1).lower()] = (int(m.group(2)), int(m.group(3)), m.group(5), timed)
        m = re.match(r"GUEST DEV sl0:\s*(.*)", l)
        if m:
            v = [int(x) for x in m.group(1).split()]
            r["rx"] = {"packets": v[1], "errs": v[2], "drop": v[3], "frame": v[5]}
    host = peer_py.out.decode(errors="replace")
    hd = re.search(r"down (\d+) (\w+)", host)
    hu = re.search(r"up (\d+) (\w+)", host)
    r["down_ok"] = not down or bool(hd and "down" in r and r["down"][2] == hd.group(2))
    r["up_ok"] = not up_kb or bool(hu and "up" in r and r["up"][2] == hu.group(2) and int(hu.group(1)) == r["up"][0])
    tcp, udp, ip = snmp(lines, "Tcp"), snmp(lines, "Udp"), snmp(lines, "Ip")
    r["csum"] = tcp.get("InCsumErrors", 0) + udp.get("InCsumErrors", 0)
    r["tcp_in_errs"] = tcp.get("InErrs", 0)
    r["ip_hdr_errs"] = ip.get("InHdrErrors", 0)
    r["retrans"] = tcp.get("RetransSegs", 0)
    if peer != "classic" and os.path.exists(log):
        s = open(log, errors="replace").read()
        m = re.findall(r"ip: session end: .*?\((\d+) packets from the PC, (\d+) to it, (\d+) dropped, (\d+) for the PC dropped", s)
        if m:
            r["server_counts"] = tuple(int(x) for x in m[-1])
    return r


def fraction(t):
    """The bytes timed over the line's capacity in their time."""
    if not t or not t[1]:
        return None
    return t[3] * 10 / (t[1] / 1000) / LINE_BPS


def show(results):
    head = ("case", "down", "up", "csum", "lost", "ping avg/max ms", "CPU s", "mem KB", "bytes", "retrans")
    rows = []
    for r in results:
        name = f"{r['peer']}-{r['mode']}"
        if "error" in r and "lines" not in r:
            rows.append((name, "error: " + r["error"][:60]) + ("",) * 8)
            continue
        lost = "?"
        if "server_counts" in r and "rx" in r:
            _, to_pc, _, dropped = r["server_counts"]
            lost = f"{to_pc - r['rx']['packets']} (+{dropped} counted)"
        elif "rx" in r:
            lost = f"? ({r['rx']['errs']} rx errors)"
        f = lambda v: f"{v:.3f}" if v is not None else "-"
        p = r.get("ping")
        ping = f"{p[1]}/{p[0]} {p[2]}/{p[3]}" if p and p[2] is not None else (f"{p[1]}/{p[0]}" if p else "-")
        ok = ("ok" if r["down_ok"] and r["up_ok"] else "WRONG")
        rows.append((name, f(fraction(r.get("down"))), f(fraction(r.get("up"))), str(r["csum"]), lost, ping,
                     f"{r['cpu']:.2f}" if r["cpu"] is not None else "-", str(r["mem"] or "-"), ok,
                     str(r["retrans"])))
        if "error" in r:
            rows.append(("", "error: " + r["error"][:100]) + ("",) * 8)
    widths = [max(len(str(x[i])) for x in rows + [head]) for i in range(len(head))]
    for row in [head] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(row, widths)).rstrip())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kernel", required=True)
    ap.add_argument("--initrd", required=True)
    ap.add_argument("--zarnsim", required=True)
    ap.add_argument("--shim", required=True)
    ap.add_argument("--short", action="store_true")
    ap.add_argument("--cases", default="sim-slip,sim-cslip,simdev-cslip")
    ap.add_argument("--down", type=int, default=200 * 1024)
    ap.add_argument("--up", type=int, default=100, help="KB")
    ap.add_argument("--pings", type=int, default=10)
    a = ap.parse_args()
    if a.short:
        a.cases, a.down, a.up, a.pings = "sim-cslip", 24 * 1024, 8, 3
    work = tempfile.mkdtemp(prefix="zarn-linux-guest-")
    print(f"QEMU with {'KVM' if kvm_usable() else 'software emulation (TCG)'}; line {LINE_BPS} bit/s; "
          f"{a.down} bytes down, {a.up} KB up", flush=True)
    results = []
    for case in a.cases.split(","):
        peer, mode = case.split("-")
        r = run_case(a, peer, mode, a.down, a.up, a.pings, work)
        results.append(r)
        print(f"{case}: {'error: ' + r['error'] if 'error' in r else 'done'} ({r.get('wall', 0):.0f} s)", flush=True)
    print(f"\nthroughput as a fraction of the {LINE_BPS} bit/s line (payload bits / line bits); csum: the guest's "
          f"TCP and UDP InCsumErrors; lost: packets the server sent that the guest did not get (+ those the "
          f"server dropped and counted); ping: answered/sent avg/max; CPU and peak memory of the server")
    show(results)
    bad = [r for r in results if "error" in r or not r.get("down_ok") or not r.get("up_ok") or r.get("csum")
           or not r.get("login") or not r.get("ping") or r["ping"][1] == 0]
    # The classic peer is only a yardstick: its own failures (its compressed upload stalls) are
    # shown, and the exit status is ours.
    ours = [r for r in bad if r.get("peer") != "classic"]
    theirs = [r for r in bad if r.get("peer") == "classic"]
    name = lambda rs: ", ".join(f"{r.get('peer')}-{r.get('mode')}" for r in rs)
    if theirs:
        print(f"the classic peer failed: {name(theirs)} (its own failure, not counted in the exit status)")
    if ours:
        print("FAILED: " + name(ours))
    if bad:
        print(f"the work files (consoles, logs) are kept in {work}")
        return 1 if ours else 0
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
