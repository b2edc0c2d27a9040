// Downloads a URL into a file through the HTTP client, streaming the body,
// and reports the time taken and the peak resident memory:
// `download_bench <url> <out-file> [ca-file]`. Used by
// bench/run-net-benchmarks.sh to compare with `curl -o`.
#include <chrono>
#include <cstdio>

#include "bench/report.h"
#include "client/internal/httpclient/client.h"
#include "client/internal/httpclient/progress.h"
#include "client/internal/sys/fs.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: download_bench <url> <out-file> [ca-file]\n");
    return 2;
  }
  auto fs = gorvik::sys::NewOSFS();
  auto out = fs->Create(argv[2], 0644);
  if (!out.ok()) {
    std::fprintf(stderr, "%s\n", out.error().message().c_str());
    return 1;
  }
  gorvik::httpclient::Client client(gorvik::httpclient::Options{.ca_file = argc == 4 ? argv[3] : ""});
  gorvik::httpclient::ProgressLine progress;
  gorvik::sys::HTTPRequest req;
  req.url = argv[1];
  req.body_sink = [&](std::string_view chunk) { return (*out)->Write(chunk); };
  req.progress = progress.Callback();

  const auto start = std::chrono::steady_clock::now();
  auto resp = client.Do(req);
  progress.Done();
  gorvik::Error cerr = (*out)->Close();
  if (!resp.ok()) {
    std::fprintf(stderr, "download_bench: %s\n", resp.error().message().c_str());
    return 1;
  }
  if (resp->status != 200 || !cerr.ok()) {
    std::fprintf(stderr, "download_bench: status %d %s\n", resp->status, cerr.message().c_str());
    return 1;
  }
  gorvik::bench::PrintTimeAndPeakMemory(start);
  return 0;
}
