// The resident packet driver: the calls programs make at its software interrupt, the receive
// interrupt, and the hand-over of each received packet to the receiver registered for it.
#include "machine/chips.h"
#include "pktdrv/driver.h"
#include "pktdrv/ether.h"
#include "pktdrv/line.h"
#include "pktdrv/pktapi.h"

using namespace pktapi;

const char kDriverName[] = PKTDRV_NAME;
Driver gDriver RESIDENT_DATA = {};
SlipRx gRx RESIDENT_DATA = {};
SlipCounters gRxCounters = {};
uint8_t gRxPool[kSlipBuffers * (kRxHeadroom + kSlipMtu)];

// The receiver and buffer of the upcall under way (entries.cpp reads them).
extern "C" {
uint32_t pktReceiver = 0;
uint32_t pktBuffer = 0;
}

namespace {

constexpr uint8_t kModeOff = 1, kModeDefault = 3, kModeAll = 6;

struct Handle {
  uint32_t receiver;
  uint8_t open;
  uint8_t typeLength;  // 0: every packet; else the Ethernet type field's two bytes
  uint8_t type[2];
  uint8_t mode;
};
constexpr uint8_t kHandles = 4;
Handle handles[kHandles] = {};

struct Parameters {
  uint8_t major, minor, length, addressLength;
  uint16_t mtu, multicast, receiveBuffers, sendBuffers, interrupt;
} __attribute__((packed));
Parameters parameters = {1, 11, sizeof(Parameters), 0, kSlipMtu, 0, kSlipBuffers - 1, 1, 0};

Statistics statistics = {};
uint32_t lostHere = 0;  // packets no receiver took

uint8_t arpReply[kEtherHeader + kArpPacket] = {};
uint16_t arpLength = 0;
uint8_t delivering = 0;
uint8_t sending = 0;

uint8_t Matches(const Handle& h, uint16_t type) {
  return h.open && (!h.typeLength || (h.type[0] == (uint8_t)(type >> 8) && h.type[1] == (uint8_t)type));
}

// One received packet to the receiver registered for it: asked for a buffer, then told it is
// filled. `header` (or none) goes before the packet's bytes.
void Hand(const uint8_t* header, const uint8_t* packet, uint16_t length, uint16_t type) {
  uint16_t total = (uint16_t)(length + (header ? kEtherHeader : 0));
  for (uint8_t i = 0; i < kHandles; ++i) {
    Handle& h = handles[i];
    if (!Matches(h, type)) continue;
    if (h.mode == kModeOff || !h.receiver) break;  // a handle with no receiver (0:0) only sends
    pktReceiver = h.receiver;
    pktBuffer = 0;
    uint32_t buffer = Upcall(0, (uint16_t)(i + 1), total);
    if (!buffer) break;
    if (header) {
      FarCopy(buffer, header, kEtherHeader);
      buffer += kEtherHeader;
    }
    FarCopy(buffer, packet, length);
    pktReceiver = h.receiver;
    pktBuffer = buffer - (header ? kEtherHeader : 0);
    Upcall(1, (uint16_t)(i + 1), total);
    return;
  }
  ++lostHere;
}

// Every packet waiting, oldest first; once at a time (a receiver that enables interrupts lets the
// next bytes in, not a second hand-over).
void Deliver() {
  if (delivering) return;
  delivering = 1;
  for (;;) {
    DisableInterrupts();
    if (arpLength) {
      Hand(nullptr, arpReply, arpLength, kEtherTypeArp);
      arpLength = 0;
      continue;
    }
    uint16_t length;
    uint8_t* packet = SlipRxOldest(gRx, &length);
    if (!packet) break;
    if (PKTDRV_COMPRESSED) packet = LineReceived(packet, &length, SlipRxLostBefore(gRx));
    if (packet) {
      if (gDriver.ether) {
        uint8_t header[kEtherHeader];
        EtherHeader(header, kEtherTypeIp);
        Hand(header, packet, length, kEtherTypeIp);
      } else {
        Hand(nullptr, packet, length, 0);
      }
    }
    DisableInterrupts();
    SlipRxRelease(gRx);
  }
  delivering = 0;
}

// The UART takes bytes while its transmitter (or FIFO) is empty; a line that takes none for two
// clock ticks is given up.
struct Sender {
  uint16_t base;
  uint8_t room;
  bool Put(uint8_t b) {
    uint16_t since = BiosTicks();
    while (!room) {
      if (PortIn((uint16_t)(base + UART_LSR)) & UART_LSR_THRE) room = gDriver.fifo ? 16 : 1;
      else if ((uint16_t)(BiosTicks() - since) > 2) return false;
    }
    PortOut(base, b);
    --room;
    return true;
  }
  bool Encoded(uint8_t b) {
    uint8_t out[2];
    uint8_t n = SlipEncode(b, out);
    return Put(out[0]) && (n == 1 || Put(out[1]));
  }
};

}  // namespace

