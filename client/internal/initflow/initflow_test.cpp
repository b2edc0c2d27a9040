#include "client/internal/initflow/initflow.h"

#include <gtest/gtest.h>

#include "client/internal/config/config.h"
#include "client/internal/profiles/embedded.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"

namespace gorvik::initflow {
namespace {

std::string P(std::string_view posix) { return testsupport::HostPath(posix); }

platform::Paths TestPaths() { return {P("/d/gorvik"), P("/c/gorvik"), P("/k/gorvik")}; }

TEST(Run, CreatesEverythingOnceAndKeepsWhatExists) {
  sys::MemFS fs;
  const auto p = TestPaths();
  ASSERT_TRUE(initflow::Run(fs, p).ok());
  for (const std::string& d :
       {P("/d/gorvik/engines"), P("/d/gorvik/iwads"), P("/k/gorvik/downloads"), P("/c/gorvik/profiles")})
    EXPECT_TRUE(fs.Stat(d).ok() && fs.Stat(d)->is_dir) << d;
  auto cfg = config::Load(fs, p.ConfigFile());
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(cfg->default_engines, (std::vector<std::string>{"dsda-doom", "gzdoom"}));
  EXPECT_EQ(fs.ModeOf(p.ConfigFile()), 0600u);
  EXPECT_EQ(*fs.ReadFile(p.ProfileFile("default")), profiles::embedded::kTemplateTOML);

  ASSERT_TRUE(fs.WriteFile(p.ConfigFile(), "default_profile = \"mine\"\n", 0600).ok());
  ASSERT_TRUE(fs.WriteFile(p.ProfileFile("default"), "# edited\n", 0644).ok());
  fs.ClearLog();
  ASSERT_TRUE(initflow::Run(fs, p).ok());
  EXPECT_TRUE(fs.Log().empty());  // a second init changes nothing
}

TEST(EnsureDefaultProfile, OnlyAfterInit) {
  sys::MemFS fs;
  const auto p = TestPaths();
  ASSERT_TRUE(EnsureDefaultProfile(fs, p).ok());
  EXPECT_FALSE(fs.Exists(p.ProfileFile("default")));
  ASSERT_TRUE(fs.MkdirAll(p.config, 0755).ok());
  ASSERT_TRUE(fs.WriteFile(p.ConfigFile(), "", 0600).ok());
  ASSERT_TRUE(EnsureDefaultProfile(fs, p).ok());
  EXPECT_TRUE(fs.Exists(p.ProfileFile("default")));
}

TEST(Run, ReportsTheDirectoryItCouldNotCreate) {
  sys::MemFS fs;
  const auto p = TestPaths();
  fs.FailOn("mkdir", P("/d/gorvik/iwads"), Error::New("permission denied"));
  EXPECT_EQ(initflow::Run(fs, p).message(), "initflow: mkdir " + P("/d/gorvik/iwads") + ": permission denied");
  EXPECT_TRUE(fs.Exists(P("/d/gorvik/engines")));  // what was created stays
}

}  // namespace
}  // namespace gorvik::initflow
