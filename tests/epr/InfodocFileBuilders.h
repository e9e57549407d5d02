#pragma once
// Infodoc's own files built byte by byte, for the file readers' tests and the
// record loading tests alike.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::testing {

// One person of a patient register; fields longer than their width are cut.
struct TPerson {
  std::string birth;   // DDMMYY
  std::string doctor;  // 3
  std::string block;   // 4 hex digits
  std::string ident;   // 12
  std::string name;    // 35, code page 865
  std::string sex;     // 1
};

// A patient register file: a 1024-byte header, then 512-byte records.
inline std::string RegisterFile(const std::vector<TPerson>& people) {
  auto put = [](std::string& record, std::size_t offset, std::string_view value, std::size_t width) {
    record.replace(offset, std::min(width, value.size()), value.substr(0, width));
  };
  std::string bytes(1024, '\0');
  for (const TPerson& p : people) {
    std::string r(512, ' ');
    put(r, 2, p.birth, 6);
    put(r, 8, p.doctor, 3);
    put(r, 12, p.block, 4);
    put(r, 28, p.ident, 12);
    put(r, 40, p.name, 35);
    put(r, 135, p.sex, 1);
    bytes += r;
  }
  return bytes;
}

// A journal file of 128-byte blocks: bytes 2-3 the next block, then 124 bytes of payload.
class TJournalFile {
 public:
  // Block n with its next block and payload (at most 124 bytes, zero-padded).
  TJournalFile& Block(int n, std::uint16_t next, std::string_view payload) {
    const std::size_t at = static_cast<std::size_t>(n) * 128;
    if (bytes_.size() < at + 128) bytes_.resize(at + 128, '\0');
    bytes_[at + 2] = static_cast<char>(next & 0xFF);
    bytes_[at + 3] = static_cast<char>(next >> 8);
    bytes_.replace(at + 4, std::min<std::size_t>(124, payload.size()), payload.substr(0, 124));
    return *this;
  }
  // The data spread over a chain of the given blocks, each naming the next.
  TJournalFile& Chain(const std::vector<int>& blocks, std::string_view data) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const std::uint16_t next = i + 1 < blocks.size() ? static_cast<std::uint16_t>(blocks[i + 1]) : 0;
      const std::size_t from = i * 124;
      Block(blocks[i], next, from < data.size() ? data.substr(from, 124) : std::string_view());
    }
    return *this;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace orvex::testing
