// PKTGET.COM PC GATEWAY HOST:PORT FILE [send=FILE | line=TEXT]: a TCP connection from address PC
// to HOST:PORT through the packet driver found by its signature (software interrupts 60h to 80h),
// SLIP (class 6) or Ethernet (class 1, the gateway's address asked for with ARP first). What is
// given with send= (a file) or line= (the rest of the command line, then CR LF) is sent first,
// followed by our FIN; everything the server sends until it closes goes into FILE. Shows the
// bytes, the time, the throughput and the CRC-32 of what came. Ctrl-Break stops it (the server
// gets a reset). Exit code 0: the server closed and all it sent is in FILE; 1: no ARP answer, the
// connection refused, reset or timed out; 2: no driver, or a wrong command line (FILE the file
// to send among them); 3: a file could not be created, read or written; 8: too little memory;
// 255: stopped with Ctrl-Break.
#include "pktdrv/client.h"
#include "pktdrv/ipbytes.h"
#include "pktdrv/ticks.h"
#include "pktdrv/tcp.h"

using namespace pktapi;

extern "C" const char kProgramName[] = "PKTGET";

namespace {
// The BIOS's tick count, run on past midnight (ticks.h), so that no wait or time-out jumps then.
uint32_t Clock() {
  static TickClock clock;
  uint16_t high, low;
  do high = FarPeekW(0x40, 0x6E), low = FarPeekW(0x40, 0x6C);
  while (high != FarPeekW(0x40, 0x6E));
  return clock.Next((uint32_t)high << 16 | low);
}
}  // namespace
uint16_t Ticks() { return (uint16_t)Clock(); }

