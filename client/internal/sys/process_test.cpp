/*
 * Calls RemoveTrackedTemps directly, without raising a signal, and checks with Stat what is left
 * on disk. The test never tracks a path itself: it relies on the filesystem to do so in MkdirTemp
 * and CreateTemp, so that link is covered too.
 */
#include "client/internal/sys/process.h"

#include <gtest/gtest.h>

#include <string>

#include "client/internal/sys/filepath.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/ospath.h"

namespace gorvik::sys {
namespace {

// What an interrupt removes: the temporary files and directories still
// being made, with everything in them, but nothing renamed into place.
TEST(Process, InterruptCleanupRemovesTempsStillBeingMade) {
  auto fs = NewOSFS();
  // The process id keeps test runs going on side by side out of each other's root.
  const std::string root = filepath::Join(TempDir(), "gorvik-process-test-" + std::to_string(CurrentPID()));
  ASSERT_TRUE(fs->MkdirAll(root, 0755).ok());
  const std::string kept = filepath::Join(root, "kept");

  auto staging = fs->MkdirTemp(root, "gorvik-staged-*");
  ASSERT_TRUE(staging.ok());
  // Nested directories with a file inside force a recursive removal; removing only an empty
  // directory would fail here.
  ASSERT_TRUE(fs->MkdirAll(filepath::Join(*staging, "maps/deep"), 0755).ok());
  ASSERT_TRUE(fs->WriteFile(filepath::Join(*staging, "maps/deep/a.wad"), "PWAD", 0644).ok());
  auto placed = fs->MkdirTemp(root, "gorvik-placed-*");
  ASSERT_TRUE(placed.ok());
  ASSERT_TRUE(fs->Rename(*placed, kept).ok());
  auto partial = fs->CreateTemp(root, "download-*");
  ASSERT_TRUE(partial.ok());
  const std::string partial_path = (*partial)->Name();
  // Closing does not end the tracking, so the file still counts as unfinished.
  ASSERT_TRUE((*partial)->Close().ok());

  RemoveTrackedTemps();
  EXPECT_FALSE(fs->Stat(*staging).ok());
  EXPECT_FALSE(fs->Stat(partial_path).ok());
  EXPECT_TRUE(fs->Stat(kept).ok());
  // MkdirAll made root untracked, so the test removes it itself.
  EXPECT_TRUE(fs->RemoveAll(root).ok());
}

}  // namespace
}  // namespace gorvik::sys
