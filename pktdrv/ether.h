// The Ethernet face of the line, for TCP/IP programs that speak only Ethernet: a made-up 14-byte
// header before each received packet, the header taken off what they send, and their ARP
// requests answered here with a made-up address for whatever they ask about.
#pragma once
#include <stdint.h>

constexpr uint16_t kEtherHeader = 14;
constexpr uint16_t kEtherTypeIp = 0x0800;
constexpr uint16_t kEtherTypeArp = 0x0806;
constexpr uint16_t kArpPacket = 28;

// The PC's made-up address (get_address gives it) and the far end's, which every ARP answer names.
// Both locally administered.
extern const uint8_t kPcAddress[6];
extern const uint8_t kLineAddress[6];

// The header a received packet of `type` gets: to the PC, from the far end.
void EtherHeader(uint8_t header[kEtherHeader], uint16_t type);

// The frame's type field.
inline uint16_t EtherType(const uint8_t* frame) { return (uint16_t)(frame[12] << 8 | frame[13]); }

// The answer to an ARP frame the stack sent (header included, `length` bytes): written to `reply`
// as a whole frame, its length given; 0 when there is nothing to answer (not an IPv4 request, or a
// request about the sender's own address, which announces it).
uint16_t ArpAnswer(const uint8_t* frame, uint16_t length, uint8_t reply[kEtherHeader + kArpPacket]);
