// dospack STUB IMAGE MAP OUT: a packed .COM file. The flat image IMAGE (linked at 100h) is
// compressed behind the unpacking start STUB (unpack.S), which is told the image's size and
// where to copy itself: past the end of the program's memory, __memory_end in the link map MAP;
// the block the program needs to start reaches to the copy's end, and the start's message for a
// smaller one gets that size in KB. The packing is checked by unpacking it again. Prints nothing; exit status 1 on any failure.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "machine/dos/pack/linkmap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The packed form is a stream of bytes and of bits: the bits are taken, high bit first, from a
// byte read from the stream whenever the last one is used up, so flag bytes fall in between the
// bytes as the unpacking needs them. Numbers of 1 and more are interlaced Elias-gamma codes: below
// the leading 1, each further bit (high to low) comes after a 0; a 1 ends the number. Each item
// is a 0 bit and a byte as it is, or a 1 bit, a number N and a count less 1 (a number): N = 1
// copies from the distance the last copy used, N >= 2 from a new one, whose distance is
// (N - 2) * 256 + the byte that follows N. After a copy N is one less (the last distance again
// would have been a longer copy). The first item, always a byte, has no bit. The end: a 1 bit and
// the N of a distance whose high part is 256.
const int kMinMatch = 2;
// Copies are looked for up to this long (a longer run is several copies, each from the last
// distance for a few bits): without the bound, a long run of one byte amid other bytes made every
// distance to every position within it a match as long as the rest of the run, and the search
// took time as the cube of the run's length (minutes for a few kilobytes of zeros).
const int kMaxMatch = 256;

bool Read(const std::string& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}

int GammaBits(long v) {
  int bits = 1;
  while (v > 1) bits += 2, v >>= 1;
  return bits;
}

int Common(const Bytes& in, int i, int d) {
  const int n = std::min(static_cast<int>(in.size()), i + kMaxMatch);
  int l = 0;
  while (i + l < n && in[i - d + l] == in[i + l]) ++l;
  return l;
}

struct Item {
  int length;    // 1: a byte as it is
  int distance;  // of a copy
  bool repeat;   // the copy's distance is the last copy's
};

class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  void Bit(int b) {
    if (used_ == 8) at_ = out_.size(), out_.push_back(0), used_ = 0;
    if (b) out_[at_] |= static_cast<uint8_t>(0x80 >> used_);
    ++used_;
  }
  void Gamma(long v) {
    int top = 0;
    while ((v >> top) > 1) ++top;
    for (int k = top - 1; k >= 0; --k) Bit(0), Bit(static_cast<int>(v >> k & 1));
    Bit(1);
  }
  void Byte(uint8_t b) { out_.push_back(b); }

 private:
  Bytes& out_;
  size_t at_ = 0;
  int used_ = 8;
};

// The fewest bits found going forward: at each position and for each kind of item that ended
// there (a byte, a copy) the cheapest few ways there so far, each with another distance that its
// last copy used; from each a byte, a copy from that distance (after a byte), or a copy from the
// nearest distance that reaches each length, or (for any length it reaches) from one of the next
// few nearest that match, which may set up a cheaper copy from the same distance later.
Bytes Pack(const Bytes& in) {
  const int n = static_cast<int>(in.size());
  const long kNone = 1L << 40;
  const int kKept = 16;  // ways kept at each position and kind, each with another last distance
  struct Way {
    long cost;
    Item item;
    int last;      // the distance of the last copy
    int from, at;  // the kind of item before this one, and which of the ways there
  };
  auto index = [&](int kind, int pos, int k) { return (static_cast<size_t>(pos) * 2 + kind) * kKept + k; };
  std::vector<Way> ways(static_cast<size_t>(n + 1) * 2 * kKept, Way{kNone, {1, 0, false}, 0, 0, 0});
  ways[index(0, 0, 0)].cost = 0;
  auto reach = [&](int from, int kind, int k, Item item, long bits) {
    const int to = from + item.length, after = item.distance ? 1 : 0;
    const Way& w = ways[index(kind, from, k)];
    const Way way{w.cost + bits, item, after ? item.distance : w.last, kind, k};
    Way* kept = &ways[index(after, to, 0)];
    int slot = kKept - 1;  // the same last distance if kept, else the dearest way
    for (int j = 0; j < kKept; ++j)
      if (kept[j].cost != kNone && kept[j].last == way.last) { slot = j; break; }
    if (way.cost >= kept[slot].cost) return;
    kept[slot] = way;
    for (int j = slot; j > 0 && kept[j].cost < kept[j - 1].cost; --j) std::swap(kept[j], kept[j - 1]);
  };
  for (int i = 0; i < n; ++i) {
    std::vector<std::pair<int, int>> nearest;  // (distance, length): the longest so far, or a match
    int longest = kMinMatch - 1;
    for (int d = 1; d <= i && longest < std::min(n - i, kMaxMatch); ++d) {
      const int l = Common(in, i, d);
      if (l > longest) nearest.push_back({d, l}), longest = l;
      else if (l >= kMinMatch && nearest.size() < 64) nearest.push_back({d, l});
    }
    for (int kind = 0; kind < 2; ++kind) {
      for (int k = 0; k < kKept; ++k) {
        const Way& w = ways[index(kind, i, k)];
        if (w.cost == kNone) break;
        reach(i, kind, k, Item{1, 0, false}, 9);
        if (const int d = w.last; kind == 0 && d > 0) {
          const int l = Common(in, i, d);
          for (int m = kMinMatch; m <= l; ++m) reach(i, kind, k, Item{m, d, true}, 2 + GammaBits(m - 1));
        }
        int shorter = kMinMatch - 1;
        for (auto [d, l] : nearest) {
          const long bits = 1 + GammaBits((d >> 8) + 2 - kind) + 8;
          for (int m = l > shorter ? shorter + 1 : kMinMatch; m <= l; ++m)
            reach(i, kind, k, Item{m, d, false}, bits + GammaBits(m - 1));
          if (l > shorter) shorter = l;
        }
      }
    }
  }
  std::vector<Item> items;
  std::vector<int> kinds;  // what came before each item
  int kind = ways[index(0, n, 0)].cost <= ways[index(1, n, 0)].cost ? 0 : 1, k = 0;
  for (int at = n; at > 0;) {
    const Way& w = ways[index(kind, at, k)];
    items.push_back(w.item);
    kinds.push_back(w.from);
    at -= w.item.length;
    kind = w.from;
    k = w.at;
  }
  Bytes out;
  BitWriter w(out);
  int i = 0;
  for (size_t k = items.size(); k-- > 0;) {
    const Item& it = items[k];
    if (it.distance == 0) {
      if (i > 0) w.Bit(0);
      w.Byte(in[i]);
    } else {
      w.Bit(1);
      if (it.repeat) {
        w.Gamma(1);
      } else {
        w.Gamma((it.distance >> 8) + 2 - kinds[k]);
        w.Byte(static_cast<uint8_t>(it.distance));
      }
      w.Gamma(it.length - 1);
    }
    i += it.length;
  }
  w.Bit(1);
  w.Gamma(256 + 2 - (items.empty() || items.front().distance == 0 ? 0 : 1));
  return out;
}

