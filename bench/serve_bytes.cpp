// A loopback HTTP server for download benchmarks, serving from memory so the
// disk is not part of the measurement:
//   GET /bytes/<n>   n bytes of a fixed pattern;
//   GET /bench.wad   a one-lump WAD of the size given as the first argument
//                    (default 1 GiB), with an ETag, resumable with Range;
//   GET /cut/<n>     makes the next body sent stop after n bytes, the
//                    connection dropped (an interrupted download).
// Prints its base URL on standard output, then serves until standard input
// closes.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "tests/support/range_server.h"

namespace {

const std::string& Block() {
  static const std::string block = [] {
    std::string b(1 << 20, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 2654435761u) >> 13);
    return b;
  }();
  return block;
}

void Pattern(std::int64_t offset, char* out, std::size_t n) {
  const std::string& block = Block();
  while (n > 0) {
    const std::size_t at = static_cast<std::size_t>(offset) % block.size();
    const std::size_t k = std::min(n, block.size() - at);
    std::memcpy(out, block.data() + at, k);
    out += k;
    offset += static_cast<std::int64_t>(k);
    n -= k;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t wad_size = argc > 1 ? std::stoll(argv[1]) : (std::int64_t{1} << 30);
  gorvik::testsupport::RangeServer srv;
  srv.Loopback().Http().Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const std::size_t total = std::stoull(req.matches[1]);
    res.set_content_provider(total, "application/octet-stream",
                             [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               const std::string& block = Block();
                               const std::size_t at = offset % block.size();
                               return sink.write(block.data() + at, std::min(length, block.size() - at));
                             });
  });
  srv.Loopback().Http().Get(R"(/cut/(\d+))", [&srv](const httplib::Request& req, httplib::Response& res) {
    srv.CutNextAfter(std::stoll(req.matches[1]));
    res.set_content("armed\n", "text/plain");
  });
  // "PWAD", one lump at offset 12 filling the file up to the 16-byte
  // directory at its end.
  const std::int64_t dir_at = wad_size - 16;
  std::string header(12, '\0'), dir(16, '\0');
  std::memcpy(header.data(), "PWAD\1\0\0\0", 8);
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<char>((dir_at >> (8 * i)) & 0xff);
  const std::int64_t lump = dir_at - 12;
  for (int i = 0; i < 4; ++i) dir[i] = static_cast<char>((12 >> (8 * i)) & 0xff);
  for (int i = 0; i < 4; ++i) dir[4 + i] = static_cast<char>((lump >> (8 * i)) & 0xff);
  std::memcpy(dir.data() + 8, "MAP01", 5);
  srv.Serve(
      "/bench.wad", wad_size,
      [header, dir, dir_at](std::int64_t off, char* out, std::size_t n) {
        for (std::size_t i = 0; i < n;) {
          const std::int64_t at = off + static_cast<std::int64_t>(i);
          if (at < 12) {
            out[i++] = header[static_cast<std::size_t>(at)];
          } else if (at >= dir_at) {
            out[i++] = dir[static_cast<std::size_t>(at - dir_at)];
          } else {
            const std::size_t k = std::min<std::size_t>(n - i, static_cast<std::size_t>(dir_at - at));
            Pattern(at, out + i, k);
            i += k;
          }
        }
      },
      "\"bench-1\"");
  srv.Start();
  std::printf("%s\n", srv.URL().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
