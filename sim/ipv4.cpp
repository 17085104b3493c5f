#include "sim/ipv4.h"

#include <arpa/inet.h>

#include "slip/netbytes.h"

namespace {
const uint8_t* At(const std::string& p, size_t at) { return reinterpret_cast<const uint8_t*>(p.data()) + at; }
uint8_t* At(std::string* p, size_t at) { return reinterpret_cast<uint8_t*>(&(*p)[0]) + at; }
}  // namespace

uint16_t Get16(const std::string& p, size_t at) { return Get16(At(p, at)); }
uint32_t Get32(const std::string& p, size_t at) { return Get32(At(p, at)); }
void Put16(std::string* p, size_t at, uint16_t v) { Put16(At(p, at), v); }
void Put32(std::string* p, size_t at, uint32_t v) { Put32(At(p, at), v); }

size_t IpHeaderLength(const std::string& p) { return (static_cast<uint8_t>(p[0]) & 0x0F) * 4u; }

uint32_t OnesSum(const std::string& p, size_t at, size_t len, uint32_t sum) {
  // In pieces of an even length that a 16-bit count holds.
  for (; len > 0xFFFE; at += 0xFFFE, len -= 0xFFFE) sum = OnesSum(At(p, at), 0xFFFE, sum);
  return OnesSum(At(p, at), static_cast<uint16_t>(len), sum);
}

uint16_t FoldChecksum(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

void SetIpChecksum(std::string* packet) {
  size_t hlen = IpHeaderLength(*packet);
  Put16(packet, 10, 0);
  Put16(packet, 10, FoldChecksum(OnesSum(*packet, 0, hlen)));
}

std::string IpText(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 255) + "." +
         std::to_string(address >> 8 & 255) + "." + std::to_string(address & 255);
}

uint32_t IpFromText(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return 0;
  return ntohl(a.s_addr);
}
