#include "sim/ipv4.h"

#include <arpa/inet.h>

uint16_t Get16(const std::string& p, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[at]) << 8 | static_cast<uint8_t>(p[at + 1]));
}

uint32_t Get32(const std::string& p, size_t at) {
  return static_cast<uint32_t>(Get16(p, at)) << 16 | Get16(p, at + 2);
}

void Put16(std::string* p, size_t at, uint16_t v) {
  (*p)[at] = static_cast<char>(v >> 8);
  (*p)[at + 1] = static_cast<char>(v);
}

void Put32(std::string* p, size_t at, uint32_t v) {
  Put16(p, at, static_cast<uint16_t>(v >> 16));
  Put16(p, at + 2, static_cast<uint16_t>(v));
}

size_t IpHeaderLength(const std::string& p) { return (static_cast<uint8_t>(p[0]) & 0x0F) * 4u; }

uint32_t OnesSum(const std::string& p, size_t at, size_t len, uint32_t sum) {
  size_t i = 0;
  for (; i + 1 < len; i += 2) sum += Get16(p, at + i);
  if (i < len) sum += static_cast<uint32_t>(static_cast<uint8_t>(p[at + i])) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return sum;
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
