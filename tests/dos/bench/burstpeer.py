#!/usr/bin/env python3
"""burstpeer.py PORT LINES: the far end of DOSBox's null modem for BENCHRX.COM. Listens on
127.0.0.1:PORT, waits after DOSBox connects, sends LINES lines of 64 bytes and "FIN" in one go
(DOSBox passes them on at the line rate), then keeps the connection until DOSBox closes it."""
import socket, sys, time
port, lines = int(sys.argv[1]), int(sys.argv[2])
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(('127.0.0.1', port))
server.listen(1)
print('listening on', port, flush=True)
conn, _ = server.accept()
time.sleep(1.5)
letters = bytes(ord('A') + i % 26 for i in range(58))
conn.sendall(b''.join(b'%04d' % n + letters + b'\r\n' for n in range(lines)) + b'FIN\r\n')
conn.settimeout(120)
try:
    while conn.recv(4096):
        pass
except OSError:
    pass
