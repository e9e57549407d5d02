#pragma once
// A patient's journal in Infodoc's own data files: an array of 128-byte
// blocks per journal file ("<DD><letter>INFO.IS"), each block naming the next
// one of its chain (bytes 2-3, little-endian, 0 ends it) and carrying 124
// bytes of payload. The open file is kept, read whole into a buffer, until
// another one is needed.
//
// A damaged chain (a block beyond the end of the file, a block met twice)
// ends the walk with a warning and keeps what was read before it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "epr/ClassInfodocPersonalia.h"
#include "general/HqStrings.h"

namespace orvex {

class TInfodocJournal {
 public:
  static constexpr int kBlockSize = 128;
  static constexpr int kPayloadSize = 124;
  static constexpr int kResultSize = 524288;
  static constexpr int kTrailingZeros = 256;
  static constexpr std::size_t kInitialBufferSize = 2 * 1024 * 1024;

  TInfodocJournal();
  ~TInfodocJournal();
  TInfodocJournal(const TInfodocJournal&) = delete;
  TInfodocJournal& operator=(const TInfodocJournal&) = delete;

  const std::string& Directory() const { return directory_; }
  // Recognises the folder by its "01AINFO.IS"; only a recognised folder becomes Directory.
  void SetDirectory(std::string_view path);
  bool Found() const { return found_; }
  const TStringList& JournalFiles() const { return files_; }

  // Opens the file (a full path) unless it is the open one; with `read` the
  // whole file goes into the read buffer. EInfodocFile "FileOpen failed: %s".
  void OpenJournalFile(const std::string& name, bool read);
  // Makes the first block of the ID's chain current; true when its date is
  // valid and not in the future.
  bool GetFirstBlock(std::string_view id);
  // The payloads of the ID's chain followed by 256 zero bytes; `length` is the
  // number of payload bytes (0 when the first block was not valid). The view
  // stays valid until the next call.
  std::string_view ReadPatientData(std::string_view id, int& length);

  int CurrentBlock() const { return block_; }
  std::size_t BufferSize() const { return bufferSize_; }
  const std::string& OpenFileName() const { return openName_; }
  std::int64_t OpenFileSize() const { return openSize_; }

 private:
  void CloseFile();
  // Block n of the open file; false when it does not lie wholly inside the file.
  bool BlockAt(std::int64_t n, std::string_view& block);

  std::string directory_;
  bool found_ = false;
  TStringList files_;
  std::vector<char> buffer_;
  std::size_t bufferSize_ = kInitialBufferSize;
  bool bufferFilled_ = false;
  std::vector<char> result_;
  char single_[kBlockSize] = {};
  int fd_ = -1;
  std::string openName_;
  std::int64_t openSize_ = 0;
  int block_ = -1;
};

}  // namespace orvex