namespace {
Tcp tcp;
uint16_t outFile, sendFile;
bool outFailed, readFailed;
const char* line;
uint16_t lineLength;
uint32_t crc = 0xFFFFFFFF;

// INT 21h with AX, BX, CX, DX: AX back, *carry its carry flag.
uint16_t Dos(uint16_t ax, uint16_t bx, uint16_t cx, const void* dx, bool* carry) {
  uint8_t c;
  asm volatile("int $0x21\n\tsetc %1" : "+a"(ax), "=qm"(c) : "b"(bx), "c"(cx), "d"(dx) : "cc", "memory");
  *carry = c;
  return ax;
}

// The length of the open file `h` (a seek to its end).
uint32_t SeekEnd(uint16_t h, bool* carry) {
  uint16_t ax = 0x4202, dx = 0;
  uint8_t c;
  asm volatile("int $0x21\n\tsetc %2" : "+a"(ax), "+d"(dx), "=qm"(c) : "b"(h), "c"((uint16_t)0) : "cc", "memory");
  *carry = c;
  return (uint32_t)dx << 16 | ax;
}

bool Starts(const char* s, const char* word) {
  while (*word)
    if (*s++ != *word++) return false;
  return true;
}
void Mac(const uint8_t* a) {
  for (int i = 0; i < 6; ++i) i ? out.Char(':') : (void)0, out.Hex(a[i], 2);
}

// CRC-32 (the one of zip and Ethernet), four bits at a time.
void Crc(const uint8_t* p, uint16_t n) {
  static const uint32_t kNibble[16] = {
      0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC, 0x76DC4190, 0x6B6B51F4, 0x4DB26158, 0x5005713C,
      0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C, 0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C};
  uint32_t c = crc;
  for (uint16_t i = 0; i < n; ++i) {
    c ^= p[i];
    c = (c >> 4) ^ kNibble[c & 15];
    c = (c >> 4) ^ kNibble[c & 15];
  }
  crc = c;
}

// The connection's packets out: behind an Ethernet header to the gateway on the Ethernet face.
bool SendIp(const uint8_t* ip, uint16_t n) {
  if (cls != kClassEthernet) return SendFrame(ip, n);
  Copy(frame, gatewayMac, 6);
  Copy(frame + 6, pcMac, 6);
  Put16(frame + 12, 0x0800);
  Copy(frame + 14, ip, n);
  return SendFrame(frame, (uint16_t)(n + 14));
}
uint16_t ReadData(uint32_t offset, uint8_t* to, uint16_t n) {
  if (line) {
    for (uint16_t i = 0; i < n; ++i, ++offset)
      to[i] = offset < lineLength ? (uint8_t)line[offset] : (uint8_t)(offset == lineLength ? '\r' : '\n');
    return n;
  }
  bool carry;
  Dos(0x4200, sendFile, (uint16_t)(offset >> 16), (const void*)(uintptr_t)(uint16_t)offset, &carry);
  const uint16_t got = carry ? 0 : Dos(0x3F00, sendFile, n, to, &carry);
  if (carry || got != n) readFailed = true;
  return carry || got != n ? 0 : n;
}
bool WriteData(const uint8_t* p, uint16_t n) {
  bool carry;
  const uint16_t put = Dos(0x4000, outFile, n, p, &carry);
  Crc(p, n);
  outFailed = carry || put != n;
  return !outFailed;
}

// Whether two names are one file: the full names DOS makes of them (INT 21h 60h, from DOS 3 on)
// the same, or without those the names as written, case aside.
bool SameFile(const char* a, const char* b) {
  static char full[2][128];
  const char* name[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    full[i][0] = 0;
    uint16_t ax = 0x6000;
    asm volatile("int $0x21" : "+a"(ax) : "S"(name[i]), "D"(full[i]) : "cc", "memory");
  }
  if (full[0][0] && full[1][0]) a = full[0], b = full[1];
  for (;; ++a, ++b) {
    const char x = *a >= 'a' && *a <= 'z' ? (char)(*a - 32) : *a, y = *b >= 'a' && *b <= 'z' ? (char)(*b - 32) : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

bool ParsePort(const char* s, uint16_t* port) {
  uint32_t v = 0;
  const char* start = s;
  for (; *s >= '0' && *s <= '9' && v <= 0xFFFF; ++s) v = v * 10 + (uint32_t)(*s - '0');
  *port = (uint16_t)v;
  return s != start && !*s && v && v <= 0xFFFF;
}

// HOST:PORT, the colon made the end of the address.
bool ParseHostPort(char* s, uint8_t* host, uint16_t* port) {
  char* colon = s;
  while (*colon && *colon != ':') ++colon;
  if (!*colon) return false;
  *colon = 0;
  return ParseIp(s, host) && ParsePort(colon + 1, port);
}

// Seconds with two decimals from ticks.
void Seconds(uint32_t ticks) {
  const uint32_t hundredths = TicksToHundredths(ticks);
  out.Dec(hundredths / 100), out.Char('.');
  out.Char((char)('0' + hundredths / 10 % 10)), out.Char((char)('0' + hundredths % 10));
}

void Peer() { Ip(tcp.remote), out.Char(':'), out.Dec(tcp.remotePort); }

uint8_t Usage() {
  out.Str("usage: PKTGET PC GATEWAY HOST:PORT FILE [send=FILE | line=TEXT]   a TCP connection\r\n"
          "       from address PC to HOST:PORT through GATEWAY and the packet driver: sends FILE\r\n"
          "       or TEXT (and CR LF) first, then writes all the server sends into FILE until it\r\n"
          "       closes. Ctrl-Break stops.\r\n");
  out.Show();
  return 2;
}

// The connection from its start to its end, with the handles held; the exit code. `name` is the
// file written, `sendName` the one sent (when a file is).
uint8_t Connect(const char* name, const char* sendName) {
  Tcp& t = tcp;
  const uint16_t start = Ticks();
  t.host = TcpHost{SendIp, ReadData, WriteData};
  Copy(t.local, pc, 4);
  t.localPort = (uint16_t)(0xC000 | (start & 0x3FFF));
  t.iss = (uint32_t)start << 16 | FarPeekW(0x40, 0x6E);
  out.Str("PKTGET: connecting to "), Peer(), out.Str("\r\n");
  out.Show();
  TcpOpen(t, Ticks());
  uint32_t openAt = 0;
  uint8_t taken = 0;  // packets taken since the last poll
  while (t.state <= kTcpOpen && !broken) {
    uint16_t n, type;
    if (const uint8_t* p = Receive(Ticks(), 1, &n, &type)) {
      if (type == 0x0800) {
        const bool wasOpen = t.state == kTcpOpen;
        TcpInput(t, p, n, Ticks());
        if (!wasOpen && t.state == kTcpOpen) {
          openAt = Clock();
          out.Str("PKTGET: connected, receiving into "), out.Str(name), out.Str("\r\n");
          out.Show();
        }
      }
      Done();
      // What came while we sent (the driver sends a packet whole before it returns) is taken
      // before the time-outs are looked at, so that an acknowledgement waiting is not missed.
      if (rxFull[rxOut] && ++taken < kSlots) continue;
    }
    taken = 0;
    TcpPoll(t, Ticks());
  }
  const uint32_t elapsed = Clock() - openAt;
  if (broken) {
    TcpAbort(t);
    out.Str("PKTGET: stopped, "), out.Dec(t.received), out.Str(" bytes received\r\n");
    return 255;
  }
  switch (t.state) {
    case kTcpDone:
      out.Str("PKTGET: "), out.Dec(t.received), out.Str(" bytes in "), Seconds(elapsed), out.Str(" s, ");
      out.Dec(BytesPerSecond(t.received, elapsed)), out.Str(" bytes/s, CRC-32 ");
      out.Hex(~crc, 8), out.Str("\r\n");
      return 0;
    case kTcpRefused:
      out.Str("PKTGET: "), Peer(), out.Str(" refused the connection\r\n");
      return 1;
    case kTcpReset:
      out.Str("PKTGET: the connection was reset by "), Peer(), out.Str(" after "), out.Dec(t.received);
      out.Str(" bytes\r\n");
      return 1;
    case kTcpTimedOut:
      out.Str("PKTGET: timed out: ");
      if (t.sndUna == t.iss) out.Str("no answer from "), Peer();
      else Peer(), out.Str(" stopped answering after "), out.Dec(t.received), out.Str(" bytes");
      out.Str("\r\n");
      return 1;
    default:
      TcpAbort(t);
      out.Str(outFailed ? "PKTGET: could not write " : "PKTGET: could not read "), out.Str(outFailed || !sendName ? name : sendName);
      out.Str(outFailed ? " (the disk full?)\r\n" : "\r\n");
      return 3;
  }
}
}  // namespace

extern "C" uint8_t ProgramMain() {
  char tail[128];
  const char* word[6];
  const uint8_t n = PspCommandTail((uint8_t*)tail);
  tail[n] = 0;
  uint8_t words = 0, m = 0;
  bool in = false;
  for (uint8_t i = 0; i < n; ++i) {
    const char c = tail[i];
    if (c == '\r') break;
    if (!line && (c == ' ' || c == '\t')) {
      if (in) tail[m++] = 0;
      in = false;
      continue;
    }
    if (!in && words < 6) {
      word[words++] = tail + m;
      if (words == 5 && Starts(tail + i, "line=")) line = tail + m + 5;
    }
    in = true;
    tail[m++] = c;
  }
  tail[m] = 0;
  if (line) lineLength = (uint16_t)(tail + m - line);
  const char* sendName = words == 5 && Starts(word[4], "send=") ? word[4] + 5 : nullptr;
  if (words < 4 || words > 5 || (words == 5 && !line && !(sendName && *sendName)) || !ParseIp(word[0], pc) ||
      !ParseIp(word[1], gateway) || !ParseHostPort((char*)word[2], tcp.remote, &tcp.remotePort))
    return Usage();
  // FILE is made empty before the sending starts: the file to send must be another.
  if (sendName && SameFile(sendName, word[3])) {
    out.Str("PKTGET: "), out.Str(word[3]), out.Str(" is the file to send: it would be overwritten\r\n");
    out.Show();
    return 2;
  }
  for (uint16_t v = kFirstVector; v <= kLastVector && !vector; ++v)
    if (IsPacketDriver(DosGetVector((uint8_t)v))) vector = (uint8_t)v;
  if (!vector) {
    out.Str("PKTGET: no packet driver found (software interrupts 60h to 80h)\r\n");
    out.Show();
    return 2;
  }
  PktRegs info = {};
  info.ax = kDriverInfo << 8 | 0xFF;
  PktCall(vector, info);
  cls = (uint8_t)(info.cx >> 8);
  out.Str("PKTGET: packet driver at 0x"), out.Hex(vector, 2), out.Str(", class "), out.Dec(cls);
  if (cls != kClassEthernet && cls != kClassSlip) {
    out.Str(": neither Ethernet nor SLIP\r\n");
    out.Show();
    return 2;
  }
  bool carry;
  if (sendName) {
    sendFile = Dos(0x3D00, 0, 0, sendName, &carry);
    const uint32_t length = carry ? 0 : SeekEnd(sendFile, &carry);
    if (carry) {
      out.Str("\r\nPKTGET: cannot open "), out.Str(sendName), out.Str("\r\n");
      out.Show();
      return 3;
    }
    tcp.toSend = length;
  } else if (line) {
    tcp.toSend = lineLength + 2u;
  }
  outFile = Dos(0x3C00, 0, 0, word[3], &carry);
  if (carry) {
    out.Str("\r\nPKTGET: cannot create "), out.Str(word[3]), out.Str("\r\n");
    out.Show();
    if (sendName) Dos(0x3E00, sendFile, 0, nullptr, &carry);
    return 3;
  }
  uint8_t code = 2;
  if (!Access(cls == kClassEthernet ? 0x0800 : 0, &ipHandle) ||
      (cls == kClassEthernet && !Access(0x0806, &arpHandle))) {
    out.Str(": it gives no handle\r\n");
    out.Show();
    if (ipHandle) Release(ipHandle);
  } else {
    // Ctrl-Break and Ctrl-C only stop the connection: the handles and the vectors are given
    // back before the end.
    CatchBreak();
    if (cls == kClassEthernet) {
      PktRegs a = {};
      a.ax = kGetAddress << 8, a.bx = ipHandle, a.cx = 6, a.es = CodeSegment(), a.di = (uint16_t)(uintptr_t)pcMac;
      PktCall(vector, a);
      out.Str(", address "), Mac(pcMac);
    }
    out.Str("\r\n");
    out.Show();
    if (cls == kClassEthernet && !AskGatewayAddress(false)) {
      if (broken) out.Str("PKTGET: stopped\r\n"), code = 255;
      else out.Str("PKTGET: no ARP answer for "), Ip(gateway), out.Str("\r\n"), code = 1;
    } else {
      code = Connect(word[3], sendName);
    }
    out.Show();
    Close();
  }
  Dos(0x3E00, outFile, 0, nullptr, &carry);
  if (carry && !code) {
    out.Str("PKTGET: could not write "), out.Str(word[3]), out.Str("\r\n");
    out.Show();
    code = 3;
  }
  if (sendName) Dos(0x3E00, sendFile, 0, nullptr, &carry);
  return code;
}