// Interrupts stay enabled while the packet goes out, so that receiving goes on.
bool SendFrame(const uint8_t* head, uint16_t headLength, uint16_t seg, uint16_t off, uint16_t length) {
  sending = 1;
  EnableInterrupts();
  Sender s = {gDriver.base, 0};
  bool ok = s.Put(kSlipEnd);
  for (uint16_t i = 0; ok && i < headLength; ++i) ok = s.Encoded(head[i]);
  for (uint16_t i = 0; ok && i < length; ++i) ok = s.Encoded(FarByte(seg, (uint16_t)(off + i)));
  ok = ok && s.Put(kSlipEnd);
  DisableInterrupts();
  sending = 0;
  return ok;
}

namespace {

uint8_t Send(uint16_t seg, uint16_t off, uint16_t length) {
  if (gDriver.ether) {
    if (length < kEtherHeader || length > kSlipMtu + kEtherHeader) return kCantSend;
    uint8_t head[kEtherHeader + kArpPacket];
    uint16_t n = length < sizeof head ? length : (uint16_t)sizeof head;
    for (uint16_t i = 0; i < n; ++i) head[i] = FarByte(seg, (uint16_t)(off + i));
    uint16_t type = EtherType(head);
    if (type == kEtherTypeArp) {
      if (!arpLength) arpLength = ArpAnswer(head, n, arpReply);
      Deliver();
      return 0;
    }
    if (type != kEtherTypeIp) return 0;  // nothing else crosses the line
    off = (uint16_t)(off + kEtherHeader);
    length = (uint16_t)(length - kEtherHeader);
  } else if (length > kSlipMtu) {
    return kCantSend;
  }
  // A receiver sending from inside an upcall while a send is under way: refused before the
  // compressed line's buffers are touched.
  if (sending) return kCantSend;
  bool ok = PKTDRV_COMPRESSED ? LineSend(seg, off, length) : SendFrame(nullptr, 0, seg, off, length);
  if (!ok) {
    ++statistics.errorsOut;
    return kCantSend;
  }
  ++statistics.packetsOut;
  statistics.bytesOut += length;
  return 0;
}

// Everything the installer took, given back; the driver's memory freed. Refused while another
// program has hooked one of its vectors after it (it could not be unhooked without breaking that).
bool Terminate() {
  const uint8_t irqVector = gDriver.irqVector;
  if (GetInterruptVector(gDriver.vector) != PktEntryVector() || GetInterruptVector(irqVector) != LineEntryVector())
    return false;
  const uint16_t base = gDriver.base, maskPort = IrqMaskPort(gDriver.irq);
  const uint8_t bit = IrqMaskBit(gDriver.irq);
  PortOut(maskPort, (uint8_t)((PortIn(maskPort) & ~bit) | gDriver.maskBefore));
  PortOut((uint16_t)(base + UART_IER), gDriver.ierBefore);
  PortOut((uint16_t)(base + UART_MCR), (uint8_t)((PortIn((uint16_t)(base + UART_MCR)) & ~UART_MCR_OUT2) | gDriver.out2Before));
  if (gDriver.fifo && !gDriver.fifoBefore) PortOut((uint16_t)(base + UART_FCR), 0);
  SetInterruptVector(gDriver.vector, InterruptVector{gDriver.vectorBefore});
  SetInterruptVector(irqVector, InterruptVector{gDriver.irqVectorBefore});
  for (Handle& h : handles) h.open = 0;
  FreeOwnMemory();
  return true;
}

// The packet driver's functions; gives the error code (0: done).
uint8_t Call(PktFrame& r) {
  const uint8_t function = (uint8_t)(r.ax >> 8);
  const uint16_t bx = r.bx, cx = r.cx;
  Handle* h = bx >= 1 && bx <= kHandles && handles[bx - 1].open ? &handles[bx - 1] : nullptr;
  const uint8_t cls = gDriver.ether ? kClassEthernet : kClassSlip;
  switch (function) {
    case kDriverInfo:
      r.bx = 1;
      r.cx = (uint16_t)(cls << 8);  // number 0
      r.dx = 0;                   // type: generic
      r.ds = OwnSegment();
      r.si = Near(kDriverName);
      r.ax = 2;                   // basic and extended functions
      return 0;
    case kAccessType: {
      const uint16_t type = r.bx;
      if ((uint8_t)r.ax != cls) return kNoClass;
      if (type != kAnyType && type != 0) return kNoType;
      if ((uint8_t)r.dx != 0) return kNoNumber;
      // A type is two bytes, or none for every packet. SLIP carries IP only: a type given there is
      // taken and not compared (the handle gets every packet).
      if (cx > 2 || cx == 1) return kBadType;
      const uint8_t typeLength = gDriver.ether ? (uint8_t)cx : 0;
      Handle wanted = {FarPointer(r.es, r.di), 1, typeLength, {0, 0}, kModeDefault};
      if (typeLength) wanted.type[0] = FarByte(r.ds, r.si), wanted.type[1] = FarByte(r.ds, (uint16_t)(r.si + 1));
      Handle* free = nullptr;
      for (Handle& o : handles) {
        if (!o.open) {
          if (!free) free = &o;
        } else if (!o.typeLength || !typeLength || (o.type[0] == wanted.type[0] && o.type[1] == wanted.type[1])) {
          return kTypeInUse;
        }
      }
      if (!free) return kNoSpace;
      *free = wanted;
      r.ax = (uint16_t)(free - handles + 1);
      return 0;
    }
    case kReleaseType:
      if (!h) return kBadHandle;
      h->open = 0;
      return 0;
    case kSendPkt:
      return Send(r.ds, r.si, cx);
    case kTerminate:
      if (!h) return kBadHandle;
      return Terminate() ? 0 : kCantTerminate;
    case kGetAddress: {
      if (!h) return kBadHandle;
      const uint16_t n = gDriver.ether ? 6 : 0;
      if (cx < n) return kNoSpace;
      FarCopy(FarPointer(r.es, r.di), kPcAddress, n);
      r.cx = n;
      return 0;
    }
    case kResetInterface:
      if (!h) return kBadHandle;
      DisableInterrupts();
      SlipRxStart(gRx, gRxPool, kRxHeadroom, &gRxCounters);
      return 0;
    case kGetParameters:
      parameters.addressLength = gDriver.ether ? 6 : 0;
      parameters.mtu = (uint16_t)(kSlipMtu + (gDriver.ether ? kEtherHeader : 0));
      r.es = OwnSegment();
      r.di = Near(&parameters);
      return 0;
    case kSetRcvMode:
      if (!h) return kBadHandle;
      if (cx < kModeOff || cx > kModeAll) return kBadMode;
      h->mode = (uint8_t)cx;
      return 0;
    case kGetRcvMode:
      if (!h) return kBadHandle;
      r.ax = h->mode;
      return 0;
    case kGetStatistics:
      if (!h) return kBadHandle;
      DisableInterrupts();
      statistics.packetsIn = gRxCounters.packets;
      statistics.bytesIn = gRxCounters.bytes;
      statistics.errorsIn = gRxCounters.errors;
      statistics.packetsLost = gRxCounters.lost + lostHere;
      r.ds = OwnSegment();
      r.si = Near(&statistics);
      return 0;
    default:
      return kBadCommand;
  }
}
}  // namespace

