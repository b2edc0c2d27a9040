// A catalog server behind HTTP Basic authentication, met from a terminal:
// gorvik asks for a user name and a password, keeps them only once the
// server has accepted them, and asks no more after that.
#include <gtest/gtest.h>

#include "tests/blackbox/gorvik_env.h"
#include "tests/support/fake_catalog.h"
#include "tests/support/terminal_program.h"

namespace gorvik::blackbox {
namespace {

using testsupport::ReadFileOrEmpty;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(BasicAuth, AskedOnTheTerminalAndKeptOnlyAfterTheServerAcceptedIt) {
  Sandbox sb;
  testsupport::FakeCatalog server;
  server.RequireBasicAuth("gate", "open sesame");
  server.SetWADsBody(R"({"wads": [{"name": "behind-gate", "title": "Behind The Gate", "iwad": "DOOM2",
    "engine": "dsda-doom", "install": "idgames://levels/doom2/gate.zip", "installable": false}]})");
  server.Start();
  ASSERT_EQ(sb.Run({"config", "set", "server_url", server.URL()}).status, 0);
  const std::string creds = sb.Config() + "/credentials.toml";
  auto run = [&](const std::string& input) {
    return testsupport::RunProgramOnTerminal({GorvikBinary(), "wad", "recommended"}, sb.env, input);
  };

  // A wrong password: the list comes from the built-in copy, nothing is kept.
  auto r = run("gate\nwrong\n");
  EXPECT_TRUE(Has(r.out, "Authentication required for " + server.URL() + "\n  Username:   Password: \n")) << r.out;
  EXPECT_FALSE(Has(r.out + r.err, "wrong")) << "the password is not echoed: " << r.out << r.err;
  EXPECT_FALSE(Has(r.out, "behind-gate")) << r.out;
  EXPECT_EQ(ReadFileOrEmpty(creds), "");

  // The right one: the server's list, and the credential kept.
  r = run("gate\nopen sesame\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "behind-gate")) << r.out;
  EXPECT_FALSE(Has(r.out + r.err, "open sesame")) << r.out << r.err;
  const std::string kept = ReadFileOrEmpty(creds);
  EXPECT_TRUE(Has(kept, "gate")) << kept;
  EXPECT_FALSE(Has(ReadFileOrEmpty(sb.Config() + "/config.toml"), "open sesame"));

  // The next run sends it without asking.
  r = run("");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Has(r.out, "Authentication required")) << r.out;
  EXPECT_TRUE(Has(r.out, "behind-gate")) << r.out;
  const auto reqs = server.Requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_TRUE(reqs.back().HasHeader("Authorization"));
}

TEST(BasicAuth, AForbiddenAnswerKeepsNothing) {
  Sandbox sb;
  testsupport::FakeCatalog server;
  server.RequireBasicAuth("gate", "open sesame");
  server.SetFixed("/api/v1/wads", 403, R"({"error": "not for you"})", "application/json");
  server.Start();
  ASSERT_EQ(sb.Run({"config", "set", "server_url", server.URL()}).status, 0);
  auto r = testsupport::RunProgramOnTerminal({GorvikBinary(), "wad", "recommended"}, sb.env, "gate\nopen sesame\n");
  EXPECT_TRUE(Has(r.out, "Authentication required")) << r.out;
  EXPECT_EQ(ReadFileOrEmpty(sb.Config() + "/credentials.toml"), "");
}

}  // namespace
}  // namespace gorvik::blackbox
