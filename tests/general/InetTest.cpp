/*
 * Tests THqInet, which fetches a URL and reports its progress through the log object's state
 * callback, and THqStrList loading from a file or a web address. Each test fixture runs a loopback
 * HTTP server on a port the system picks. The server serves a fixed answer per path on one thread
 * per connection, and it keeps the last request so the tests can check its headers. A failure must
 * raise the exception class the test expects, with a message naming the failed step and a code.
 * The string list must refuse web addresses while it is forced offline.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "general/HqLogObject.h"
#include "general/HqStringList.h"
#include "general/HqWinInet.h"

namespace orvex {
namespace {

// Builds numbered CRLF lines until the body reaches 100000 bytes. The result is the same on every
// call, so the server and the test build identical copies.
std::string LargeBody() {
  std::string body;
  for (int i = 0; body.size() < 100000; ++i) body += "line " + std::to_string(i) + "\r\n";
  return body;
}

// A small HTTP server on 127.0.0.1 that answers by path:
//   /page      a short page         /large    a 100 kB page
//   /missing   404                  /moved    302 to /page
//   /silent    reads the request and never answers
//   /partial   promises 1000 bytes, sends 10 and hangs up
class TTestServer {
 public:
  // The zeroed address leaves the port at 0, so the system picks a free one, which getsockname
  // then reads back. The acceptor thread starts last, once port_ is set.
  TTestServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 16) != 0)
      throw std::runtime_error("test server cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  // stop_ is set first so that every poll loop notices it within 20 ms. The acceptor is joined
  // before the workers because it is the thread that appends to workers_.
  ~TTestServer() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& t : workers_) t.join();
    ::close(listen_);
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The mutex is needed because a worker thread writes this value in Serve.
  std::string LastRequest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastRequest_;
  }

 private:
  // Polls in 20 ms slices so that a stop request is seen, and returns false only once stop_ is
  // set.
  bool WaitReadable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  // Each accepted connection gets its own thread, so a hanging path such as /silent does not block
  // the other requests.
  void AcceptLoop() {
    while (WaitReadable(listen_)) {
      int fd = ::accept(listen_, nullptr, nullptr);
      if (fd >= 0) workers_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  // Loops over partial sends and gives up on the first error. MSG_NOSIGNAL keeps a client that has
  // gone away from raising SIGPIPE in the test process.
  static void Send(int fd, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }

  // Content-Length and Connection: close let the client know exactly where the body ends.
  static std::string Response(const std::string& status, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
  }

  // Reads until the blank line that ends the headers, or until the client stops sending. The path
  // is the text from the fourth character up to the next space, as in GET /page HTTP/1.1.
  void Serve(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && WaitReadable(fd)) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lastRequest_ = request;
    }
    const std::string path = request.substr(4, request.find(' ', 4) - 4);
    if (path == "/page") {
      Send(fd, Response("200 OK", "first line\r\nsecond line\r\n"));
    } else if (path == "/large") {
      Send(fd, Response("200 OK", LargeBody()));
    } else if (path == "/moved") {
      Send(fd, Response("302 Found", "", "Location: /page\r\n"));
    } else if (path == "/silent") {
      // Holds the connection open without answering, until the client closes it or the server
      // stops.
      while (!stop_ && WaitReadable(fd)) {
        if (::recv(fd, buf, sizeof buf, 0) <= 0) break;
      }
    } else if (path == "/partial") {
      // The headers promise 1000 bytes, but only 10 follow before the connection closes.
      Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
    } else {
      Send(fd, Response("404 Not Found", "no such page"));
    }
    ::close(fd);
  }

  // Written by the constructor before any thread starts, then only read.
  int listen_ = -1;
  int port_ = 0;
  // Read by the acceptor and every worker, and set by the destructor.
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  // Guards lastRequest_, which worker threads write and the test thread reads.
  std::mutex mutex_;
  std::string lastRequest_;
};

class Inet : public ::testing::Test {
 protected:
  // Unsets both spellings of each proxy variable.
  static void SetUpTestSuite() {
    // The loopback server must be reached directly, whatever proxy the machine has.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(v);
  }
  void SetUp() override {
    // Records each state text so the tests can check the order of progress messages. The lambda
    // captures this, so TearDown must remove it.
    LogObject().OnStateChange = [this](TLogObject*, const std::string& s) { states_.push_back(s); };
    // Clears the state left from earlier use.
    LogObject().State.clear();
  }
  void TearDown() override { LogObject().OnStateChange = nullptr; }

  // Returns the message of the expected exception class E. Any other exception comes back prefixed
  // with wrong exception, and a call that does not throw gives no exception, so a mismatch shows
  // up in the assertion.
  template <class E>
  std::string Failure(THqInet& inet, const std::string& url) {
    try {
      inet.GetURL(url);
    } catch (const E& e) {
      return e.what();
    } catch (const std::exception& e) {
      return std::string("wrong exception: ") + e.what();
    }
    return "no exception";
  }

  // A fresh server, and so a fresh port, for each test.
  TTestServer server_;
  std::vector<std::string> states_;
};

TEST_F(Inet, FetchesAPageAndAnnouncesProgress) {
  THqInet inet;
  const std::string url = server_.Url("/page");
  // The body has 25 bytes: 12 in the first line and 13 in the second.
  EXPECT_EQ(inet.GetURL(url), "first line\r\nsecond line\r\n");
  ASSERT_GE(states_.size(), 4u);
  EXPECT_EQ(states_[0], "Oppretter internettforbindelse...");
  EXPECT_EQ(states_[1], url);
  EXPECT_EQ(states_[2], "Mottatt 0 bytes...");
  EXPECT_EQ(states_.back(), "Mottatt 25 bytes...");

  const std::string request = server_.LastRequest();
  // Checks headers in the raw request that the server kept.
  EXPECT_NE(request.find("User-Agent: http generic\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("Cache-Control: no-cache\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("Pragma: no-cache\r\n"), std::string::npos) << request;

  // The connection is opened once.
  states_.clear();
  // The 302 answer is followed to /page and yields that page's body.
  EXPECT_EQ(inet.GetURL(server_.Url("/moved")), "first line\r\nsecond line\r\n");
  ASSERT_FALSE(states_.empty());
  EXPECT_EQ(states_[0], server_.Url("/moved"));
}

TEST_F(Inet, ReadsALargePageInBlocks) {
  const std::string body = LargeBody();
  // A new THqInet for each size, so every run starts its progress from 0.
  for (int blockSize : {1024, 256, 8192}) {
    THqInet inet;
    inet.SetBlockSize(blockSize);
    states_.clear();
    ASSERT_EQ(inet.GetURL(server_.Url("/large")), body) << blockSize;
    std::vector<long> totals;
    for (const std::string& s : states_)
      if (s.starts_with("Mottatt ")) totals.push_back(std::stol(s.substr(8)));
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.front(), 0);
    EXPECT_EQ(totals.back(), static_cast<long>(body.size()));
    for (std::size_t i = 1; i < totals.size(); ++i) {
      EXPECT_GT(totals[i], totals[i - 1]);
      // No step exceeds one block, so for 1024-byte blocks a body of at least 100000 bytes needs
      // at least 97 reports.
      EXPECT_LE(totals[i] - totals[i - 1], blockSize);
    }
    EXPECT_GE(totals.size(), body.size() / static_cast<std::size_t>(blockSize));
  }
}

TEST_F(Inet, BlockSizeLimits) {
  THqInet inet;
  EXPECT_EQ(inet.BlockSize(), 1024);
  struct Case {
    int set, want;
  } cases[] = {{0, 1024}, {-5, 1024}, {255, 1024}, {256, 256}, {4000, 4000}, {8192, 8192}, {8193, 8192}, {1 << 20, 8192}};
  for (const Case& c : cases) {
    inet.SetBlockSize(c.set);
    EXPECT_EQ(inet.BlockSize(), c.want) << c.set;
  }
}

TEST_F(Inet, HttpErrorStatusIsAFailure) {
  THqInet inet;
  const std::string msg = Failure<EHqInternet>(inet, server_.Url("/missing"));
  EXPECT_TRUE(msg.starts_with("THqInet.GetURL: InternetOpenUrl failed (Code=404) ")) << msg;
  // Not mistaken for a broken read.
  EXPECT_EQ(Failure<EHqInternetRead>(inet, server_.Url("/missing")).rfind("wrong exception", 0), 0u);
}

TEST_F(Inet, RefusedConnection) {
  // A bound socket that does not listen refuses connections.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  THqInet inet;
  const std::string msg =
      Failure<EHqInternet>(inet, "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/page");
  ::close(fd);
  EXPECT_TRUE(msg.starts_with("THqInet.GetURL: InternetOpenUrl failed (Code=7) ")) << msg;
}

TEST_F(Inet, SilentServerTimesOut) {
  THqInet inet;
  // One second without data ends the transfer, and the 20 second bound leaves wide room for slow
  // machines.
  inet.StallTimeoutSeconds = 1;
  const auto start = std::chrono::steady_clock::now();
  const std::string msg = Failure<EHqInternet>(inet, server_.Url("/silent"));
  EXPECT_TRUE(msg.starts_with("THqInet.GetURL: InternetOpenUrl failed (Code=28) ")) << msg;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(Inet, BrokenTransferIsAReadFailure) {
  THqInet inet;
  const std::string msg = Failure<EHqInternetRead>(inet, server_.Url("/partial"));
  // A transfer that starts and then breaks raises the read exception, not the open exception.
  EXPECT_TRUE(msg.starts_with("THqInet.GetURL: InternetReadFile failed (Code=18) ")) << msg;
}

TEST_F(Inet, OnlyWebAddresses) {
  const std::string file = std::filesystem::temp_directory_path() / "orvex_inet_local.txt";
  std::ofstream(file) << "local";
  THqInet inet;
  const std::string msg = Failure<EHqInternet>(inet, "file://" + file);
  EXPECT_TRUE(msg.starts_with("THqInet.GetURL: InternetOpenUrl failed (Code=1) ")) << msg;
  std::filesystem::remove(file);
}

TEST_F(Inet, StringListLoadsAddressesOnlyWhenAllowed) {
  THqStrList list;
  // Forced offline, loading a web address raises.
  EXPECT_TRUE(list.ForceOffline);  // the process-wide default
  list.Add("old");
  list.SourceName = "earlier";
  // Both http and https are refused. The list had content and a source name, and both are cleared.
  for (const char* url : {"http://127.0.0.1:1/x", "https://127.0.0.1:1/x"}) {
    try {
      list.LoadFromFile(url);
      ADD_FAILURE() << url;
    } catch (const EHqInternetForced& e) {
      EXPECT_STREQ(e.what(), "THqStringList.LoadFromFile: Internet access fails (forced)");
    }
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.SourceName, "");
  }

  // Once access is allowed, the body is split into lines with the CRLF line ends removed.
  list.ForceOffline = false;
  const std::string url = server_.Url("/page");
  list.LoadFromFile(url);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list[1], "second line");
  EXPECT_EQ(list.SourceName, url);

  // A failed fetch also clears the source name.
  EXPECT_THROW(list.LoadFromFile(server_.Url("/missing")), EHqInternet);
  EXPECT_EQ(list.SourceName, "");

  // The default only affects lists created later, and it is set back to true so that later tests
  // see the usual default.
  SetDefaultForceOffline(false);
  EXPECT_FALSE(THqStrList().ForceOffline);
  SetDefaultForceOffline(true);
}

TEST_F(Inet, StringListLoadsFiles) {
  // The process id in the name keeps concurrent runs from sharing a file.
  const std::string file = std::filesystem::temp_directory_path() / ("orvex_strlist_" + std::to_string(::getpid()));
  std::ofstream(file) << "a\r\nb\r\n";
  THqStrList list;
  list.LoadFromFile(file);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.SourceName, file);
  std::filesystem::remove(file);
  // A missing file raises EFOpenError and leaves the list empty, with no source name.
  EXPECT_THROW(list.LoadFromFile(file), EFOpenError);
  EXPECT_EQ(list.SourceName, "");
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace orvex
