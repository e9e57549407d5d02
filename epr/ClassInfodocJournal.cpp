/*
 * Reads a patient's chain of fixed-size blocks out of a journal file in a recognised folder and
 * returns the payloads joined into one buffer. SetDirectory must succeed first: it sets the folder
 * that GetFirstBlock resolves journal file names against. GetFirstBlock opens the ID's file,
 * reading it whole into buffer_, and makes its first block current. ReadPatientData then follows
 * the next-block links through BlockAt into result_. The open descriptor, its name, its size and
 * the buffer state persist between calls, so asking again for the same file reuses the buffer
 * instead of reading the file again.
 */
#include "epr/ClassInfodocJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "epr/OrvexEPRSources.h"
#include "general/HqClock.h"
#include "general/HqFormat.h"
#include "general/HqLogObject.h"
#include "general/HqStrUtils.h"

namespace orvex {

namespace {

// Five hexadecimal digits of block number reach 128 MiB; nothing larger is a journal file.
constexpr std::int64_t kMaxJournalSize = 256LL * 1024 * 1024;

// Two decimal digits at `at` as 0..99, or -1 when either is missing or not a digit.
int DecimalPair(std::string_view s, std::size_t at) {
  if (at + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[at])) ||
      !std::isdigit(static_cast<unsigned char>(s[at + 1])))
    return -1;
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// The block number of an ID: its characters from the fourth on (at most five), hexadecimal.
std::int64_t BlockNumber(std::string_view id) {
  // For "01A00010" this takes "00010" and gives block 16; an ID of three characters or fewer gives
  // an empty string and throws.
  const std::string_view hex = id.size() > 3 ? id.substr(3, 5) : std::string_view();
  std::int64_t value = 0;
  for (char c : hex) {
    const auto u = static_cast<unsigned char>(c);
    // Setting -1 and breaking on the next check stops at the first non-hex character, so a partly
    // valid number is rejected as a whole rather than cut short.
    if (!std::isxdigit(u)) value = -1;
    if (value < 0) break;
    value = value * 16 + (std::isdigit(u) ? u - '0' : std::toupper(u) - 'A' + 10);
  }
  if (hex.empty() || value < 0) throw EConvertError("'$" + std::string(hex) + "' is not a valid integer value");
  return value;
}

// Bytes 2 and 3 of a block, low byte first: 0x05 then 0x01 give 261. The caller must pass at least
// four bytes.
std::uint16_t NextBlock(std::string_view block) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(block[2]) | (static_cast<unsigned char>(block[3]) << 8));
}

}  // namespace

// result_ is allocated once at its full size, so ReadPatientData only copies into it and never
// reallocates.
TInfodocJournal::TInfodocJournal() : result_(kResultSize, '\0') { files_.SetSorted(true); }

TInfodocJournal::~TInfodocJournal() { CloseFile(); }

// buffer_ keeps its allocation; clearing bufferFilled_ is what marks its contents as stale.
void TInfodocJournal::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  openName_.clear();
  openSize_ = 0;
  bufferFilled_ = false;
}

// files_ is cleared even when the folder is not recognised, but directory_ then keeps its previous
// value.
void TInfodocJournal::SetDirectory(std::string_view path) {
  const std::string dir = path.empty() ? std::string() : IncludeTrailingPathDelimiter(path);
  const std::string marker = FindInFolder(dir, "01AINFO.IS");
  std::error_code ec;
  found_ = !marker.empty() && std::filesystem::is_regular_file(marker, ec);
  files_.Clear();
  if (!found_) return;
  directory_ = dir;
  // A listing error stops the loop quietly; the files seen up to that point stay in the list.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (EndsText("INFO.IS", name)) files_.Add(name);
  }
}

