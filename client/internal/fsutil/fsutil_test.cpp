/*
 * Exercises the atomic writes, hashed copies, flushes, temporary-file sweeps and directory lock of
 * fsutil. Most tests run on an in-memory MemFS, which gives them two tools: an operation log that
 * shows the order of steps, and FailOn, which makes a chosen operation return a chosen error. The
 * log also holds the setup calls, so tests that compare it closely clear it first. Copying, atomic
 * writing and locking are run on the real filesystem as well, inside a temporary directory.
 */
#include "client/internal/fsutil/fsutil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "client/internal/sys/filepath.h"
#include "shared/digest/digest.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"
#include "tests/support/tempdir.h"

namespace gorvik::fsutil {
namespace {

// The name of the first temporary file a fresh MemFS makes for base.
std::string FirstTemp(const std::string& base) {
  // The pattern ends in '*', and that last character is overwritten: for process 4242,
  // "state.json.tmp-4242-*" becomes "state.json.tmp-4242-1". This matches only while no earlier
  // temporary file was made in the same MemFS.
  std::string name = TempPattern(base);
  name.back() = '1';
  return name;
}

// Comparing the whole file map, not just the target, is what proves that no temporary file stays
// behind. The log then proves the order sync, rename, syncdir.
TEST(WriteFileAtomic, ReplacesDurablyAndLeavesNoTemp) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/c"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/c/config.toml"), "old", 0600).ok());
  ASSERT_TRUE(WriteFileAtomic(fs, testsupport::HostPath("/c/config.toml"), "new", 0600).ok());
  EXPECT_EQ(fs.Files(), (std::map<std::string, std::string>{{testsupport::HostPath("/c/config.toml"), "new"}}));
  EXPECT_EQ(fs.ModeOf(testsupport::HostPath("/c/config.toml")), 0600u);
  const auto log = fs.Log();
  // The data is synced before the rename makes it visible.
  auto sync = std::find_if(log.begin(), log.end(), [](auto& s) {
    // rfind with position 0 is a starts-with test. Only the prefix is compared, so the process id
    // and number at the end of the temporary name do not matter here.
    return s.rfind("sync " + testsupport::HostPath("/c/config.toml.tmp-"), 0) == 0;
  });
  auto ren = std::find_if(log.begin(), log.end(), [](auto& s) { return s.rfind("rename ", 0) == 0; });
  ASSERT_NE(sync, log.end());
  ASSERT_NE(ren, log.end());
  // Both iterators point into the local copy of the log, so comparing them compares the positions
  // of the two steps.
  EXPECT_LT(sync, ren);
  // The directory is flushed after the rename, so the new entry survives a
  // power cut too.
  EXPECT_EQ(log.back(), "syncdir " + testsupport::HostPath("/c"));
}

// Breaks one step of the write at a time. Each round needs a fresh MemFS, both to drop the
// previous fault and because FirstTemp predicts only the first temporary name.
TEST(WriteFileAtomic, FailuresKeepTheOldFile) {
  for (const char* op : {"write", "sync", "chmod", "rename"}) {
    sys::MemFS fs;
    ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/c"), 0755).ok());
    ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/c/state.json"), "old", 0644).ok());
    // The rename fault is registered under the target path, while the other three steps work on
    // the temporary file and get their fault under its name just below.
    fs.FailOn(op, op == std::string("rename") ? testsupport::HostPath("/c/state.json") : "", Error::New("injected"));
    if (op != std::string("rename"))
      fs.FailOn(op, testsupport::HostPath("/c/") + FirstTemp("state.json"), Error::New("injected"));
    EXPECT_EQ(WriteFileAtomic(fs, testsupport::HostPath("/c/state.json"), "new", 0644).message(), "injected") << op;
    // Equality of the full map checks two things at once: the target still reads "old", and the
    // temporary file was removed after the failure.
    EXPECT_EQ(fs.Files(), (std::map<std::string, std::string>{{testsupport::HostPath("/c/state.json"), "old"}})) << op;
  }
}

