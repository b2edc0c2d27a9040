// A loopback HTTP server for download benchmarks: answers GET /bytes/<n>
// with n bytes of a fixed pattern (from memory, so the disk is not part of
// the measurement). Prints its base URL on standard output, then serves
// until standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "tests/support/loopback_server.h"

int main() {
  gorvik::testsupport::LoopbackServer srv;
  static const std::string block = [] {
    std::string b(1 << 20, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 2654435761u) >> 13);
    return b;
  }();
  srv.http().Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const std::size_t total = std::stoull(req.matches[1]);
    res.set_content_provider(total, "application/octet-stream",
                             [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               const std::size_t at = offset % block.size();
                               const std::size_t n = std::min(length, block.size() - at);
                               return sink.write(block.data() + at, n);
                             });
  });
  srv.Start();
  std::printf("%s\n", srv.URL().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
