// IPv4 header fields and the Internet checksum, for the simulator's IP side and its tests.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

constexpr uint8_t kIpProtoIcmp = 1;
constexpr uint8_t kIpProtoTcp = 6;
constexpr uint8_t kIpProtoUdp = 17;

// Big-endian fields of a packet held in a std::string.
uint16_t Get16(const std::string& p, size_t at);
uint32_t Get32(const std::string& p, size_t at);
void Put16(std::string* p, size_t at, uint16_t v);
void Put32(std::string* p, size_t at, uint32_t v);

// The IP header's length in bytes, from the packet's first byte.
size_t IpHeaderLength(const std::string& p);

// The ones' complement sum of `len` bytes from `at`, folded, not inverted; `sum` carries on.
uint32_t OnesSum(const std::string& p, size_t at, size_t len, uint32_t sum = 0);
uint16_t FoldChecksum(uint32_t sum);
// Sets the IP header checksum of the packet (header length from its first byte).
void SetIpChecksum(std::string* packet);

// "a.b.c.d" of a host-order address, and back (0 when malformed).
std::string IpText(uint32_t address);
uint32_t IpFromText(const std::string& text);
