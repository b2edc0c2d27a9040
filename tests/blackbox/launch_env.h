// Helpers for tests that launch engines through the binary: an installed
// engine recorded in the sandbox's state index and executable scripts that
// stand in for engine binaries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/blackbox/gorvik_env.h"

namespace gorvik::blackbox {

// Writes an executable file (a script standing in for an engine).
inline void WriteExecutable(const std::string& path, const std::string& text) {
  testsupport::WriteFileOrDie(path, text);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
}

// Debian's DSDA-Doom and Freedoom IWAD, for tests with the real engine.
inline constexpr const char* kRealDSDA = "/usr/games/dsda-doom";
inline constexpr const char* kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";

// A one-second Doom 1.9 demo of MAP01: header, 35 empty tics, end marker.
inline std::string TinyDemo() {
  std::string demo = {109, 3, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  demo.append(35 * 4, '\0');
  demo.push_back(static_cast<char>(0x80));
  return demo;
}

// The sandbox's state index: DSDA-Doom at version installed in dir (and
// current), and the IWADs given as JSON array text.
inline void WriteDsdaState(const Sandbox& sb, const std::string& dir, const std::string& version,
                           const std::string& iwadsJSON = "null") {
  // The path as a JSON string: a Windows path's backslashes escaped.
  const std::string path = nlohmann::json(dir).dump();
  testsupport::WriteFileOrDie(Join(sb.Data(), "state.json"),
                              "{\n  \"schema_version\": 2,\n  \"engines\": {\n    \"dsda-doom\": {\n"
                              "      \"versions\": [{\"version\": \"" +
                                  version + "\", \"installed_at\": \"2026-01-01T00:00:00Z\", \"path\": " + path +
                                  "}],\n      \"current\": \"" + version +
                                  "\"\n    }\n  },\n  \"iwads\": " + iwadsJSON + ",\n  \"wads\": []\n}\n");
}

// Writes the engine stand-in (EngineStandIn) as the program base in dir.
inline void WriteEngineStandIn(const std::string& dir, const std::string& base) {
  const std::string path = Join(dir, ProgramFile(base));
  testsupport::WriteFileOrDie(path, EngineStandIn());
  ASSERT_TRUE(sys::NewOSFS()->Chmod(path, 0755).ok()) << path;
}

// A PWAD holding one lump: name (up to 8 characters) with the bytes body.
inline std::string OneLumpPWAD(const std::string& name, const std::string& body) {
  std::string w = "PWAD";
  auto le = [&w](std::int32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  le(1);
  le(12 + static_cast<std::int32_t>(body.size()));
  w += body;
  le(12);
  le(static_cast<std::int32_t>(body.size()));
  std::string lump = name;
  lump.resize(8, '\0');
  return w + lump;
}

// Runs gorvik in sb and expects the exit status want; when it differs, the
// command line and both outputs are shown.
inline testsupport::ProgramResult RunExpecting(const Sandbox& sb, const std::vector<std::string>& args, int want = 0) {
  auto r = sb.Run(args);
  std::string line = "gorvik";
  for (const auto& a : args) line += " " + a;
  EXPECT_EQ(r.status, want) << line << "\nstdout:\n" << r.out << "\nstderr:\n" << r.err;
  return r;
}

// Readies sb for Debian's DSDA-Doom run headless (SDL's dummy drivers):
// initialised, a private copy of the packaged binary recorded as dsda-doom
// 0.25.6 (its directory is returned), Freedoom 2 imported, and a profile
// "headless" with the software renderer (OpenGL crashes without a display).
// Callers skip first when kRealDSDA or kFreedoom2 is missing.
inline std::string SetUpHeadlessDSDA(Sandbox& sb) {
  sb.env["SDL_VIDEODRIVER"] = "dummy";
  sb.env["SDL_AUDIODRIVER"] = "dummy";
  RunExpecting(sb, {"init"});
  const std::string engineDir = sb.Root() + "/engines/dsda-doom/0.25.6";
  std::filesystem::create_directories(engineDir);
  std::filesystem::copy_file(kRealDSDA, engineDir + "/dsda-doom");
  WriteDsdaState(sb, engineDir, "0.25.6");
  RunExpecting(sb, {"iwad", "import", kFreedoom2});
  testsupport::WriteFileOrDie(sb.Config() + "/profiles/headless.toml",
                              "schema_version = 1\nname = \"headless\"\napplies_to = [\"*\"]\n\n"
                              "[engine_overrides.dsda-doom]\nraw = '''\nvideomode \"Software\"\n'''\n");
  return engineDir;
}

// A PWAD of the given lumps (name, bytes), in order.
inline std::string PWADOf(const std::vector<std::pair<std::string, std::string>>& lumps) {
  auto le = [](std::size_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  std::string data, dir;
  for (const auto& [name, body] : lumps) {
    std::string n = name;
    n.resize(8, '\0');
    dir += le(12 + data.size()) + le(body.size()) + n;
    data += body;
  }
  return "PWAD" + le(lumps.size()) + le(12 + data.size()) + data + dir;
}

// A PWAD whose directory holds the given (empty) lumps.
inline std::string TinyPWAD(const std::vector<std::string>& lumps) {
  auto le = [](std::int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  std::string w = "PWAD" + le(static_cast<std::int32_t>(lumps.size())) + le(12);
  for (const auto& name : lumps) {
    std::string n = name;
    n.resize(8, '\0');
    w += le(12) + le(0) + n;
  }
  return w;
}

// An IWAD with no lumps: enough to register and to launch a stand-in engine.
inline const std::string kNoLumpsIWAD("IWAD\0\0\0\0\x0c\0\0\0", 12);

// Whether part occurs in text.
inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An engine stand-in that writes its arguments, one per line, to args.txt
// beside itself and exits.
inline constexpr const char* kArgsEngine = R"(#!/bin/sh
for a in "$@"; do echo "$a"; done > "$(dirname "$0")/args.txt"
)";

}  // namespace gorvik::blackbox
