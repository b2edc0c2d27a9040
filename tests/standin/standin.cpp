// gorvik-standin: serves GitHub-shaped release feeds and their assets, and a
// stand-in for the idgames archive, on loopback ports until it is
// interrupted or terminated.
//
//   gorvik-standin [--host 127.0.0.1] [--port-file FILE]
//                  [--release OWNER/REPO TAG ASSET-FILE... [--release ...]]
//                  [--idgames [--idgames-challenge]]
//
// Each --release appends a release to the feed of OWNER/REPO with the given
// files as assets (named by their base names, published with their SHA-256
// digests). Feeds are listed at /repos/OWNER/REPO/releases.
//
// --idgames serves one level, "levels/doom2/a-c/boxedin.zip" ("Boxed In"): a
// zip holding a PWAD with a playable MAP01 (one square room), its text file
// beside it and the archive index "fullsort.gz", from one mirror. The API
// answers searches in JSON, or with --idgames-challenge the bot-challenge
// page the real API shows automated clients. The idgames stand-in always
// listens on 127.0.0.1 (--host applies to the GitHub stand-in).
//
// The addresses are printed on standard output as environment assignments
// for gorvik (GORVIK_GITHUB_API=..., GORVIK_IDGAMES_API=...,
// GORVIK_IDGAMES_MIRRORS=...); the GitHub stand-in's port alone is written
// to FILE once every server accepts requests.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/internal/wadfile/wadfile.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fake_github.h"
#include "tests/support/fake_idgames.h"

namespace {

int Usage(const std::string& why) {
  std::cerr << "gorvik-standin: " << why << "\n"
            << "usage: gorvik-standin [--host HOST] [--port-file FILE] [--release OWNER/REPO TAG ASSET-FILE... "
               "[--release ...]] [--idgames [--idgames-challenge]]\n";
  return 2;
}

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes the file under a temporary name first, so a reader never sees it half written.
bool WriteAtomically(const std::string& path, const std::string& data) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!(out << data)) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Little-endian 16-bit fields, as map lumps store them.
std::string Shorts(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
  }
  return out;
}

std::string Name8(const std::string& name) {
  const auto field = gorvik::wadfile::PadName(name);
  return std::string(field.data(), field.size());
}

// A PWAD with a MAP01 the engine can load: a square room of one sector,
// lit, with the player's start in the middle. One convex sector needs no
// nodes (a single subsector); the engine builds the blockmap and the reject
// table left empty here.
std::string BoxedInWAD() {
  const std::string things = Shorts({128, 128, 90, 1, 7});
  std::string vertexes = Shorts({0, 0, 0, 256, 256, 256, 256, 0});
  std::string linedefs, sidedefs, segs;
  // Clockwise, so that each line's right (front) side faces into the room.
  const int angles[4] = {0x4000, 0, -0x4000, -0x8000};
  for (int i = 0; i < 4; ++i) {
    linedefs += Shorts({i, (i + 1) % 4, 1, 0, 0, i, -1});
    sidedefs += Shorts({0, 0}) + Name8("-") + Name8("-") + Name8("STARTAN3") + Shorts({0});
    segs += Shorts({i, (i + 1) % 4, angles[i], i, 0, 0});
  }
  const std::string sectors = Shorts({0, 128}) + Name8("FLOOR4_8") + Name8("CEIL3_5") + Shorts({192, 0, 0});
  auto wad = gorvik::wadfile::Encode("PWAD", {{"MAP01", ""},
                                              {"THINGS", things},
                                              {"LINEDEFS", linedefs},
                                              {"SIDEDEFS", sidedefs},
                                              {"VERTEXES", vertexes},
                                              {"SEGS", segs},
                                              {"SSECTORS", Shorts({4, 0})},
                                              {"NODES", ""},
                                              {"SECTORS", sectors},
                                              {"REJECT", ""},
                                              {"BLOCKMAP", ""}});
  return wad.ok() ? *wad : std::string();
}

constexpr char kBoxedInText[] =
    "===========================================================================\n"
    "Title                   : Boxed In\n"
    "Filename                : boxedin.wad\n"
    "Author                  : Gorvik Stand-in\n"
    "Description             : One square room, and nothing in it.\n"
    "===========================================================================\n"
    "* Play Information *\n\n"
    "Game                    : DOOM 2\n"
    "Map #                   : MAP01\n"
    "Single Player           : Player starts only\n";

struct ReleaseArg {
  std::string repo;
  gorvik::testsupport::FakeRelease release;
};

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1", port_file;
  std::vector<ReleaseArg> releases;
  bool idgames = false, challenge = false;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size();) {
    const std::string& a = args[i];
    if (a == "--host" || a == "--port-file") {
      if (i + 1 >= args.size()) return Usage(a + " needs a value");
      (a == "--host" ? host : port_file) = args[i + 1];
      i += 2;
    } else if (a == "--release") {
      if (i + 2 >= args.size()) return Usage("--release needs OWNER/REPO and TAG");
      if (args[i + 1].find('/') == std::string::npos) return Usage("not OWNER/REPO: " + args[i + 1]);
      ReleaseArg r{args[i + 1], gorvik::testsupport::FakeRelease(args[i + 2])};
      for (i += 3; i < args.size() && args[i].rfind("--", 0) != 0; ++i) {
        std::string data;
        if (!ReadFile(args[i], &data)) return Usage("cannot read " + args[i]);
        r.release.assets.emplace_back(BaseName(args[i]), std::move(data));
      }
      releases.push_back(std::move(r));
    } else if (a == "--idgames" || a == "--idgames-challenge") {
      (a == "--idgames" ? idgames : challenge) = true;
      ++i;
    } else {
      return Usage("unknown argument " + a);
    }
  }
  if (releases.empty() && !idgames) return Usage("no --release or --idgames given");
  if (challenge && !idgames) return Usage("--idgames-challenge needs --idgames");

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
  if (!releases.empty()) std::cout << "GORVIK_GITHUB_API=" << gh.API() << "\n";
  std::unique_ptr<gorvik::testsupport::FakeIdgames> idg;
  if (idgames) {
    using gorvik::testsupport::ArchiveBuilder;
    const std::string wad = BoxedInWAD();
    if (wad.empty()) return Usage("cannot build the sample WAD");
    idg = std::make_unique<gorvik::testsupport::FakeIdgames>();
    idg->Add({20517, "levels/doom2/a-c/", "boxedin.zip", "Boxed In", "Gorvik Stand-in", "2024-03-09",
              ArchiveBuilder(ArchiveBuilder::Format::kZip)
                  .File("boxedin.wad", wad)
                  .File("boxedin.txt", kBoxedInText)
                  .Build(),
              kBoxedInText});
    if (challenge) idg->SetAPI(gorvik::testsupport::FakeIdgames::API::kChallenge);
    idg->Start();
    // Only the mirror that serves every file is handed out.
    std::cout << "GORVIK_IDGAMES_API=" << idg->APIURL() << "\n"
              << "GORVIK_IDGAMES_MIRRORS=" << idg->Mirrors().back() << "\n";
  }
  std::cout << std::flush;
  if (!port_file.empty() && !WriteAtomically(port_file, std::to_string(gh.Server().Port()) + "\n")) {
    std::cerr << "gorvik-standin: cannot write " << port_file << "\n";
    return 1;
  }
  int sig = 0;
  sigwait(&stop, &sig);
  gh.Stop();
  return 0;
}
