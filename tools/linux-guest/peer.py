#!/usr/bin/env python3
"""peer.py BYTES SEED: the guest's TCP servers on 127.0.0.1. One port sends BYTES bytes (a seeded
random stream) and closes; the other takes what comes until the guest closes, then closes.
Prints the two ports, then (on stdout, one line each) what the guest received and sent:
"down BYTES SHA256" when the stream went out, "up BYTES SHA256" for what came in."""
import hashlib
import random
import socket
import sys
import threading


def main():
    size, seed = int(sys.argv[1]), int(sys.argv[2])
    data = random.Random(seed).randbytes(size)
    down = socket.socket()
    up = socket.socket()
    for s in (down, up):
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", 0))
        s.listen(1)
    print(f"ports {down.getsockname()[1]} {up.getsockname()[1]}", flush=True)

    def send():
        c, _ = down.accept()
        c.sendall(data)
        c.close()
        print(f"down {len(data)} {hashlib.sha256(data).hexdigest()}", flush=True)

    def receive():
        c, _ = up.accept()
        h, n = hashlib.sha256(), 0
        while True:
            b = c.recv(65536)
            if not b:
                break
            h.update(b)
            n += len(b)
        c.close()
        print(f"up {n} {h.hexdigest()}", flush=True)

    threads = [threading.Thread(target=send, daemon=True), threading.Thread(target=receive, daemon=True)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


if __name__ == "__main__":
    main()
