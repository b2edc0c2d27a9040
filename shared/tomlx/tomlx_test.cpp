/*
 * Writes TOML with a Writer, reads it back through Parse and the typed getters, and compares the
 * result with what went in. Hand-written text then covers time offsets and the wording of errors.
 * The getters report success through their return value and deliver data through the pointer.
 */
#include "shared/tomlx/tomlx.h"

#include <gtest/gtest.h>

namespace gorvik::tomlx {
namespace {

TEST(Writer, RoundTripsThroughTheReader) {
  Writer w;
  w.Comment("head\n\nline");
  w.Int("schema_version", 1);
  w.String("name", "a \"q\" \\ é");
  w.Strings("extends", {"x", "y z"});
  // Root keys must be written before the first table header, since a TOML key belongs to the
  // header above it.
  w.Table({"engine_overrides", "gzdoom"});
  w.Text("raw", "vid_maxfps=240\nsay \"\\hi\"\n");
  w.Table({"mouse"});
  w.Float("sensitivity", 10.0);
  w.Bool("invert_y", false);
  auto t = Parse(w.str());
  ASSERT_TRUE(t.ok()) << t.error().message() << "\n" << w.str();
  std::string name, raw;
  EXPECT_TRUE(GetString(*t, "name", &name).ok());
  EXPECT_EQ(name, "a \"q\" \\ é");
  const toml::table* gz = (*t)["engine_overrides"]["gzdoom"].as_table();
  ASSERT_NE(gz, nullptr);
  EXPECT_TRUE(GetString(*gz, "raw", &raw).ok());
  EXPECT_EQ(raw, "vid_maxfps=240\nsay \"\\hi\"\n");
  std::optional<double> sens;
  EXPECT_TRUE(GetFloat(*(*t)["mouse"].as_table(), "sensitivity", &sens).ok());
  EXPECT_EQ(sens, 10.0);
  // The ".0" matters: a bare 10 would be a TOML integer.
  EXPECT_NE(w.str().find("sensitivity = 10.0\n"), std::string::npos);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(w.str().rfind("# head\n#\n# line\n", 0), 0u);
}

TEST(GetTime, OffsetsAndFractionsRoundTrip) {
  using namespace std::chrono;
  Writer w;
  w.DateTime("z", "2026-07-28T01:32:05.25Z");
  auto t = Parse(w.str() + "plus = 2026-07-28T03:32:05+02:00\nlocal = 2026-07-28T01:32:05\ns = \"x\"\n");
  ASSERT_TRUE(t.ok()) << t.error().message();
  system_clock::time_point z, plus, local, untouched;
  EXPECT_TRUE(GetTime(*t, "z", &z).ok());
  EXPECT_TRUE(GetTime(*t, "plus", &plus).ok());
  EXPECT_TRUE(GetTime(*t, "local", &local).ok());
  // An absent key is no error and leaves the output as it was.
  EXPECT_TRUE(GetTime(*t, "missing", &untouched).ok());
  const auto base = sys_days{2026y / July / 28} + 1h + 32min + 5s;
  EXPECT_EQ(z, base + 250ms);
  EXPECT_EQ(plus, base);
  // A time without an offset reads as UTC.
  EXPECT_EQ(local, base);
  EXPECT_EQ(untouched, system_clock::time_point{});
  EXPECT_EQ(GetTime(*t, "s", &z).message(), "key \"s\": expected a date-time");
}

TEST(Parse, ErrorsNameTheLine) {
  auto t = Parse("a = 1\nb = \n");
  ASSERT_FALSE(t.ok());
  EXPECT_NE(t.error().message().find("(line 2"), std::string::npos) << t.error().message();
  auto ok = Parse("n = \"x\"\n");
  long long v = 0;
  EXPECT_EQ(GetInt(*ok, "n", &v).message(), "key \"n\": expected an integer");
}

}  // namespace
}  // namespace gorvik::tomlx
