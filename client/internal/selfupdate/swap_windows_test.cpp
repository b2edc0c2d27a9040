// The Windows swap against the real filesystem (under Wine in the test
// script): the running executable is renamed aside and the staged file
// takes its name; a rename held up by another program's open handle is
// tried again; a failed swap puts the old file back, and a failed roll-back
// says where the old file lies.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/internal/selfupdate/names.h"
#include "client/internal/selfupdate/selfupdate.h"
#include "client/internal/sys/wide_windows.h"
#include "tests/support/fakeclock.h"
#include "tests/support/forwardfs.h"
#include "tests/support/tempdir.h"

namespace gorvik::selfupdate {
namespace {

using testsupport::ReadFileOrEmpty;
using testsupport::WriteFileOrDie;

struct Swap {
  testsupport::TempDir dir;
  std::unique_ptr<sys::FS> osfs = sys::NewOSFS();
  sys::FakeClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1780000000))};
  std::string current = dir.Join("gorvik.exe");
  std::string staged = dir.Join("gorvik.exe.new.1-1");

  Swap() {
    WriteFileOrDie(current, "old program");
    WriteFileOrDie(staged, "new program");
  }
  // Where SwapBinary puts the old file at the clock's time.
  std::string Aside() { return AsidePath(current, clock); }
};

// Fails every rename onto one path.
class NoRenameOnto : public testsupport::ForwardFS {
 public:
  NoRenameOnto(sys::FS& inner, std::string target) : ForwardFS(inner), target_(std::move(target)) {}
  Error Rename(const std::string& from, const std::string& to) override {
    if (to == target_) return Error::New("rename " + from + ": access denied (test)");
    return inner_.Rename(from, to);
  }

 private:
  std::string target_;
};

TEST(SwapWindows, PutsTheStagedFileInPlaceAndKeepsTheOldAside) {
  Swap s;
  const std::string aside = s.Aside();
  Error err = SwapBinary(*s.osfs, s.current, s.staged, s.clock);
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(ReadFileOrEmpty(s.current), "new program");
  EXPECT_EQ(ReadFileOrEmpty(aside), "old program");
  EXPECT_FALSE(s.osfs->Stat(s.staged).ok());
}

TEST(SwapWindows, ARenameHeldUpByAnotherProgramIsTriedAgain) {
  Swap s;
  // Another program (a virus scanner, an indexer) holds the executable open
  // without sharing deletion: it cannot be renamed until the handle goes.
  HANDLE h = CreateFileW(sys::win::WidePath(s.current).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_FALSE(s.osfs->Rename(s.current, s.current + ".probe").ok()) << "the open handle does not hold the rename";
  std::thread release([h] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    CloseHandle(h);
  });
  const std::string aside = s.Aside();
  Error err = SwapBinary(*s.osfs, s.current, s.staged, s.clock);
  release.join();
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(ReadFileOrEmpty(s.current), "new program");
  EXPECT_EQ(ReadFileOrEmpty(aside), "old program");
}

TEST(SwapWindows, AFailedSwapPutsTheOldFileBack) {
  Swap s;
  s.osfs->Remove(s.staged).IgnoreError();  // the staged file is gone: its rename fails
  const std::string aside = s.Aside();
  Error err = SwapBinary(*s.osfs, s.current, s.staged, s.clock);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.message().rfind("selfupdate: rename staged into place: ", 0), 0u) << err.message();
  EXPECT_EQ(err.message().find("could not be put back"), std::string::npos) << err.message();
  EXPECT_EQ(ReadFileOrEmpty(s.current), "old program");
  EXPECT_FALSE(s.osfs->Stat(aside).ok());
}

TEST(SwapWindows, AFailedRollBackNamesWhereTheOldFileIs) {
  Swap s;
  NoRenameOnto fs(*s.osfs, s.current);
  const std::string aside = s.Aside();
  Error err = SwapBinary(fs, s.current, s.staged, s.clock);
  ASSERT_FALSE(err.ok());
  const std::string want = "; the previous executable could not be put back and is at " + aside;
  EXPECT_TRUE(err.message().ends_with(want)) << err.message();
  EXPECT_EQ(ReadFileOrEmpty(aside), "old program");
  EXPECT_EQ(ReadFileOrEmpty(s.staged), "new program");
}

}  // namespace
}  // namespace gorvik::selfupdate
