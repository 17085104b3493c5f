#!/usr/bin/env python3
"""file-server.py SERVICE...: small TCP servers on 127.0.0.1 for the DOS TCP client, one for each
SERVICE, which is one of
  PORT=FILE          each connection gets FILE's bytes, then the server closes
  PORT=FILE@N        only the first N bytes of FILE: the server closes early
  PORT=echo          what the client sent, once it has closed its side
PORT 0 takes any free port. Prints "listening on PORT..." (each service's port, in order) when all
are ready, then for each connection "PORT: sent N bytes, CRC-32 XXXXXXXX" (with "received ..." for
echo). Serves until it is stopped."""
import socket
import sys
import threading
import zlib


def serve(s, port, data):
    while True:
        c, _ = s.accept()
        with c:
            out = data
            if data is None:
                got = bytearray()
                while chunk := c.recv(65536):
                    got += chunk
                print("%d: received %d bytes, CRC-32 %08X" % (port, len(got), zlib.crc32(got)), flush=True)
                out = bytes(got)
            try:
                c.sendall(out)
                c.shutdown(socket.SHUT_WR)
                print("%d: sent %d bytes, CRC-32 %08X" % (port, len(out), zlib.crc32(out)), flush=True)
                c.settimeout(5)
                while c.recv(65536):  # the client's FIN before the socket is closed
                    pass
            except OSError as e:
                print("%d: %s" % (port, e), flush=True)


def main():
    args = sys.argv[1:]
    if not args or args[0] in ("-h", "--help"):
        print(__doc__)
        sys.exit(0 if args else 2)
    services = []
    for a in args:
        port, _, what = a.partition("=")
        try:
            port = int(port)
            if what == "echo":
                data = None
            else:
                name, _, limit = what.partition("@")
                with open(name, "rb") as f:
                    data = f.read()
                if limit:
                    data = data[: int(limit)]
        except (ValueError, OSError) as e:
            sys.exit("file-server.py: bad service %r: %s" % (a, e))
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", port))
        s.listen(4)
        services.append((s, s.getsockname()[1], data))
    print("listening on " + " ".join(str(p) for _, p, _ in services), flush=True)
    for s, port, data in services:
        threading.Thread(target=serve, args=(s, port, data), daemon=True).start()
    threading.Event().wait()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