extern "C" void PacketCall(PktFrame* r) {
  const uint8_t error = Call(*r);
  DisableInterrupts();
  pktCarry = error != 0;
  if (error) r->dx = (uint16_t)((r->dx & 0x00FF) | error << 8);
}

extern "C" void LineInterrupt() {
  const uint16_t base = gDriver.base;
  for (uint8_t guard = 0; guard < 64; ++guard) {
    const uint8_t iir = PortIn((uint16_t)(base + UART_IIR));
    if (iir & UART_IIR_NO_INT) break;
    switch (iir & 0x06) {
      case UART_IIR_RLSI:
        if (PortIn((uint16_t)(base + UART_LSR)) & UART_LSR_ERRORS) SlipRxSpoil(gRx);
        break;
      case UART_IIR_RDI:  // also the FIFO's time-out; a receiver that never runs dry is left
                          // after 255 bytes
        // Received data shown with none there: a byte the FIFO reset at install dropped can leave
        // its indication behind (DOSBox keeps it). One read clears it; left, it would be the
        // only cause ever pending, and the line would give no interrupt again.
        if (!(PortIn((uint16_t)(base + UART_LSR)) & UART_LSR_DR)) {
          (void)PortIn(base);
          break;
        }
        for (uint8_t lsr, n = 0; ((lsr = PortIn((uint16_t)(base + UART_LSR))) & UART_LSR_DR) && --n;) {
          if (lsr & UART_LSR_ERRORS) SlipRxSpoil(gRx);
          SlipRxByte(gRx, PortIn(base));
        }
        break;
      case UART_IIR_THRI:
        break;  // reading IIR cleared it
      default:
        PortIn((uint16_t)(base + UART_MSR));
    }
  }
  if (gDriver.irq >= 8) PortOut(PIC2_COMMAND, PIC_EOI);
  PortOut(PIC_COMMAND, PIC_EOI);
  Deliver();
}
