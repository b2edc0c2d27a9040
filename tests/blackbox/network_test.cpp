// What every network request of the real binary shows and sends: the
// program's User-Agent, and never the password written into an address.
#include <gtest/gtest.h>

#include "tests/blackbox/gorvik_env.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fake_github.h"

namespace gorvik::blackbox {
namespace {

using testsupport::ArchiveBuilder;
using testsupport::FakeAsset;
using testsupport::FakeGitHub;
using testsupport::FakeRelease;

constexpr char kDSDA[] = "kraflab/dsda-doom";

TEST(Network, RequestsNameTheProgramAndItsVersion) {
  FakeGitHub gh;
  gh.AddRelease(kDSDA, FakeRelease("v0.28.3"));
  gh.Start();
  Sandbox sb;
  sb.env["GORVIK_GITHUB_API"] = gh.API();

  auto v = sb.Run({"version"});
  ASSERT_EQ(v.status, 0) << v.err;
  // "v0.1.0-dev-2026-07-28T01:32Z-abc1234" travels as "0.1.0-dev-2026-07-28T0132Z-abc1234".
  std::string want = "gorvik/";
  for (char c : v.out.substr(1)) {
    if (c != ':' && c != '\n') want += c;
  }
  auto r = sb.Run({"engine", "available", "dsda-doom"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(gh.Server().Requests().empty());
  EXPECT_EQ(gh.Server().Requests().back().Header("User-Agent"), want);
}

TEST(Network, PasswordInAnUpstreamAddressIsUsedButNeverShown) {
  FakeGitHub gh;
  const std::string zip = ArchiveBuilder(ArchiveBuilder::Format::kZip)
                              .File("dsda-doom-0.28.3/dsda-doom", "#!/bin/sh\necho dsda\n", 0644)
                              .Build();
  const std::string hostport = "127.0.0.1:" + std::to_string(gh.Server().Port());
  gh.SetAssetBase("http://gamer:s3cret@" + hostport);
  gh.AddRelease(kDSDA, FakeRelease("v0.28.3", {FakeAsset("dsda-doom-0.28.3-linux-x86_64.zip", zip)}));
  gh.Start();
  Sandbox sb;
  sb.env["GORVIK_GITHUB_API"] = "http://gamer:s3cret@" + hostport;
  ASSERT_EQ(sb.Run({"config", "set", "trusted_download_hosts", "127.0.0.1"}).status, 0);

  auto r = sb.Run({"engine", "install", "dsda-doom"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  http://" + hostport + "/"), std::string::npos) << r.out;
  EXPECT_EQ((r.out + r.err).find("s3cret"), std::string::npos) << r.out << r.err;
  const auto seen = gh.Server().Requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& req : seen) EXPECT_EQ(req.Header("Authorization"), "Basic Z2FtZXI6czNjcmV0") << req.path;

  gh.Stop();  // now nothing answers at that address
  const std::map<std::string, std::string> envs[] = {
      {},
      {{"GORVIK_GITHUB_API", "http://gamer:s3cret@api.example.org"}},
      {{"GORVIK_GITHUB_API", "https://gamer:s3cret@bad host"}},
  };
  for (const auto& env : envs) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"engine", "available", "dsda-doom"}, {"engine", "install", "dsda-doom@0.29"}}) {
      auto failed = sb.Run(args, "", env);
      EXPECT_EQ(failed.status, 1);
      EXPECT_EQ((failed.out + failed.err).find("s3cret"), std::string::npos) << failed.err;
      EXPECT_EQ((failed.out + failed.err).find("gamer"), std::string::npos) << failed.err;
    }
  }
  auto refused = sb.Run({"engine", "available", "dsda-doom"});
  EXPECT_NE(refused.err.find("\"http://" + hostport + "/repos/kraflab/dsda-doom/releases"), std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace gorvik::blackbox
