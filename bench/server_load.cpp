// Load for the catalog server benchmark (bench/run-server-benchmarks.sh):
//   server_load get <port> <path> <seconds> <clients>
//     keep-alive GETs from <clients> threads; prints requests_per_second=...
//     and the median and 99th percentile latency in milliseconds.
//   server_load get-under <port> <path> <seconds> <clients> wrong-passwords <attackers>
//     the same while <attackers> clients send logins with wrong passwords
//     (unknown names, each from a new X-Forwarded-For address, so that every
//     one costs a password hash); also prints how the attack was answered.
//   server_load get-under <port> <path> <seconds> <clients> slowloris <connections>
//     the same while <connections> connections from 127.0.0.2-11 each send a
//     header byte a second and never finish (reconnecting when cut).
//   server_load login <port> <user-prefix> <password> <clients> <rounds>
//     each client logs in as <user-prefix><i> <rounds> times; prints the
//     median and 99th percentile latency in milliseconds.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Latencies {
  std::mutex mu;
  std::vector<double> ms;
  void Add(const std::vector<double>& more) {
    std::lock_guard<std::mutex> lock(mu);
    ms.insert(ms.end(), more.begin(), more.end());
  }
  double Percentile(double p) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return 0;
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * static_cast<double>(ms.size())))];
  }
};

// Keep-alive GETs from clients threads until end; prints the summary line.
int MeasureGets(int port, const std::string& path, int seconds, int clients) {
  std::atomic<long long> failed{0};
  Latencies lat;
  auto end = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      c.set_read_timeout(60, 0);
      std::vector<double> mine;
      while (Clock::now() < end) {
        auto start = Clock::now();
        auto res = c.Get(path.c_str());
        if (res && res->status == 200) {
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        } else {
          ++failed;
        }
      }
      lat.Add(mine);
    });
  }
  for (auto& t : threads) t.join();
  std::printf("requests_per_second=%.0f p50_ms=%.2f p99_ms=%.2f failed=%lld\n",
              static_cast<double>(lat.ms.size()) / seconds, lat.Percentile(0.5), lat.Percentile(0.99), failed.load());
  return failed == 0 ? 0 : 1;
}

void WrongPasswords(int port, int attackers, const std::atomic<bool>& stop) {
  std::mutex mu;
  std::map<int, long long> statuses;
  std::vector<std::thread> threads;
  std::atomic<unsigned> next{0};
  for (int i = 0; i < attackers; ++i) {
    threads.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      c.set_read_timeout(120, 0);
      std::map<int, long long> mine;
      while (!stop) {
        unsigned n = next++;
        std::string from = "10." + std::to_string((n >> 16) & 255) + "." + std::to_string((n >> 8) & 255) + "." +
                           std::to_string(n & 255);
        std::string body = "{\"username\":\"ghost" + std::to_string(i) + "x" + std::to_string(n) +
                           "\",\"password\":\"not the password\"}";
        auto res = c.Post("/api/v1/login", httplib::Headers{{"X-Forwarded-For", from}}, body, "application/json");
        ++mine[res ? res->status : 0];
      }
      std::lock_guard<std::mutex> lock(mu);
      for (auto [k, v] : mine) statuses[k] += v;
    });
  }
  for (auto& t : threads) t.join();
  std::printf("attack answers:");
  for (auto [k, v] : statuses) std::printf(" %d=%lld", k, v);
  std::printf(" (0: no answer)\n");
}

int Connect(int port, const std::string& from) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote);  // completes in the background
  return fd;
}

void SlowLoris(int port, int connections, const std::atomic<bool>& stop) {
  std::vector<int> fds(static_cast<std::size_t>(connections), -1);
  long long opened = 0;
  while (!stop) {
    for (int i = 0; i < connections; ++i) {
      int& fd = fds[static_cast<std::size_t>(i)];
      if (fd >= 0) {
        // Cut by the server? Then open it again.
        char buf[512];
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        bool dead = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        if (!dead && ::send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
          dead = errno != EAGAIN && errno != EWOULDBLOCK;
        }
        if (dead) {
          ::close(fd);
          fd = -1;
        }
      }
      if (fd < 0) {
        fd = Connect(port, "127.0.0." + std::to_string(2 + i % 10));
        if (fd < 0) continue;
        ++opened;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const char* start = "GET /api/v1/wads HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        (void)::send(fd, start, std::strlen(start), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
    for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  std::printf("slow-loris connections opened: %lld (%d held at a time; the rest replaced cut ones)\n", opened,
              connections);
}

int GetUnder(int port, const std::string& path, int seconds, int clients, const std::string& attack, int size) {
  std::atomic<bool> stop{false};
  std::thread attacker([&] {
    if (attack == "wrong-passwords") WrongPasswords(port, size, stop);
    if (attack == "slowloris") SlowLoris(port, size, stop);
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the attack is in full swing
  int rc = MeasureGets(port, path, seconds, clients);
  stop = true;
  attacker.join();
  return rc;
}

int Login(int port, const std::string& prefix, const std::string& password, int clients, int rounds) {
  Latencies lat;
  std::atomic<long long> failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(120, 0);
      std::string body = "{\"username\":\"" + prefix + std::to_string(i) + "\",\"password\":\"" + password + "\"}";
      std::vector<double> mine;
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
        mine.push_back(took);
      }
      lat.Add(mine);
    });
  }
  for (auto& t : threads) t.join();
  if (lat.ms.empty()) {
    std::printf("no successful logins\n");
    return 1;
  }
  std::printf("logins=%zu p50_ms=%.1f p99_ms=%.1f failed=%lld\n", lat.ms.size(), lat.Percentile(0.5),
              lat.Percentile(0.99), failed.load());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 5 && a[0] == "get") return MeasureGets(std::stoi(a[1]), a[2], std::stoi(a[3]), std::stoi(a[4]));
  if (a.size() == 7 && a[0] == "get-under") {
    return GetUnder(std::stoi(a[1]), a[2], std::stoi(a[3]), std::stoi(a[4]), a[5], std::stoi(a[6]));
  }
  if (a.size() == 6 && a[0] == "login") return Login(std::stoi(a[1]), a[2], a[3], std::stoi(a[4]), std::stoi(a[5]));
  std::fprintf(stderr,
               "usage: server_load get <port> <path> <seconds> <clients>\n"
               "       server_load get-under <port> <path> <seconds> <clients> wrong-passwords|slowloris <n>\n"
               "       server_load login <port> <user-prefix> <password> <clients> <rounds>\n");
  return 2;
}