void TInfodocJournal::OpenJournalFile(const std::string& name, bool read) {
  // A file that is already open without its buffer filled is reopened when a read is asked for.
  if (fd_ >= 0 && name == openName_ && (!read || bufferFilled_)) return;
  CloseFile();
  LogObject().Add("Leser " + name, 0);
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw EInfodocFile(Format("FileOpen failed: %s", {name}));
  openName_ = name;
  struct stat st {};
  // The size cap is checked before the buffer grows, so growth is bounded by it.
  if (::fstat(fd_, &st) != 0 || st.st_size > kMaxJournalSize) {
    CloseFile();
    throw EInfodocFile(Format("FileOpen failed: %s", {name}));
  }
  openSize_ = st.st_size;
  // The buffer doubles until it is strictly larger than the file: with 2 MiB and a 3 MiB file it
  // becomes 4 MiB.
  if (bufferSize_ < static_cast<std::size_t>(openSize_)) {
    LogObject().AddFmt("Buffer size is to small (%d Kb)", {bufferSize_ / 1024}, 1);
    while (bufferSize_ <= static_cast<std::size_t>(openSize_)) bufferSize_ *= 2;
    LogObject().AddFmt("Buffer size adjusted to %d Kb", {bufferSize_ / 1024}, 1);
  }
  // Without `read`, only the size is known; BlockAt then reads single blocks with pread.
  if (!read) return;
  const long double start = HighResMilliseconds();
  if (::lseek(fd_, 0, SEEK_SET) != 0) throw EInfodocFile(Format("FileSeek (0) failed: %s", {name}));
  if (buffer_.size() < bufferSize_) buffer_.resize(bufferSize_);
  std::size_t done = 0;
  const auto size = static_cast<std::size_t>(openSize_);
  while (done < size) {
    const ssize_t n = ::read(fd_, buffer_.data() + done, size - done);
    // A read error or an early end of file stops the loop; only the bytes read so far count as the
    // file.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // A file cut short while it was read ends where the data ends.
  openSize_ = static_cast<std::int64_t>(done);
  bufferFilled_ = true;
  const double ms = static_cast<double>(HighResMilliseconds() - start);
  const double rate = ms > 0 ? static_cast<double>(done) / (1024.0 * 1024.0) / (ms / 1000.0) : 0.0;
  LogObject().AddFmt("Read %s (%d bytes) in %.3n ms, %.2n MB/s", {name, openSize_, ms, rate}, 0);
}

bool TInfodocJournal::BlockAt(std::int64_t n, std::string_view& block) {
  // Only whole blocks count: with a 300-byte file, blocks 0 and 1 exist and the trailing 44 bytes
  // cannot be reached.
  if (fd_ < 0 || n < 0 || n >= openSize_ / kBlockSize) return false;
  const std::int64_t offset = n * kBlockSize;
  if (bufferFilled_) {
    block = std::string_view(buffer_.data() + offset, kBlockSize);
    return true;
  }
  // The view into single_ is overwritten by the next unbuffered BlockAt call.
  if (::pread(fd_, single_, kBlockSize, offset) != kBlockSize) return false;
  block = std::string_view(single_, kBlockSize);
  return true;
}

bool TInfodocJournal::GetFirstBlock(std::string_view id) {
  if (!found_) return false;
  try {
    const std::int64_t n = BlockNumber(id);
    // The first three characters of the ID name the file, so an ID beginning "01a" names
    // 01AINFO.IS.
    const std::string fileName = AnsiUpperCase(std::string(id.substr(0, 3)) + "INFO.IS");
    // The ID comes from outside; it may only ever name a journal file of this folder.
    if (!IsSafeFileName(fileName)) throw EInfodocFile(Format("FileOpen failed: %s", {fileName}));
    const std::string found = FindInFolder(directory_, fileName);
    OpenJournalFile(found.empty() ? directory_ + fileName : found, true);
    // block_ is set before the range check, so it can name a block that does not exist when false
    // is returned.
    block_ = static_cast<int>(n);
    std::string_view block;
    if (!BlockAt(n, block)) throw EInfodocFile(Format("Block %d lies beyond the end of %s", {n, openName_}));
    // Bytes 4..9 of the first block are DDMMYY, read as 19YY; a malformed or impossible date makes
    // the block invalid.
    const std::string_view date = block.substr(4, 6);
    const int day = DecimalPair(date, 0), month = DecimalPair(date, 2), year = DecimalPair(date, 4);
    TDateTime dt = 0;
    if (day < 0 || month < 0 || year < 0 || !TryEncodeDate(1900 + year, month, day, dt)) return false;
    return dt <= Now();
  } catch (const std::exception& e) {
    LogObject().AddFmt("GetFirstBlock failed on %s: %s", {id, e.what()}, 1);
    return false;
  }
}

std::string_view TInfodocJournal::ReadPatientData(std::string_view id, int& length) {
  length = 0;
  try {
    if (GetFirstBlock(id)) {
      std::string_view block;
      // GetFirstBlock succeeded, so block_ is in range and this call cannot fail.
      BlockAt(block_, block);
      // Each block's payload is bytes 4..127; the link bytes 2-3 are not copied.
      std::memcpy(result_.data(), block.data() + 4, kPayloadSize);
      length = kPayloadSize;
      // A chain that points back into itself would never end.
      std::vector<bool> seen(static_cast<std::size_t>(openSize_ / kBlockSize), false);
      // next comes from BlockAt succeeding, so it is always below the block count and indexes seen
      // within range.
      seen[static_cast<std::size_t>(block_)] = true;
      std::uint16_t next = NextBlock(block);
      // The limit keeps room for the 256 trailing zeros: the walk stops before length could exceed
      // 524288 - 256.
      while (next != 0 && length + kPayloadSize + kTrailingZeros <= kResultSize) {
        if (!BlockAt(next, block)) {
          LogObject().AddFmt("ReadPatientData [%s]: block %d lies beyond the end of %s ^y", {id, next, openName_}, 1);
          break;
        }
        if (seen[next]) {
          LogObject().AddFmt("ReadPatientData [%s]: block %d is already part of the chain ^y", {id, next}, 1);
          break;
        }
        seen[next] = true;
        std::memcpy(result_.data() + length, block.data() + 4, kPayloadSize);
        length += kPayloadSize;
        next = NextBlock(block);
      }
    }
  } catch (const std::exception& e) {
    LogObject().AddFmt("ReadPatientData [%s] failed: %s", {id, e.what()}, 4);
  }
  // Runs on every path, including an invalid first block, where the result is just the 256 zero
  // bytes.
  std::memset(result_.data() + length, 0, kTrailingZeros);
  return std::string_view(result_.data(), static_cast<std::size_t>(length) + kTrailingZeros);
}

}  // namespace orvex
