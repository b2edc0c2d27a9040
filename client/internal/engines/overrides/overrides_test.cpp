/*
 * Runs Validate against a map of two stub engines and checks which error comes back for a given
 * set of override blocks. The stub's complaint carries a line number counted in the text it was
 * handed, so the expected messages show which part of a block Validate passed on.
 */
#include "client/internal/engines/overrides/overrides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "client/internal/profiles/resolve.h"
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
    const auto at = raw.find("bad");
    if (at == std::string_view::npos) return Error();
    const auto line = std::count(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
    return Error::New("line " + std::to_string(line) + ": bad");
  }

 private:
  std::string id_;
};

class ValidateTest : public ::testing::Test {
 protected:
  Error Run(const profiles::Profile& p) {
    Lookup lookup = [this](const std::string& id) -> const Runner* {
      // Validate hands over the profile's key as written, so lower-casing here is what lets
      // "GZDoom" match; the keys of runners_ must be lower case for it.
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
  EXPECT_TRUE(Run(p).ok());
  p.engine_overrides["GZDoom"].raw = "fine";
  p.engine_overrides["dsda-doom"].raw = "fine";
  EXPECT_TRUE(Run(p).ok());
}

TEST_F(ValidateTest, FirstFailingKeyInByteOrderDecides) {
  profiles::Profile p;
  p.engine_overrides["zdoom"].raw = "x";
  p.engine_overrides["dsda-doom"].raw = "ok";
  // "dsda-doom" sorts before "zdoom" and passes, so the unknown engine is the first failure.
  EXPECT_EQ(Run(p).message(), "engine_overrides: unknown engine \"zdoom\" (registered: dsda-doom, gzdoom)");

  // Now the earlier key fails, and the unknown engine behind it is not reported.
  p.engine_overrides["dsda-doom"].raw = "bad";
  Error err = Run(p);
  EXPECT_EQ(err.message(), "engine_overrides.dsda-doom: line 1: bad");
  EXPECT_EQ(err.cause().message(), "line 1: bad");
}

// In a resolved profile the built-in lines come first; a line number in an
// error counts from the start of the user's own block.
TEST_F(ValidateTest, LinesCountFromTheUsersOwnBlock) {
  auto builtin = profiles::Builtin();
  ASSERT_TRUE(builtin.ok());
  profiles::Profile user;
  user.engine_overrides["dsda-doom"].raw = "ok\nbad\n";
  // Also refused by the stub, but "dsda-doom" sorts first and decides the error.
  user.engine_overrides["gzdoom"].raw = "bad=1\n";
  profiles::Profile resolved = *builtin;
  resolved.engine_overrides = profiles::MergeEngineAppend(builtin->engine_overrides, user.engine_overrides);
  // Without built-in lines in front, the check below would pass even if nothing were cut off.
  ASSERT_NE(resolved.engine_overrides["dsda-doom"].raw, "ok\nbad\n");  // the built-in lines are there
  EXPECT_EQ(Run(resolved).message(), "engine_overrides.dsda-doom: line 2: bad");

  // A block that does not start with the built-in lines is counted whole.
  profiles::Profile own;
  own.engine_overrides["dsda-doom"].raw = "x\ny\nbad";
  EXPECT_EQ(Run(own).message(), "engine_overrides.dsda-doom: line 3: bad");
}

}  // namespace
}  // namespace gorvik::engines::overrides
