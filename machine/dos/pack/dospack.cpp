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

const int kWindow = 4095;  // the farthest a match reaches back
const int kMinMatch = 3, kMaxMatch = 18;

bool Read(const std::string& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}


// The fewest bits: each position either a byte (9 bits) or a match (17 bits), chosen backwards
// over the longest match at each distance.
Bytes Pack(const Bytes& in) {
  const int n = static_cast<int>(in.size());
  std::vector<int> length(n, 0);
  for (int i = 0; i < n; ++i) {
    for (int d = 1; d <= kWindow && d <= i; ++d) {
      int l = 0;
      while (l < kMaxMatch && i + l < n && in[i - d + l] == in[i + l]) ++l;
      if (l > length[i]) length[i] = l;
      if (l == kMaxMatch) break;
    }
  }
  std::vector<long> cost(n + 1, 0);
  std::vector<int> take(n, 1);  // 1 a byte, else the match length used
  for (int i = n - 1; i >= 0; --i) {
    cost[i] = cost[i + 1] + 9;
    take[i] = 1;
    for (int l = kMinMatch; l <= length[i]; ++l)
      if (cost[i + l] + 17 < cost[i]) cost[i] = cost[i + l] + 17, take[i] = l;
  }
  Bytes out;
  size_t flagAt = 0;
  int items = 8;
  for (int i = 0; i < n;) {
    if (items == 8) flagAt = out.size(), out.push_back(0), items = 0;
    if (take[i] == 1) {
      out[flagAt] |= static_cast<uint8_t>(1 << items);
      out.push_back(in[i++]);
    } else {
      // The nearest distance with a long enough match.
      int d = 1;
      for (;; ++d) {
        int l = 0;
        while (l < take[i] && in[i - d + l] == in[i + l]) ++l;
        if (l == take[i]) break;
      }
      uint16_t word = static_cast<uint16_t>(d | (take[i] - kMinMatch) << 12);
      out.push_back(static_cast<uint8_t>(word));
      out.push_back(static_cast<uint8_t>(word >> 8));
      i += take[i];
    }
    ++items;
  }
  return out;
}

// As unpack.S does it.
Bytes Unpack(const Bytes& packed, size_t size) {
  Bytes out;
  size_t at = 0;
  while (out.size() < size && at < packed.size()) {
    uint8_t flags = packed[at++];
    for (int k = 0; k < 8 && out.size() < size && at < packed.size(); ++k, flags >>= 1) {
      if (flags & 1) {
        out.push_back(packed[at++]);
        continue;
      }
      if (at + 1 >= packed.size()) return {};
      uint16_t word = static_cast<uint16_t>(packed[at] | packed[at + 1] << 8);
      at += 2;
      size_t d = word & 0x0FFF, l = (word >> 12) + kMinMatch;
      if (d == 0 || d > out.size()) return {};
      for (size_t j = 0; j < l; ++j) out.push_back(out[out.size() - d]);
    }
  }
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
  if (!Read(argv[1], stub) || !Read(argv[2], image) || stub.size() < 8 || image.empty()) {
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
  size_t words = stub.size() - 8;  // need, copyTo, fileSize, imageEnd
  Put(file, words, need);
  Put(file, words + 2, copyTo);
  Put(file, words + 4, static_cast<long>(file.size()));
  Put(file, words + 6, 0x100 + static_cast<long>(image.size()));
  std::ofstream out(argv[4], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? 0 : 1;
}
