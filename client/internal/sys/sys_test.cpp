#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "client/internal/sys/clock.h"
#include "client/internal/sys/exec.h"
#include "client/internal/sys/filepath.h"
#include "tests/support/memfs.h"
#include "tests/support/tempdir.h"

namespace gorvik::sys {
namespace {

// The same behaviour is expected from the real and the in-memory filesystem.
void ExerciseFS(FS& fs, const std::string& root) {
  ASSERT_TRUE(fs.MkdirAll(root + "/a/b", 0755).ok());
  ASSERT_TRUE(fs.WriteFile(root + "/a/z.txt", "zz", 0644).ok());
  ASSERT_TRUE(fs.WriteFile(root + "/a/b/y.txt", "y", 0600).ok());
  auto entries = fs.ReadDir(root + "/a");
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "b");
  EXPECT_TRUE((*entries)[0].is_dir);
  EXPECT_EQ((*entries)[1].name, "z.txt");
  // The modification time is kept and stays put while the file does.
  const auto z = fs.Stat(root + "/a/z.txt");
  ASSERT_TRUE(z.ok());
  EXPECT_NE(z->mtime_ns, 0);
  EXPECT_EQ(fs.Stat(root + "/a/z.txt")->mtime_ns, z->mtime_ns);

  auto missing = fs.ReadFile(root + "/nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotExist(missing.error()));
  EXPECT_EQ(missing.error().message(), "open " + root + "/nope: no such file or directory");

  std::vector<std::string> walked;
  ASSERT_TRUE(Walk(fs, root + "/a", [&](const std::string& p, bool) {
                walked.push_back(p.substr(root.size()));
                return Error();
              }).ok());
  EXPECT_EQ(walked, (std::vector<std::string>{"/a", "/a/b", "/a/b/y.txt", "/a/z.txt"}));

  ASSERT_TRUE(fs.Rename(root + "/a/b", root + "/c").ok());
  EXPECT_EQ(*fs.ReadFile(root + "/c/y.txt"), "y");
  EXPECT_FALSE(fs.Remove(root + "/c").ok());  // not empty
  ASSERT_TRUE(fs.RemoveAll(root + "/c").ok());
  EXPECT_FALSE(fs.Stat(root + "/c").ok());
  EXPECT_TRUE(fs.RemoveAll(root + "/c").ok());  // missing is fine

  auto tmp = fs.CreateTemp(root + "/a", "z.txt.tmp-*");
  ASSERT_TRUE(tmp.ok());
  EXPECT_NE((*tmp)->Name().find("/a/z.txt.tmp-"), std::string::npos);
  ASSERT_TRUE((*tmp)->Write("new").ok());
  ASSERT_TRUE((*tmp)->Close().ok());
  EXPECT_EQ(*fs.ReadFile((*tmp)->Name()), "new");

  auto rd = fs.Open(root + "/a/z.txt");
  ASSERT_TRUE(rd.ok());
  char buf[4] = {};
  ASSERT_TRUE((*rd)->Seek(1).ok());
  EXPECT_EQ(*(*rd)->Read(buf, sizeof buf), 1u);
  EXPECT_EQ(buf[0], 'z');
  ASSERT_TRUE((*rd)->Seek(10).ok());  // past the end reads nothing
  EXPECT_EQ(*(*rd)->Read(buf, sizeof buf), 0u);
  EXPECT_FALSE((*rd)->Seek(-1).ok());
  ASSERT_TRUE((*rd)->Close().ok());
}

TEST(FS, MemFSBehavesLikeTheOS) {
  MemFS mem;
  ExerciseFS(mem, "/root");
  EXPECT_FALSE(mem.Log().empty());
}

TEST(FS, OSFS) {
  testsupport::TempDir dir;
  auto fs = NewOSFS();
  ExerciseFS(*fs, dir.Path());
  // Nanoseconds since 1970: a file written now is dated today.
  ASSERT_TRUE(fs->WriteFile(dir.Join("now"), "", 0644).ok());
  const auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LT(std::llabs(fs->Stat(dir.Join("now"))->mtime_ns - now), 86400LL * 1000000000);
}

// Copying between two open files inside the system moves both positions and
// reads 0 at the source's end; reading at an offset leaves the position where
// it was. Where a system has neither, nothing is copied and the caller is told
// to take another way.
void ExerciseCopyFrom(FS& fs, const std::string& root, bool supported) {
  ASSERT_TRUE(fs.WriteFile(root + "/src", "abc", 0644).ok());
  auto src = fs.Open(root + "/src");
  auto dst = fs.CreateTemp(root, "dst");
  ASSERT_TRUE(src.ok() && dst.ok());
  ASSERT_TRUE((*dst)->Write(">").ok());
  char c = 0;
  ASSERT_TRUE((*src)->Read(&c, 1).ok());
  auto copied = (*dst)->CopyFrom(**src, 1);
  char back[8] = {};
  auto read = (*dst)->ReadAt(back, sizeof back, 1);
  if (!supported) {
    EXPECT_TRUE(copied.error().Is(errs::kNotSupported)) << copied.error().message();
    EXPECT_TRUE(read.error().Is(errs::kNotSupported)) << read.error().message();
    return;
  }
  ASSERT_TRUE(copied.ok()) << copied.error().message();
  EXPECT_EQ(*copied, 1u);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(std::string(back, *read), "b");
  EXPECT_EQ(*(*dst)->CopyFrom(**src, 10), 1u);
  EXPECT_EQ(*(*dst)->CopyFrom(**src, 10), 0u);
  ASSERT_TRUE((*dst)->Write("!").ok());  // after what was copied
  ASSERT_TRUE((*dst)->Close().ok());
  EXPECT_EQ(*fs.ReadFile((*dst)->Name()), ">bc!");
}

TEST(FS, CopyFromAndReadAt) {
  MemFS mem;
  ASSERT_TRUE(mem.MkdirAll("/root", 0755).ok());
  ExerciseCopyFrom(mem, "/root", true);
  testsupport::TempDir dir;
  auto fs = NewOSFS();
#ifdef __linux__
  ExerciseCopyFrom(*fs, dir.Path(), true);
#else
  ExerciseCopyFrom(*fs, dir.Path(), false);  // files go through the caller's buffers
#endif
}

TEST(FS, MemFSInjectedFailure) {
  MemFS mem;
  ASSERT_TRUE(mem.MkdirAll("/d", 0755).ok());
  mem.FailOn("rename", "/d/x", Error::New("disk full"));
  ASSERT_TRUE(mem.WriteFile("/d/y", "1", 0644).ok());
  EXPECT_EQ(mem.Rename("/d/y", "/d/x").message(), "disk full");
}

// The same thread may take a lock it holds; another waits until the last
// holder lets go, on the OS and in MemFS alike.
TEST(FS, LockFileExcludesOtherHolders) {
  testsupport::TempDir dir;
  auto osfs = NewOSFS();
  std::vector<FS*> filesystems = {osfs.get()};
#ifndef _WIN32  // the in-memory filesystem follows POSIX path rules
  MemFS memfs;
  ASSERT_TRUE(memfs.MkdirAll(dir.Path(), 0755).ok());
  filesystems.push_back(&memfs);
#endif
  for (FS* fs : filesystems) {
    const std::string path = dir.Join("x.lock");
    auto outer = fs->LockFile(path);
    ASSERT_TRUE(outer.ok()) << outer.error().message();
    auto inner = fs->LockFile(path);  // no wait for itself
    ASSERT_TRUE(inner.ok()) << inner.error().message();
    std::atomic<bool> got{false};
    std::thread other([&] {
      auto l = fs->LockFile(path);
      EXPECT_TRUE(l.ok());
      got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    inner->reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got) << "the outer hold still counts";
    outer->reset();
    other.join();
    EXPECT_TRUE(got);
  }
  EXPECT_FALSE(osfs->LockFile(dir.Join("missing/x.lock")).ok());
}

TEST(Filepath, Lexical) {
  EXPECT_EQ(filepath::Join("/a/", "../b", "c"), "/b/c");
  EXPECT_EQ(filepath::Dir("/a/b.txt"), "/a");
  EXPECT_EQ(filepath::Base("/a/b.txt"), "b.txt");
  EXPECT_EQ(filepath::Ext("x/y.tar.gz"), ".gz");
  EXPECT_TRUE(filepath::Within("/a/b", "/a/b/c/../d"));
  EXPECT_FALSE(filepath::Within("/a/b", "/a/bc"));
  EXPECT_FALSE(filepath::Within("/a/b", "/a/b/../c"));
}

TEST(Exec, RealProcess) {
  auto ex = NewOSExec();
  std::ostringstream out, err;
  ProcIO io{.out = &out, .err = &err, .interactive = false, .ownGroup = false};
  EXPECT_TRUE(ex->Run(Context(), {"sh", "-c", "echo hi; echo oops >&2"}, io).ok());
  EXPECT_EQ(out.str(), "hi\n");
  EXPECT_EQ(err.str(), "oops\n");
  EXPECT_EQ(ex->Run(Context(), {"sh", "-c", "exit 3"}, io).message(), "exit status 3");
  EXPECT_EQ(ex->Spawn(Context(), {}, io).error().message(), "sys.Spawn: empty argv");
  EXPECT_NE(ex->Run(Context(), {}, io).message().find("executable file not found"), std::string::npos);

  auto [ctx, cancel] = Context::WithTimeout(Context(), std::chrono::milliseconds(50));
  auto p = ex->Spawn(ctx, {"sleep", "10"}, io);
  ASSERT_TRUE(p.ok());
  EXPECT_GT((*p)->PID(), 0);
  EXPECT_EQ((*p)->Wait().message(), "signal: killed");
  cancel();
}

// A probe in a group of its own: a child it leaves behind holding the output
// pipe open is taken down with it, on exit as on time-out, so that the
// caller's limit holds.
TEST(Exec, OwnGroupTakesDownWhatTheProcessLeftBehind) {
  auto ex = NewOSExec();
  std::ostringstream out;
  ProcIO io{.out = &out, .err = nullptr, .interactive = false, .ownGroup = true};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ex->Run(Context(), {"sh", "-c", "sleep 300 & echo started"}, io).ok());
  EXPECT_EQ(out.str(), "started\n");
  auto [ctx, cancel] = Context::WithTimeout(Context(), std::chrono::milliseconds(200));
  EXPECT_EQ(ex->Run(ctx, {"sh", "-c", "sleep 300 & sleep 300"}, io).message(), "signal: killed");
  cancel();
  // Far below the children's 300 s: nothing waited for them.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(Clock, RFC3339RoundTrip) {
  TimePoint t;
  ASSERT_TRUE(ParseRFC3339("2026-07-28T01:32:05Z", &t));
  EXPECT_EQ(FormatRFC3339(t), "2026-07-28T01:32:05Z");
  ASSERT_TRUE(ParseRFC3339("2026-07-28T03:32:05.5+02:00", &t));
  EXPECT_EQ(FormatRFC3339(t), "2026-07-28T01:32:05Z");
  EXPECT_FALSE(ParseRFC3339("2026-07-28 01:32:05", &t));
  EXPECT_EQ(FormatRFC3339Nano(t), "2026-07-28T01:32:05.5Z");
  EXPECT_EQ(FormatRFC3339Nano(t + std::chrono::nanoseconds(20)), "2026-07-28T01:32:05.50000002Z");
  EXPECT_EQ(FormatRFC3339Nano(t - std::chrono::milliseconds(500)), "2026-07-28T01:32:05Z");
}

}  // namespace
}  // namespace gorvik::sys
