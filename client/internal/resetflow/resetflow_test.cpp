/*
 * Checks the size texts, the planned targets and what a reset leaves behind, all on an in-memory
 * filesystem. The Run tests look at two things separately: which paths are gone, and which records
 * the state index still holds. An injected removal failure shows that the remaining targets are
 * still handled.
 */
#include "client/internal/resetflow/resetflow.h"

#include <gtest/gtest.h>

#include "client/internal/state/state.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"

namespace gorvik::resetflow {
namespace {

TEST(HumanBytes, Units) {
  EXPECT_EQ(HumanBytes(0), "0 B");
  EXPECT_EQ(HumanBytes(1023), "1023 B");
  EXPECT_EQ(HumanBytes(1024), "1.0 KB");
  // One byte short of a megabyte: 1048575 / 1024 is 1023.999, which rounds to 1024.0 but keeps its
  // unit.
  EXPECT_EQ(HumanBytes(1048575), "1024.0 KB");
  EXPECT_EQ(HumanBytes(1048576), "1.0 MB");
  EXPECT_EQ(HumanBytes(1073741824), "1.0 GB");
}

TEST(Plan, TargetsSizesAndRun) {
  sys::MemFS fs;
  platform::Paths p{testsupport::HostPath("/g"), testsupport::HostPath("/g"),
                    testsupport::HostPath("/k/g")};  // data and config share a directory
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/g/wads/eviternity"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/g/wads/eviternity/a.wad"), std::string(2000, 'x'), 0644).ok());
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/g/wads/eviternity.toml"), "12345", 0644).ok());
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/g/engines/dsda-doom"), 0755).ok());
  // No target covers sessions, so it has to survive the reset below.
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/g/sessions"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/g/config.toml"), "x", 0600).ok());

  auto targets = Plan(fs, p, false, false);
  ASSERT_EQ(targets.size(), 7u);
  EXPECT_EQ(targets[3].label, "wads/ (metadata)");
  // 2000 bytes of a.wad plus the 5 bytes of eviternity.toml.
  EXPECT_EQ(targets[3].bytes, 2005);
  EXPECT_EQ(targets[4].bytes, 2005);  // same directory, full size both times
  EXPECT_EQ(targets[5].bytes, 0);     // missing
  // With both flags set, engines/ and then iwads/ follow the seven fixed entries.
  EXPECT_EQ(Plan(fs, p, true, true).back().label, "iwads/");

  // The shared wads directory is removed twice here; the second removal, of a path already gone,
  // must not count as a failure.
  ASSERT_TRUE(resetflow::Run(fs, p, false, false).ok());
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/g/wads")));
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/g/config.toml")));
  EXPECT_TRUE(fs.Exists(testsupport::HostPath("/g/engines/dsda-doom")));
  EXPECT_TRUE(fs.Exists(testsupport::HostPath("/g/sessions")));
}

// The engines and IWADs a reset keeps stay in the index; only the records
// of what it removes go.
TEST(Run, KeepsTheRecordsOfWhatStays) {
  sys::MemFS fs;
  // Three separate roots, in the order data, config, cache.
  platform::Paths p{testsupport::HostPath("/d"), testsupport::HostPath("/c"), testsupport::HostPath("/k")};
  state::State st = state::New();
  st.AddInstall("gzdoom", {"4.14.2", "t", testsupport::HostPath("/d/engines/gzdoom/4.14.2"), ""});
  st.AddIWAD({"DOOM2", "doom2.wad", "abc", ""});
  st.AddWad({"eviternity", testsupport::HostPath("/d/wads/eviternity"), ""});
  st.last_update_check = "2026-01-01T00:00:00Z";
  ASSERT_TRUE(state::Save(fs, p.StateFile(), st).ok());

  // Neither flag is set, so ResetState keeps the engine and IWAD records and clears the WAD
  // records and the time of the last check.
  ASSERT_TRUE(resetflow::Run(fs, p, false, false).ok());
  auto kept = state::Load(fs, p.StateFile());
  ASSERT_TRUE(kept.ok()) << kept.error().message();
  EXPECT_EQ(kept->engines, st.engines);
  EXPECT_EQ(kept->iwads, st.iwads);
  EXPECT_TRUE(kept->wads.empty());
  EXPECT_EQ(kept->last_update_check, "");

  // With both flags there is no record left to keep, so the file itself goes instead of being
  // rewritten empty.
  ASSERT_TRUE(resetflow::Run(fs, p, true, true).ok());
  EXPECT_FALSE(fs.Exists(p.StateFile()));

  // A damaged index cannot be kept: it goes, as before.
  ASSERT_TRUE(fs.WriteFile(p.StateFile(), "{broken", 0644).ok());
  // Stat finds the file, the update of its broken contents fails, and ResetState falls back to
  // removing it.
  ASSERT_TRUE(resetflow::Run(fs, p, false, false).ok());
  EXPECT_FALSE(fs.Exists(p.StateFile()));
}

TEST(Run, GoesOnAfterAFailureAndReportsTheFirst) {
  sys::MemFS fs;
  platform::Paths p{testsupport::HostPath("/d"), testsupport::HostPath("/c"), testsupport::HostPath("/k")};
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/c/profiles"), 0755).ok());
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/k/derived"), 0755).ok());
  // profiles/ is the third target and derived/ the seventh, so the latter being gone shows that
  // the loop went on past the failure.
  fs.FailOn("remove", testsupport::HostPath("/c/profiles"), Error::New("busy"));
  EXPECT_EQ(resetflow::Run(fs, p, false, false).message(),
            "resetflow: remove " + testsupport::HostPath("/c/profiles") + ": busy");
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/k/derived")));
}

}  // namespace
}  // namespace gorvik::resetflow
