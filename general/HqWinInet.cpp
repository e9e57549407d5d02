/*
 * Downloads a URL's body into a string with libcurl, reusing one easy handle per THqInet across
 * calls. GetURL sets all options anew on each call and routes header lines to OnHeader and body
 * data to OnBody through a per-call TTransfer. It then maps the outcome to exceptions: a failure
 * before the response's headers arrive raises EHqInternet, one after them EHqInternetRead.
 * Process-wide default timeouts are copied into each object when it is constructed, and progress
 * goes to the log state.
 */
#include "general/HqWinInet.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>

#include "general/HqFormat.h"
#include "general/HqLogObject.h"

namespace orvex {

namespace {

// These defaults are copied at construction, so SetDefaultTimeouts affects only objects made
// afterwards.
int gConnectTimeoutMs = 20000;
int gStallTimeoutSeconds = 30;

void GlobalInit() {
  // A function-local static runs curl_global_init once, on the first GetURL of any object.
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)rc;  // a failed init shows as a failed handle below
}

struct TTransfer {
  std::string* out = nullptr;
  std::size_t blockSize = 1024;
  CURL* handle = nullptr;
  bool responded = false;  // the final response's headers are in: reading has begun
  std::exception_ptr error;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const size_t len = size * count;
  // The blank line ends a header block; interim (1xx) and redirect blocks are not the response yet.
  if (len <= 2 && (len == 0 || data[0] == '\r' || data[0] == '\n')) {
    long code = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
    // Interim 1xx and redirect 3xx codes are skipped. A 2xx marks the response as arrived, as does
    // a 4xx or 5xx, which the fail-on-error option then turns into an error.
    if (code >= 200 && (code < 300 || code >= 400)) t->responded = true;
  }
  // Returning less than len would make libcurl abort the transfer.
  return len;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const size_t len = size * count;
  t->responded = true;
  try {
    // The body is appended in blockSize pieces, each preceded by a progress line in the log state.
    for (size_t off = 0; off < len;) {
      LogObject().SetState(Format("Mottatt %d bytes...", {static_cast<std::uint64_t>(t->out->size())}));
      const size_t n = std::min(t->blockSize, len - off);
      t->out->append(data + off, n);
      off += n;
    }
  } catch (...) {
    // Nothing may unwind through libcurl; rethrown once it has returned.
    t->error = std::current_exception();
    // Returning 0 makes libcurl stop with a write error, which GetURL sees after perform returns.
    return 0;
  }
  return len;
}

}  // namespace

THqInet::THqInet() : ConnectTimeoutMs(gConnectTimeoutMs), StallTimeoutSeconds(gStallTimeoutSeconds) {}

THqInet::~THqInet() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

void THqInet::SetBlockSize(int bytes) {
  // Sizes below 256 fall back to the default: 100 becomes 1024, not 256, and 10000 becomes 8192.
  if (bytes < 256) bytes = 1024;
  if (bytes > 8192) bytes = 8192;
  blockSize_ = bytes;
}

void THqInet::SetDefaultTimeouts(int connectTimeoutMs, int stallTimeoutSeconds) {
  gConnectTimeoutMs = connectTimeoutMs;
  gStallTimeoutSeconds = stallTimeoutSeconds;
}

int THqInet::DefaultConnectTimeoutMs() { return gConnectTimeoutMs; }
int THqInet::DefaultStallTimeoutSeconds() { return gStallTimeoutSeconds; }

std::string THqInet::GetURL(std::string_view address) {
  std::string result;
  TLogObject& log = LogObject();
  // Created on the first call and kept until destruction; if creation fails, the handle stays null
  // and the next call tries again.
  if (!handle_) {
    log.SetState("Oppretter internettforbindelse...");
    GlobalInit();
    handle_ = curl_easy_init();
  }
  CURL* h = static_cast<CURL*>(handle_);
  if (!h)
    throw EHqInternet(Format("THqInet.GetURL: InternetOpenUrl failed (Code=%d) %s",
                             {static_cast<int>(CURLE_FAILED_INIT), curl_easy_strerror(CURLE_FAILED_INIT)}));

  const std::string url(address);
  log.SetState(url);

  TTransfer transfer;
  transfer.out = &result;
  transfer.blockSize = static_cast<std::size_t>(blockSize_);
  transfer.handle = h;
  // Cleared so that a message from an earlier call is not reported for this one.
  errorBuffer_.fill('\0');

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, "http generic");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_.data());
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Text over the web only, redirects included; never local files or other schemes.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  // Values below 1 are raised to 1, so a zero or negative setting still gives a limit.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(ConnectTimeoutMs, 1)));
  // Together with the stall time: a transfer averaging under one byte per second for that many
  // seconds is aborted.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(StallTimeoutSeconds, 1)));
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(blockSize_));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode rc = curl_easy_perform(h);
  // The handle outlives this call, so the header list is detached before it is freed, and the
  // error buffer is detached too.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);

  // An exception from OnBody takes precedence over the curl code it caused.
  if (transfer.error) std::rethrow_exception(transfer.error);
  if (rc != CURLE_OK) {
    const std::string text = errorBuffer_[0] ? std::string(errorBuffer_.data()) : curl_easy_strerror(rc);
    if (rc == CURLE_HTTP_RETURNED_ERROR) {
      // An error page is not the content asked for.
      long status = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      throw EHqInternet(Format("THqInet.GetURL: InternetOpenUrl failed (Code=%d) %s", {status, text}));
    }
    // responded separates a failure while reading the body, after the final headers, from one
    // while connecting or waiting.
    if (transfer.responded)
      throw EHqInternetRead(
          Format("THqInet.GetURL: InternetReadFile failed (Code=%d) %s", {static_cast<int>(rc), text}));
    throw EHqInternet(Format("THqInet.GetURL: InternetOpenUrl failed (Code=%d) %s", {static_cast<int>(rc), text}));
  }
  // The read that finds the end, then the total.
  log.SetState(Format("Mottatt %d bytes...", {static_cast<std::uint64_t>(result.size())}));
  return result;
}

}  // namespace orvex
