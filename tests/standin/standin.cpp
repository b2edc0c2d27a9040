// gorvik-standin: serves GitHub-shaped release feeds and their assets on a
// loopback port until it is interrupted or terminated.
//
//   gorvik-standin [--host 127.0.0.1] [--port-file FILE]
//                  --release OWNER/REPO TAG ASSET-FILE... [--release ...]
//
// Each --release appends a release to the feed of OWNER/REPO with the given
// files as assets (named by their base names, published with their SHA-256
// digests). Feeds are listed at /repos/OWNER/REPO/releases. The API base
// ("http://127.0.0.1:<port>") is printed on standard output; the port alone
// is written to FILE once the server accepts requests.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fake_github.h"

namespace {

int usage(const std::string& why) {
  std::cerr << "gorvik-standin: " << why << "\n"
            << "usage: gorvik-standin [--host HOST] [--port-file FILE] --release OWNER/REPO TAG ASSET-FILE... "
               "[--release ...]\n";
  return 2;
}

bool readFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes the file under a temporary name first, so a reader never sees it half written.
bool writeAtomically(const std::string& path, const std::string& data) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!(out << data)) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

struct ReleaseArg {
  std::string repo;
  gorvik::testsupport::FakeRelease release;
};

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1", port_file;
  std::vector<ReleaseArg> releases;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size();) {
    const std::string& a = args[i];
    if (a == "--host" || a == "--port-file") {
      if (i + 1 >= args.size()) return usage(a + " needs a value");
      (a == "--host" ? host : port_file) = args[i + 1];
      i += 2;
    } else if (a == "--release") {
      if (i + 2 >= args.size()) return usage("--release needs OWNER/REPO and TAG");
      if (args[i + 1].find('/') == std::string::npos) return usage("not OWNER/REPO: " + args[i + 1]);
      ReleaseArg r{args[i + 1], gorvik::testsupport::FakeRelease(args[i + 2])};
      for (i += 3; i < args.size() && args[i].rfind("--", 0) != 0; ++i) {
        std::string data;
        if (!readFile(args[i], &data)) return usage("cannot read " + args[i]);
        r.release.assets.emplace_back(baseName(args[i]), std::move(data));
      }
      releases.push_back(std::move(r));
    } else {
      return usage("unknown argument " + a);
    }
  }
  if (releases.empty()) return usage("no --release given");

  // Block the stop signals before the server's threads start, so that only
  // sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  gorvik::testsupport::FakeGitHub gh(host);
  for (auto& r : releases) gh.AddRelease(r.repo, std::move(r.release));
  gh.Start();
  std::cout << gh.API() << std::endl;
  if (!port_file.empty() && !writeAtomically(port_file, std::to_string(gh.server().port()) + "\n")) {
    std::cerr << "gorvik-standin: cannot write " << port_file << "\n";
    return 1;
  }
  int sig = 0;
  sigwait(&stop, &sig);
  gh.Stop();
  return 0;
}
