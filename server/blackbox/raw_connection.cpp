/*
 * Speaks raw HTTP/1.1 over a blocking IPv4 socket, so a test controls the exact bytes and their
 * timing. Send writes straight to the socket, while received bytes pass through Fill into
 * buffered_, from which Read cuts one answer at a time. Read and ClosedWithin turn their timeout
 * into one fixed deadline, so a server that trickles bytes cannot extend the wait. ClosedWithin
 * discards buffered bytes, so call Read first for any answer still wanted.
 */
#include "server/blackbox/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "shared/base/strings.h"

namespace gorvik::server::blackbox {

std::string RawResponse::Header(std::string_view name) const {
  for (const auto& line : strs::Split(head, "\r\n")) {
    auto colon = line.find(':');
    // The first matching line wins. A status line such as "HTTP/1.1 200 OK" has no colon and is
    // passed over.
    if (colon != std::string::npos && strs::EqualFoldASCII(line.substr(0, colon), name)) {
      return std::string(strs::TrimSpace(std::string_view(line).substr(colon + 1)));
    }
  }
  return "";
}

RawConnection::RawConnection(int port, const std::string& from) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  // The local port stays 0, so the kernel picks one, while bind fixes the source address the
  // server sees. On failure fd_ becomes -1, which makes Send and Fill return false.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    Close();
  }
}

RawConnection::~RawConnection() { Close(); }

void RawConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawConnection::Send(std::string_view data) {
  while (!data.empty()) {
    if (fd_ < 0) return false;
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and
    // end the test process.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawConnection::Fill(std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0 || closed_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buf[65536];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  buffered_.append(buf, static_cast<std::size_t>(n));
  return true;
}

RawResponse RawConnection::Read(std::chrono::milliseconds timeout, bool to_head) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  RawResponse r;
  std::size_t end;
  while ((end = buffered_.find("\r\n\r\n")) == std::string::npos) {
    // Returning r rather than parsed leaves status at 0, and the partial bytes stay in buffered_.
    if (!Fill(deadline)) return r;
  }
  std::string head = buffered_.substr(0, end);
  RawResponse parsed;
  parsed.head = head;
  long long length = 0;
  std::string cl = parsed.Header("Content-Length");
  if (!cl.empty() && !strs::ParseInt(cl, &length)) return r;
  if (to_head) length = 0;
  while (buffered_.size() < end + 4 + static_cast<std::size_t>(length)) {
    if (!Fill(deadline)) return r;
  }
  parsed.body = buffered_.substr(end + 4, static_cast<std::size_t>(length));
  // Only this answer is removed, so pipelined ones wait for the next Read. With the blank line
  // found at 40 and a length of 5, 49 bytes go.
  buffered_.erase(0, end + 4 + static_cast<std::size_t>(length));
  // "HTTP/1.1 200 OK"
  if (head.size() < 12 || !strs::HasPrefix(head, "HTTP/1.")) return r;
  parsed.status = std::atoi(head.substr(9, 3).c_str());
  return parsed;
}

bool RawConnection::ClosedWithin(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Fill(deadline)) buffered_.clear();
  return fd_ < 0 || closed_;
}

std::string RawRequest(std::string_view method, std::string_view path, std::string_view headers,
                       std::string_view body) {
  std::string r = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  r += headers;
  if (!body.empty()) r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  r += "\r\n";
  r += body;
  return r;
}

}  // namespace gorvik::server::blackbox
