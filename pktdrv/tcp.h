// One TCP connection, the client's side (RFC 793): a connect, the data we send (from the program,
// by its offset, so nothing is kept for retransmission but the offsets), the peer's data taken in
// order only and acknowledged at once, our FIN after our data, and the end once both FINs are
// acknowledged. Time is counted in BIOS clock ticks (55 ms). The program moves the packets.
#pragma once
#include <stdint.h>

// What the connection asks of its program.
struct TcpHost {
  bool (*send)(const uint8_t* ip, uint16_t length);                // an IP packet out
  uint16_t (*read)(uint32_t offset, uint8_t* to, uint16_t length);  // our data from `offset`
  bool (*write)(const uint8_t* data, uint16_t length);             // the peer's, in order
};

enum TcpState : uint8_t { kTcpSynSent, kTcpOpen, kTcpDone, kTcpRefused, kTcpReset, kTcpTimedOut, kTcpFileFailed };

constexpr uint16_t kTcpMss = 966;          // 1006-byte packets: 40 bytes of headers
constexpr uint16_t kTcpWindow = 4 * 1024;  // what we take before an acknowledgement
constexpr uint16_t kTcpFlight = 4 * 1024;  // what we send before one
constexpr uint8_t kTcpTries = 6;           // sends of one segment before we give up
constexpr uint16_t kTcpSilence = 1092;     // ticks (60 s) with nothing from the peer: given up

struct Tcp {
  TcpHost host;
  uint8_t state;
  uint8_t local[4], remote[4];
  uint16_t localPort, remotePort;
  uint32_t iss, sndUna, sndNxt, sndMax, rcvNxt;
  uint32_t toSend;          // our data's length
  uint16_t sndWnd, peerMss;
  uint8_t tries;            // sends of the oldest segment not acknowledged
  uint16_t rto;             // its retransmission time-out, in ticks
  uint16_t sentAt, heardAt; // when it was sent; when the peer was last heard
  uint8_t peerFin;          // the peer's FIN taken (rcvNxt past it)
  uint16_t ipId;
  uint32_t received;        // the peer's data bytes written
  uint16_t firstData, lastData;  // ticks of the first and last data received
  uint8_t packet[40 + kTcpMss];
};

// Starts the connection: the SYN is sent.
void TcpOpen(Tcp& t, uint16_t now);
// A received IP packet (checked whole; one not for us is ignored).
void TcpInput(Tcp& t, const uint8_t* ip, uint16_t length, uint16_t now);
// Sends what the window allows, retransmits after a time-out, gives up after kTcpTries.
void TcpPoll(Tcp& t, uint16_t now);
// A reset to the peer (the connection abandoned while open, or after a file failed).
void TcpAbort(Tcp& t);
