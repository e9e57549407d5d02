#pragma once
// Fetches the text behind an http:// or https:// address (libcurl). The
// fetch blocks; connect and stall time-outs keep a dead or silent server
// from hanging the program.
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvex {

// A failed input or output operation.
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The address could not be opened (no connection, refused, HTTP error status ...).
class EHqInternet : public EInOutError {
 public:
  using EInOutError::EInOutError;
};
// The transfer broke off after the response had begun.
class EHqInternetRead : public EHqInternet {
 public:
  using EHqInternet::EHqInternet;
};
// Internet access is switched off for this list.
class EHqInternetForced : public EHqInternet {
 public:
  using EHqInternet::EHqInternet;
};

class THqInet {
 public:
  THqInet();
  ~THqInet();
  THqInet(const THqInet&) = delete;
  THqInet& operator=(const THqInet&) = delete;

  // The body of the address. Announces its progress through LogObject().SetState.
  std::string GetURL(std::string_view address);

  // Bytes per read: below 256 becomes 1024, above 8192 becomes 8192.
  int BlockSize() const { return blockSize_; }
  void SetBlockSize(int bytes);

  // Giving up on a connection that is not made within this time, and on a
  // transfer that receives nothing for this many seconds.
  int ConnectTimeoutMs;
  int StallTimeoutSeconds;
  // The values new instances start with (THqStrList makes its own).
  static void SetDefaultTimeouts(int connectTimeoutMs, int stallTimeoutSeconds);
  static int DefaultConnectTimeoutMs();
  static int DefaultStallTimeoutSeconds();

 private:
  void* handle_ = nullptr;  // the libcurl easy handle, made on first use and reused
  int blockSize_ = 1024;
  std::array<char, 256> errorBuffer_{};
};

}  // namespace orvex
