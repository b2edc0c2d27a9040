// Load for the catalog server benchmark (bench/run-server-benchmarks.sh):
//   server_load get <port> <path> <seconds> <clients>
//     keep-alive GETs from <clients> threads; prints requests_per_second=...
//   server_load login <port> <user-prefix> <password> <clients> <rounds>
//     each client logs in as <user-prefix><i> <rounds> times; prints the
//     median and 99th percentile latency in milliseconds.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Get(int port, const std::string& path, int seconds, int clients) {
  std::atomic<long long> done{0};
  std::atomic<long long> failed{0};
  auto end = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      while (Clock::now() < end) {
        auto res = c.Get(path.c_str());
        if (res && res->status == 200) {
          ++done;
        } else {
          ++failed;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  std::printf("requests_per_second=%.0f failed=%lld\n", static_cast<double>(done) / seconds, failed.load());
  return failed == 0 ? 0 : 1;
}

int Login(int port, const std::string& prefix, const std::string& password, int clients, int rounds) {
  std::mutex mu;
  std::vector<double> ms;
  std::atomic<long long> failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(120, 0);
      std::string body = "{\"username\":\"" + prefix + std::to_string(i) + "\",\"password\":\"" + password + "\"}";
      for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        auto res = c.Post("/api/v1/login", body, "application/json");
        double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!res || res->status != 200) {
          if (failed++ == 0) {
            std::fprintf(
                stderr, "first failed login: %s\n",
                res ? ("status " + std::to_string(res->status)).c_str() : httplib::to_string(res.error()).c_str());
          }
          continue;
        }
        std::lock_guard<std::mutex> lock(mu);
        ms.push_back(took);
      }
    });
  }
  for (auto& t : threads) t.join();
  if (ms.empty()) {
    std::printf("no successful logins\n");
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  auto pct = [&](double p) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))]; };
  std::printf("logins=%zu p50_ms=%.1f p99_ms=%.1f failed=%lld\n", ms.size(), pct(0.5), pct(0.99), failed.load());
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 5 && a[0] == "get") return Get(std::stoi(a[1]), a[2], std::stoi(a[3]), std::stoi(a[4]));
  if (a.size() == 6 && a[0] == "login") return Login(std::stoi(a[1]), a[2], a[3], std::stoi(a[4]), std::stoi(a[5]));
  std::fprintf(stderr,
               "usage: server_load get <port> <path> <seconds> <clients>\n"
               "       server_load login <port> <user-prefix> <password> <clients> <rounds>\n");
  return 2;
}
