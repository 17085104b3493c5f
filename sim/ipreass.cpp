#include "sim/ipreass.h"

#include "sim/ipv4.h"

namespace {
constexpr uint16_t kMoreFragments = 0x2000, kOffsetMask = 0x1FFF;
constexpr size_t kMaxPacket = 65535;
}  // namespace

std::string IpReassembler::Name(const Key& k) {
  return "fragments of packet " + std::to_string(std::get<3>(k)) + " from " + IpText(std::get<0>(k)) + " to " +
         IpText(std::get<1>(k));
}

void IpReassembler::Discard(std::map<Key, Train>::iterator t, const std::string& why,
                            std::vector<std::string>* dropped) {
  held_ -= t->second.cost;
  dropped->push_back(Name(t->first) + " (" + why + ")");
  trains_.erase(t);
}

void IpReassembler::Clear() {
  trains_.clear();
  held_ = 0;
}

void IpReassembler::Expire(uint64_t now, std::vector<std::string>* dropped) {
  for (auto t = trains_.begin(); t != trains_.end();) {
    auto next = std::next(t);
    if (now - t->second.started >= limits_.timeoutNs) Discard(t, "not all came in time", dropped);
    t = next;
  }
}

bool IpReassembler::Add(const std::string& packet, uint64_t now, std::string* whole,
                        std::vector<std::string>* dropped) {
  Expire(now, dropped);
  const uint16_t field = Get16(packet, 6);
  const bool more = field & kMoreFragments;
  const size_t offset = (field & kOffsetMask) * 8u;
  if (!more && offset == 0) {
    *whole = packet;
    return true;
  }
  const size_t hlen = IpHeaderLength(packet);
  const std::string data = packet.substr(hlen);
  const Key key{Get32(packet, 12), Get32(packet, 16), static_cast<uint8_t>(packet[9]), Get16(packet, 4)};
  auto drop = [&](const std::string& why) {
    auto t = trains_.find(key);
    if (t != trains_.end()) Discard(t, why, dropped);
    else dropped->push_back(Name(key) + " (" + why + ")");
    return false;
  };
  // The packet gets a new header checksum once whole, so each fragment's own is checked here, as
  // the stack behind would have checked it. A damaged fragment goes alone: what its header names
  // (its packet among it) cannot be trusted.
  if (FoldChecksum(OnesSum(packet, 0, hlen)) != 0) {
    dropped->push_back(Name(key) + " (one with a bad header checksum)");
    return false;
  }
  if (data.empty()) return drop("an empty fragment");
  if (more && data.size() % 8) return drop("a fragment not a multiple of 8 bytes");
  if (offset + data.size() > kMaxPacket - 20) return drop("longer than 65535 bytes when whole");

  auto t = trains_.find(key);
  if (t == trains_.end()) {
    if (trains_.size() >= limits_.packets) {
      auto oldest = trains_.begin();
      for (auto i = trains_.begin(); i != trains_.end(); ++i) {
        if (i->second.started < oldest->second.started) oldest = i;
      }
      Discard(oldest, "too many unfinished packets", dropped);
    }
    t = trains_.emplace(key, Train()).first;
    t->second.started = now;
  }
  Train& train = t->second;
  // Pieces are kept apart: an exact repeat is harmless, any other overlap is refused whole.
  auto after = train.pieces.lower_bound(offset);
  if (after != train.pieces.end() && after->first == offset && after->second == data) return false;
  if (after != train.pieces.end() && after->first < offset + data.size()) return drop("overlapping fragments");
  if (after != train.pieces.begin()) {
    auto before = std::prev(after);
    if (before->first + before->second.size() > offset) return drop("overlapping fragments");
  }
  if (!more) {
    if (train.end != SIZE_MAX && train.end != offset + data.size()) return drop("two different last fragments");
    if (!train.pieces.empty() && std::prev(train.pieces.end())->first >= offset + data.size()) {
      return drop("a fragment past the last");
    }
    train.end = offset + data.size();
  } else if (train.end != SIZE_MAX && offset + data.size() >= train.end) {
    return drop("a fragment past the last");
  }
  if (offset == 0) {
    if (hlen + (train.end == SIZE_MAX ? data.size() : train.end) > kMaxPacket) {
      return drop("longer than 65535 bytes when whole");
    }
    train.header = packet.substr(0, hlen);
  }
  if (!train.header.empty() && train.end != SIZE_MAX && train.header.size() + train.end > kMaxPacket) {
    return drop("longer than 65535 bytes when whole");
  }
  // Room for it: the oldest other packets make way, and a packet that alone passes the bound goes.
  const size_t cost = data.size() + kPieceCost;
  while (held_ + cost > limits_.bytes && trains_.size() > 1) {
    auto oldest = trains_.end();
    for (auto i = trains_.begin(); i != trains_.end(); ++i) {
      if (i != t && (oldest == trains_.end() || i->second.started < oldest->second.started)) oldest = i;
    }
    Discard(oldest, "too many unfinished packets", dropped);
  }
  if (held_ + cost > limits_.bytes) return drop("too much held for one packet");
  train.pieces.emplace(offset, data);
  train.got += data.size();
  train.cost += cost;
  held_ += cost;
  if (train.header.empty() || train.got != train.end) return false;

  // Whole: the first fragment's header with the total length and no fragment fields.
  std::string out = train.header;
  out.reserve(train.header.size() + train.end);
  for (const auto& piece : train.pieces) out += piece.second;
  Put16(&out, 2, static_cast<uint16_t>(out.size()));
  Put16(&out, 6, static_cast<uint16_t>(Get16(out, 6) & ~(kMoreFragments | kOffsetMask)));
  SetIpChecksum(&out);
  held_ -= train.cost;
  trains_.erase(t);
  *whole = std::move(out);
  return true;
}
