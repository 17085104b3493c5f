// The DOS packet driver interface (version 1.11): the function numbers (in AH), the error codes (in
// DH with the carry set), the interface classes, and the statistics block get_statistics points at.
#pragma once
#include <stdint.h>

namespace pktapi {

enum Function : uint8_t {
  kDriverInfo = 1,
  kAccessType = 2,
  kReleaseType = 3,
  kSendPkt = 4,
  kTerminate = 5,
  kGetAddress = 6,
  kResetInterface = 7,
  kGetParameters = 10,
  kAsSendPkt = 11,
  kSetRcvMode = 20,
  kGetRcvMode = 21,
  kSetMulticastList = 22,
  kGetMulticastList = 23,
  kGetStatistics = 24,
  kSetAddress = 25,
};

enum Error : uint8_t {
  kBadHandle = 1,
  kNoClass = 2,
  kNoType = 3,
  kNoNumber = 4,
  kBadType = 5,
  kNoMulticast = 6,
  kCantTerminate = 7,
  kBadMode = 8,
  kNoSpace = 9,
  kTypeInUse = 10,
  kBadCommand = 11,
  kCantSend = 12,
  kCantSet = 13,
  kBadAddress = 14,
  kCantReset = 15,
};

enum Class : uint8_t {
  kClassEthernet = 1,  // DIX Ethernet: a 14-byte link header
  kClassSlip = 6,      // serial line: IP packets with no link header
};

// access_type's type for any type (BX), and the lowest and highest software interrupt a driver is
// looked for at.
constexpr uint16_t kAnyType = 0xFFFF;
constexpr uint8_t kFirstVector = 0x60, kLastVector = 0x80;

// Where get_statistics points DS:SI.
struct Statistics {
  uint32_t packetsIn, packetsOut, bytesIn, bytesOut, errorsIn, errorsOut, packetsLost;
};

}  // namespace pktapi

// The registers of a call to a packet driver, in and out.
struct PktRegs {
  uint16_t ax, bx, cx, dx, si, di, ds, es;
};