// ReplaceFile keeps the all-or-nothing replacement but gives up the flushes. The success half uses
// a second MemFS because the first still has its rename fault set.
TEST(ReplaceFile, AtomicWithoutFlush) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/e"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/e/dsda-doom.cfg"), "old", 0644).ok());
  fs.FailOn("rename", testsupport::HostPath("/e/dsda-doom.cfg"), Error::New("injected"));
  EXPECT_FALSE(ReplaceFile(fs, testsupport::HostPath("/e/dsda-doom.cfg"), "new", 0644).ok());
  EXPECT_EQ(fs.Files(), (std::map<std::string, std::string>{{testsupport::HostPath("/e/dsda-doom.cfg"), "old"}}));
  sys::MemFS ok;
  ASSERT_TRUE(ok.MkdirAll(testsupport::HostPath("/e"), 0755).ok());
  ASSERT_TRUE(ReplaceFile(ok, testsupport::HostPath("/e/dsda-doom.cfg"), "new", 0644).ok());
  EXPECT_EQ(*ok.ReadFile(testsupport::HostPath("/e/dsda-doom.cfg")), "new");
  // The prefix "sync" matches both "sync " and "syncdir " entries, so neither the file nor its
  // directory may be flushed.
  for (const auto& entry : ok.Log()) EXPECT_EQ(entry.rfind("sync", 0), std::string::npos) << entry;
}

// The parent directory is a precondition: the write fails instead of creating it, and no partial
// file appears.
TEST(WriteFileAtomic, MissingDirectoryCreatesNothing) {
  sys::MemFS fs;
  EXPECT_FALSE(WriteFileAtomic(fs, testsupport::HostPath("/nodir/x"), "1", 0644).ok());
  EXPECT_TRUE(fs.Files().empty());
}

TEST(WriteFileAtomic, RealFilesystem) {
  testsupport::TempDir dir;
  auto fs = sys::NewOSFS();
  ASSERT_TRUE(WriteFileAtomic(*fs, dir.Join("f"), "data", 0600).ok());
  EXPECT_EQ(testsupport::ReadFileOrEmpty(dir.Join("f")), "data");
  EXPECT_EQ(fs->Stat(dir.Join("f"))->mode, 0600u);
  // One entry in the directory means the temporary file became the target and nothing else was
  // left.
  EXPECT_EQ(fs->ReadDir(dir.Path())->size(), 1u);
}

TEST(Sha256File, DigestOfTheContentsAndErrorsPassThrough) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/d"), 0755).ok());
  // 3 MiB plus 17 bytes is 3145745, not a multiple of a large power of two, so reading in blocks
  // of such a size ends with a short one that must be hashed too.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/d/big.bin"), big, 0644).ok());
  EXPECT_EQ(*Sha256File(fs, testsupport::HostPath("/d/big.bin")), digest::Sha256Hex(big));

  auto missing = Sha256File(fs, testsupport::HostPath("/nope.bin"));
  ASSERT_FALSE(missing.ok());
  // The kind of the error has to survive, not only its text, since callers tell a missing file
  // from other failures with IsNotExist.
  EXPECT_TRUE(sys::IsNotExist(missing.error()));
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/f"), "data", 0644).ok());
  fs.FailOn("read", testsupport::HostPath("/f"),
            Error::New("read " + testsupport::HostPath("/f") + ": input/output error"));
  // The full message is compared, so adding a prefix to the read error would break this test.
  EXPECT_EQ(Sha256File(fs, testsupport::HostPath("/f")).error().message(),
            "read " + testsupport::HostPath("/f") + ": input/output error");
}

