// A plain TCP connection to a server under test, for what an HTTP client
// library will not send: trickled headers, pipelined requests, oversized or
// malformed messages, connections from another loopback address.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace gorvik::server::blackbox {

struct RawResponse {
  int status = 0;  // 0: no complete answer arrived
  std::string head;
  std::string body;
  // A header's value ("" when missing; the name in any letter case).
  std::string Header(std::string_view name) const;
};

class RawConnection {
 public:
  // Connects to 127.0.0.1:port from the loopback address from.
  explicit RawConnection(int port, const std::string& from = "127.0.0.1");
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return fd_ >= 0; }
  // False once the server has closed or reset the connection.
  bool Send(std::string_view data);
  // Reads one answer (header, then a Content-Length body unless it answers
  // a HEAD request), waiting at most timeout in all.
  RawResponse Read(std::chrono::milliseconds timeout = std::chrono::seconds(10), bool to_head = false);
  // True when the server closes the connection within timeout (what it
  // sends before that is dropped).
  bool ClosedWithin(std::chrono::milliseconds timeout);
  void Close();

 private:
  // Reads more into buffered_; false on close, error (closed_ set) or
  // timeout.
  bool Fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  bool closed_ = false;
  std::string buffered_;
};

// A request with the given method, path, extra header lines (each ending in
// "\r\n") and body (with its Content-Length when not empty).
std::string RawRequest(std::string_view method, std::string_view path, std::string_view headers = "",
                       std::string_view body = "");

}  // namespace gorvik::server::blackbox