// As unpack.S does it.
Bytes Unpack(const Bytes& packed, size_t size) {
  Bytes out;
  size_t at = 0;
  int bits = 0, left = 0;
  bool bad = false;
  auto byte = [&]() -> int {
    if (at >= packed.size()) return bad = true, 0;
    return packed[at++];
  };
  auto bit = [&]() {
    if (left == 0) bits = byte(), left = 8;
    --left;
    return bits >> left & 1;
  };
  auto gamma = [&]() {
    long v = 1;
    while (!bad && !bit() && v < 0x10000) v = v * 2 + bit();
    return v;
  };
  size_t distance = 0;
  bool copied = false;
  for (;;) {
    if (bad || out.size() > size) return {};
    if (out.empty() || !bit()) {
      out.push_back(static_cast<uint8_t>(byte()));
      copied = false;
      continue;
    }
    const long code = gamma() + (copied ? 1 : 0);
    copied = true;
    if (code >= 2 + 256) break;  // the end
    if (code >= 2) distance = static_cast<size_t>((code - 2) << 8 | byte());
    const long length = gamma() + 1;
    if (distance == 0 || distance > out.size()) return {};
    for (long j = 0; j < length; ++j) out.push_back(out[out.size() - distance]);
  }
  if (bad || out.size() != size) return {};
  return out;
}

void Put(Bytes& bytes, size_t at, long value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: dospack STUB IMAGE MAP OUT\n";
    return 1;
  }
  Bytes stub, image;
  if (!Read(argv[1], stub) || !Read(argv[2], image) || stub.size() < 6 || image.empty()) {
    std::cerr << "dospack: cannot read " << argv[1] << " or " << argv[2] << "\n";
    return 1;
  }
  std::ifstream map(argv[3]);
  std::stringstream mapText;
  mapText << map.rdbuf();
  long memoryEnd = LinkMapSymbol(mapText.str(), "__memory_end");
  Bytes packed = Pack(image);
  if (Unpack(packed, image.size()) != image) {
    std::cerr << "dospack: the packing does not unpack to the image\n";
    return 1;
  }
  Bytes file = stub;
  file.insert(file.end(), packed.begin(), packed.end());
  long copyTo = (memoryEnd + 15) / 16 * 16;
  if (memoryEnd < 0 || copyTo < 0x100 + static_cast<long>(file.size()) ||
      copyTo + static_cast<long>(file.size()) > 0xFF00) {
    std::cerr << "dospack: no __memory_end in " << argv[3] << ", or no room for the copy\n";
    return 1;
  }
  const long need = (copyTo + static_cast<long>(file.size()) + 15) / 16;
  const std::string mark = "?? KB";
  const auto at = std::search(file.begin(), file.begin() + static_cast<long>(stub.size()), mark.begin(), mark.end());
  const long kb = (need * 16 + 1023) / 1024;
  if (at == file.begin() + static_cast<long>(stub.size()) || kb > 99) {
    std::cerr << "dospack: no \"" << mark << "\" in " << argv[1] << " for the memory needed\n";
    return 1;
  }
  at[0] = static_cast<uint8_t>(kb >= 10 ? '0' + kb / 10 : ' ');
  at[1] = static_cast<uint8_t>('0' + kb % 10);
  size_t words = stub.size() - 6;  // need, copyTo, fileSize
  Put(file, words, need);
  Put(file, words + 2, copyTo);
  Put(file, words + 4, static_cast<long>(file.size() + 1) / 2 * 2);
  std::ofstream out(argv[4], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? 0 : 1;
}