// The overlapped copy, both ways: from file to file inside the system with
// the written bytes read back for the digest, and through the buffer ring
// where the system cannot. Every byte arrives in order and is hashed once,
// the first bytes are checked before a byte is written, and read, write and
// read-back errors stop it with nothing taken the other way.
TEST(CopyHashed, CopiesHashesAndStopsOnErrors) {
  std::string data;
  // Joins the multiples of 7919 ("0,7919,15838,") until at least 9437307 bytes are reached. The
  // text does not repeat in blocks, so a lost or swapped part changes it. The products pass the
  // range of a 32-bit int before the end, hence the 64-bit multiplication.
  for (int i = 0; data.size() < (std::size_t{9} << 20) + 123; ++i) data += std::to_string(std::int64_t{i} * 7919) + ",";
  for (const bool in_system : {true, false}) {
    SCOPED_TRACE(in_system ? "inside the system" : "through the ring");
    sys::MemFS fs;
    ASSERT_TRUE(fs.MkdirAll("/d", 0755).ok());
    // An error tagged kNotSupported is the signal to fall back to the ring. The fault stays set
    // for the whole pass, so each copy in it takes that way.
    if (!in_system) fs.FailOn("copyfrom", "", Error::Tagged("copy: not supported", errs::kNotSupported));
    // The three sizes cover no data at all, less than one block, and many blocks with a short last
    // one.
    for (const std::string& content : {std::string(), std::string("PWAD"), data}) {
      ASSERT_TRUE(fs.WriteFile("/d/in", content, 0644).ok());
      auto in = fs.Open("/d/in");
      auto out = fs.Create("/d/out", 0644);
      ASSERT_TRUE(in.ok() && out.ok());
      std::string first;
      auto sum = CopyHashed(**in, **out, [&](std::string_view f) {
        first = std::string(f);
        return Error();
      });
      ASSERT_TRUE(sum.ok()) << sum.error().message();
      EXPECT_EQ(*sum, digest::Sha256Hex(content));
      // The check receives at most the first MiB: all 4 bytes of "PWAD", but only 1048576 bytes of
      // the long text. For empty content the comparison holds whether or not the callback ran.
      EXPECT_EQ(first, content.substr(0, std::size_t{1} << 20));
      EXPECT_EQ(*fs.ReadFile("/d/out"), content);
    }

    ASSERT_TRUE(fs.WriteFile("/d/in", data, 0644).ok());
    auto in = fs.Open("/d/in");
    auto out = fs.Create("/d/out", 0644);
    auto refused = CopyHashed(**in, **out, [](std::string_view) { return Error::New("not a WAD"); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "not a WAD");
    // The output held the long text from the round before. Create emptied it, and the refusal must
    // come before the first write for it to stay empty.
    EXPECT_EQ(*fs.ReadFile("/d/out"), "");

    for (const std::string op : {"read", "write", "readat", "copyfrom"}) {
      // Reading back and copying inside the system are not used by the ring. Skipping "copyfrom"
      // here also keeps the fault that forces this pass onto the ring.
      if (!in_system && (op == "readat" || op == "copyfrom")) continue;
      fs.FailOn(op, "", Error::New(op + " failed"));
      auto in2 = fs.Open("/d/in");
      auto out2 = fs.Create("/d/out2", 0644);
      ASSERT_TRUE(in2.ok() && out2.ok());
      // The check of the first bytes is optional and is left out here, so that an error can only
      // come from the copy itself.
      auto failed = CopyHashed(**in2, **out2);
      ASSERT_FALSE(failed.ok()) << op;
      EXPECT_EQ(failed.error().message(), op + " failed");
      // With this tag the error would look like a request to fall back, and a half-done copy could
      // be started again the other way.
      EXPECT_FALSE(failed.error().Is(errs::kNotSupported));
      // An empty Error clears the fault. Without this the next round could stop on the previous
      // operation and report the wrong message.
      fs.FailOn(op, "", Error());
    }
  }
}

// On the real disk: a file made by CreateTemp (open for reading too) takes
// the copy inside the system where there is one, a file open for writing
// only goes through the ring; both hold every byte and the right digest.
TEST(CopyHashed, RealFilesEitherWay) {
  testsupport::TempDir dir;
  auto fs = sys::NewOSFS();
  std::string data(std::size_t{40} << 20, '\0');
  // The cast keeps bits 13 to 20 of the product, which mixes the bytes enough that neighbouring
  // stretches of the 40 MiB differ.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string src = dir.Join("in.wad");
  ASSERT_TRUE(fs->WriteFile(src, data, 0644).ok());
  for (const bool temp : {true, false}) {
    auto in = fs->Open(src);
    ASSERT_TRUE(in.ok());
    auto out = temp ? fs->CreateTemp(dir.Path(), "out") : fs->Create(dir.Join("out"), 0644);
    ASSERT_TRUE(out.ok()) << out.error().message();
    // CreateTemp picks the name itself, so it is taken from the open file before closing, for
    // reading the result back.
    const std::string name = (*out)->Name();
    auto sum = CopyHashed(**in, **out);
    ASSERT_TRUE(sum.ok()) << sum.error().message();
    ASSERT_TRUE((*out)->Close().ok());
    (*in)->Close().IgnoreError();
    EXPECT_EQ(*sum, digest::Sha256Hex(data));
    // Compared inside EXPECT_TRUE so that a mismatch prints the file name and not 40 MiB of data.
    EXPECT_TRUE(*fs->ReadFile(name) == data) << name;
  }
}

// A tree to be renamed into place: each file once (links are no data),
// then each folder after what is in it; without files, only the folders.
TEST(SyncTree, FilesThenFoldersDeepestFirst) {
  using testsupport::HostPath;
  // Both modes run on the same tree: two files, one of them read-only and in a subfolder, and a
  // symbolic link to the first.
  for (bool files : {true, false}) {
    sys::MemFS fs;
    ASSERT_TRUE(fs.MkdirAll(HostPath("/t/sub"), 0755).ok());
    ASSERT_TRUE(fs.WriteFile(HostPath("/t/a"), "a", 0644).ok());
    ASSERT_TRUE(fs.WriteFile(HostPath("/t/sub/b"), "b", 0444).ok());
    ASSERT_TRUE(fs.Symlink("a", HostPath("/t/link")).ok());
    fs.ClearLog();
    ASSERT_TRUE(SyncTree(fs, HostPath("/t"), files).ok());
    std::vector<std::string> want;
    // The link has no entry of its own here, so flushing through it would show up as a second
    // "sync" of the same file or as an unexpected path.
    if (files) want = {"sync " + HostPath("/t/a"), "sync " + HostPath("/t/sub/b")};
    want.push_back("syncdir " + HostPath("/t/sub"));
    want.push_back("syncdir " + HostPath("/t"));
    std::vector<std::string> got;
    for (const std::string& e : fs.Log()) {
      // Takes "sync" and "syncdir" entries alike into one vector, which makes the comparison below
      // cover their relative order.
      if (e.rfind("sync", 0) == 0) got.push_back(e);
    }
    EXPECT_EQ(got, want) << "files: " << files;
    EXPECT_EQ(fs.Files().at(HostPath("/t/sub/b")), "b");
  }
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(HostPath("/t"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(HostPath("/t/a"), "a", 0644).ok());
  fs.FailOn("sync", HostPath("/t/a"), Error::New("sync /t/a: input/output error"));
  // A file that cannot be flushed must fail the whole call, or the caller would rename a tree into
  // place that is not on disk.
  EXPECT_FALSE(SyncTree(fs, HostPath("/t"), true).ok());
}

// Many files flushed several at a time: each exactly once; a failing one
// does not keep the others from the disk, and the first failure in the
// given order is the one reported.
TEST(SyncFiles, EachFileOnceAndTheFirstFailureReported) {
  using testsupport::HostPath;
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(HostPath("/t"), 0755).ok());
  std::vector<std::string> paths;
  // Flushes that run side by side may be logged in any order, so order is ignored, but a multiset
  // still counts a file flushed twice.
  std::multiset<std::string> want;
  for (int i = 0; i < 20; ++i) {
    paths.push_back(HostPath("/t/f" + std::to_string(i)));
    ASSERT_TRUE(fs.WriteFile(paths.back(), "x", 0644).ok());
    want.insert("sync " + paths.back());
  }
  const auto synced = [&] {
    std::multiset<std::string> got;
    for (const std::string& e : fs.Log()) {
      if (e.rfind("sync", 0) == 0) got.insert(e);
    }
    return got;
  };
  fs.ClearLog();
  ASSERT_TRUE(SyncFiles(fs, paths).ok());
  EXPECT_EQ(synced(), want);
  EXPECT_EQ(fs.Files().at(paths[3]), "x");

  fs.ClearLog();
  // An empty list is a success and touches nothing.
  ASSERT_TRUE(SyncFiles(fs, {}).ok());
  EXPECT_TRUE(synced().empty());

  // The fault for file 12 is set before the one for file 7, so getting f7 back shows that the
  // order of the paths decides, not the order of the faults.
  fs.FailOn("sync", paths[12], Error::New("sync f12: input/output error"));
  fs.FailOn("sync", paths[7], Error::New("sync f7: input/output error"));
  fs.ClearLog();
  EXPECT_EQ(SyncFiles(fs, paths).message(), "sync f7: input/output error");
  want.erase("sync " + paths[7]);
  want.erase("sync " + paths[12]);
  // A failed flush leaves no log entry, so 18 of the 20 files must remain, including those that
  // come after the failing ones.
  EXPECT_EQ(synced(), want);
}

TEST(TempFiles, NamesCarryTheProcessThatMadeThem) {
  EXPECT_EQ(TempPattern("state.json"), "state.json.tmp-" + std::to_string(getpid()) + "-*");
  // The owner is the number between the last ".tmp-" and the next dash, as "a.tmp-b.tmp-12-x"
  // giving 12 shows. Zero means no owner: the number or the part after it is missing, nothing
  // stands before the marker, or the number does not fit an int, as with 99999999999.
  const std::pair<const char*, int> cases[] = {
      {"state.json.tmp-4242-981", 4242},
      {"doom2.wad.tmp-7-old", 7},
      {"a.tmp-b.tmp-12-x", 12},
      {"state.json.tmp-981", 0},  // an older build's name: no process in it
      {"state.json.tmp-4242-", 0},
      {"state.json.tmp--1", 0},
      {".tmp-5-1", 0},
      {"state.json", 0},
      {"x.tmp-99999999999-1", 0},
  };
  for (const auto& [name, pid] : cases) EXPECT_EQ(TempOwner(name), pid) << name;
}

// A file is swept only if its name has an owner and that process has ended. Here process 6 counts
// as alive and process 5 as ended.
TEST(TempFiles, OnlyThoseOfEndedProcessesAreSwept) {
  sys::MemFS fs;
  // A directory named like a temporary file of the ended process 5. The file sweep must pass over
  // it.
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/d/sub.tmp-5-1"), 0755).ok());
  for (const std::string& f : {testsupport::HostPath("/d/a.wad.tmp-5-1"), testsupport::HostPath("/d/b.json.tmp-6-2"),
                               testsupport::HostPath("/d/c.wad"), testsupport::HostPath("/d/old.tmp-77")}) {
    ASSERT_TRUE(fs.WriteFile(f, "12345", 0644).ok());
  }
  auto alive = [](int pid) { return pid == 6; };
  auto stale = StaleTemps(fs, testsupport::HostPath("/d"), alive);
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_EQ(stale[0].path, testsupport::HostPath("/d/a.wad.tmp-5-1"));
  EXPECT_EQ(stale[0].size, 5);
  // The result is the number of bytes freed: one file holding "12345" gives 5.
  EXPECT_EQ(RemoveStaleTemps(fs, testsupport::HostPath("/d"), alive), 5);
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/d/a.wad.tmp-5-1")));
  for (const std::string& kept : {testsupport::HostPath("/d/b.json.tmp-6-2"), testsupport::HostPath("/d/c.wad"),
                                  testsupport::HostPath("/d/old.tmp-77"), testsupport::HostPath("/d/sub.tmp-5-1")}) {
    EXPECT_TRUE(fs.Exists(kept)) << kept;
  }
  EXPECT_TRUE(StaleTemps(fs, testsupport::HostPath("/missing")).empty());

  // A new temporary file is made after sweeping its directory; this
  // process's own are kept.
  sys::MemFS osd;
  ASSERT_TRUE(osd.MkdirAll(testsupport::HostPath("/c"), 0755).ok());
  const std::string mine = testsupport::HostPath("/c/x.tmp-") + std::to_string(getpid()) + "-1";
  ASSERT_TRUE(osd.WriteFile(mine, "", 0600).ok());
  // 2147483646 still fits an int, so it is read as an owner, yet it lies above the largest process
  // id Linux hands out, so no running process has it.
  ASSERT_TRUE(osd.WriteFile(testsupport::HostPath("/c/config.toml.tmp-2147483646-1"), "stale", 0600).ok());
  ASSERT_TRUE(WriteFileAtomic(osd, testsupport::HostPath("/c/config.toml"), "new", 0600).ok());
  EXPECT_EQ(osd.Files(),
            (std::map<std::string, std::string>{{testsupport::HostPath("/c/config.toml"), "new"}, {mine, ""}}));
}

// The directory sweep has one more condition than the file sweep: the name must start with the
// given prefix, here ".".
TEST(TempDirs, OnlyThoseOfEndedProcessesUnderThePrefixAreSwept) {
  sys::MemFS fs;
  // Only the first directory meets all conditions, and its "bin" child makes the removal
  // recursive. The others have a living owner, lack the prefix, or have no owner in the name.
  for (const std::string& d :
       {testsupport::HostPath("/d/.0.28.staging.tmp-5-1/bin"), testsupport::HostPath("/d/.0.29.staging.tmp-6-2"),
        testsupport::HostPath("/d/other.tmp-5-3"), testsupport::HostPath("/d/.0.28.staging-4"),
        testsupport::HostPath("/d/0.28.3")}) {
    ASSERT_TRUE(fs.MkdirAll(d, 0755).ok());
  }
  // Prefix and ended owner both match, but this is a plain file, which the directory sweep must
  // leave.
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/d/.x.tmp-5-9"), "file", 0644).ok());
  RemoveStaleTempDirs(fs, testsupport::HostPath("/d"), ".", [](int pid) { return pid == 6; });
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/d/.0.28.staging.tmp-5-1")));
  for (const std::string& kept :
       {testsupport::HostPath("/d/.0.29.staging.tmp-6-2"), testsupport::HostPath("/d/other.tmp-5-3"),
        testsupport::HostPath("/d/.0.28.staging-4"), testsupport::HostPath("/d/0.28.3"),
        testsupport::HostPath("/d/.x.tmp-5-9")}) {
    EXPECT_TRUE(fs.Exists(kept)) << kept;
  }

  // A new one carries this process's id and sweeps first.
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/d/.old.tmp-2147483646-1"), 0755).ok());
  auto made = MkdirTemp(fs, testsupport::HostPath("/d"), ".0.30.staging", ".");
  ASSERT_TRUE(made.ok()) << made.error().message();
  EXPECT_EQ(TempOwner(sys::filepath::Base(*made)), getpid());
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/d/.old.tmp-2147483646-1")));
  EXPECT_TRUE(fs.Exists(*made));
}

// Checks the order of steps, how errors come back, and finally the locking itself under real
// contention.
TEST(WithDirLock, HeldOnlyAroundTheChangeAndSerialisesWriters) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/"), 0755).ok());  // a drive on Windows
  fs.ClearLog();
  ASSERT_TRUE(WithDirLock(fs, testsupport::HostPath("/s"), [&] {
                return fs.WriteFile(testsupport::HostPath("/s/f"), "x", 0644);
              }).ok());
  // The directory is made before the lock is taken because the lock file lies inside it. The whole
  // log is compared, so the write is shown to fall between lock and unlock.
  EXPECT_EQ(fs.Log(),
            (std::vector<std::string>{
                "mkdir " + testsupport::HostPath("/s"), "lock " + testsupport::HostPath("/s/.gorvik.lock"),
                "write " + testsupport::HostPath("/s/f"), "unlock " + testsupport::HostPath("/s/.gorvik.lock")}));
  EXPECT_EQ(WithDirLock(fs, testsupport::HostPath("/s"), [] { return Error::New("change failed"); }).message(),
            "change failed");
  fs.FailOn("lock", testsupport::HostPath("/s/.gorvik.lock"),
            Error::New("lock " + testsupport::HostPath("/s/.gorvik.lock") + ": no locks available"));
  bool ran = false;
  EXPECT_EQ(WithDirLock(fs, testsupport::HostPath("/s"),
                        [&] {
                          ran = true;
                          return Error();
                        })
                .message(),
            "lock " + testsupport::HostPath("/s/.gorvik.lock") + ": no locks available");
  // Without the lock the change must not run at all, since it could then overlap with another
  // writer.
  EXPECT_FALSE(ran);

  // Read-modify-write from several threads on the real filesystem: no
  // update is lost.
  testsupport::TempDir dir;
  auto osfs = sys::NewOSFS();
  ASSERT_TRUE(osfs->WriteFile(dir.Join("n"), "0", 0644).ok());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(WithDirLock(*osfs, dir.Path(), [&] {
                      // The read belongs inside the lock: two threads that both read 7 would both
                      // write 8 and lose one update. The yield that follows gives other threads a
                      // chance to run in exactly that gap.
                      const int n = std::stoi(*osfs->ReadFile(dir.Join("n")));
                      std::this_thread::yield();
                      return WriteFileAtomic(*osfs, dir.Join("n"), std::to_string(n + 1), 0644);
                    }).ok());
      }
    });
  }
  // The threads use dir and osfs by reference, so they must finish before the result is read and
  // those objects go away.
  for (auto& t : threads) t.join();
  // 4 threads times 50 increments, starting from 0.
  EXPECT_EQ(*osfs->ReadFile(dir.Join("n")), "200");
}

}  // namespace
}  // namespace gorvik::fsutil
