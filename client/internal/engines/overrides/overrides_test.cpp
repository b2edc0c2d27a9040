#include "client/internal/engines/overrides/overrides.h"

#include <gtest/gtest.h>

#include <map>

#include "shared/base/strings.h"

namespace gorvik::engines::overrides {
namespace {

// A runner that refuses blocks containing "bad".
class StubRunner : public Runner {
 public:
  explicit StubRunner(std::string id) : id_(std::move(id)) {}
  std::string DisplayName() const override { return id_; }
  std::string ID() const override { return id_; }
  std::string BinaryPath(const InstallRecord&) const override { return ""; }
  Result<std::vector<std::string>> BuildArgs(const LaunchRequest&) const override { return std::vector<std::string>{}; }
  std::string ConfigPath(const InstallRecord&) const override { return ""; }
  Result<std::vector<configdiff::Entry>> DiffConfig(std::string_view, std::string_view) const override {
    return std::vector<configdiff::Entry>{};
  }
  Result<std::vector<ConfigFile>> RenderConfig(const profiles::Profile&) const override {
    return std::vector<ConfigFile>{};
  }
  Error ValidateOverride(std::string_view raw) const override {
    return strs::Contains(raw, "bad") ? Error::New("line 1: bad") : Error();
  }

 private:
  std::string id_;
};

class ValidateTest : public ::testing::Test {
 protected:
  Error Run(const profiles::Profile& p) {
    Lookup lookup = [this](const std::string& id) -> const Runner* {
      auto it = runners_.find(strs::ToLower(id));
      return it == runners_.end() ? nullptr : &it->second;
    };
    return Validate(lookup, {"dsda-doom", "gzdoom"}, p);
  }
  std::map<std::string, StubRunner> runners_ = {{"dsda-doom", StubRunner("dsda-doom")},
                                                {"gzdoom", StubRunner("gzdoom")}};
};

TEST_F(ValidateTest, EmptyMapAndKnownEnginesPass) {
  profiles::Profile p;
  EXPECT_FALSE(Run(p));
  p.engine_overrides["GZDoom"].raw = "fine";
  p.engine_overrides["dsda-doom"].raw = "fine";
  EXPECT_FALSE(Run(p));
}

TEST_F(ValidateTest, FirstFailingKeyInByteOrderDecides) {
  profiles::Profile p;
  p.engine_overrides["zdoom"].raw = "x";
  p.engine_overrides["dsda-doom"].raw = "ok";
  EXPECT_EQ(Run(p).message(), "engine_overrides: unknown engine \"zdoom\" (registered: dsda-doom, gzdoom)");

  p.engine_overrides["dsda-doom"].raw = "bad";
  Error err = Run(p);
  EXPECT_EQ(err.message(), "engine_overrides.dsda-doom: line 1: bad");
  EXPECT_EQ(err.cause().message(), "line 1: bad");
}

}  // namespace
}  // namespace gorvik::engines::overrides
