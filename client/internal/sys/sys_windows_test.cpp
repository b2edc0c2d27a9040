// The Windows filesystem, path rules and command-line quoting.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <gtest/gtest.h>

#include <sstream>

#include "client/internal/sys/exec.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/ospath.h"
#include "client/internal/sys/wide_windows.h"
#include "tests/support/tempdir.h"

namespace gorvik::sys {
namespace {

TEST(WindowsFilepath, Table) {
  struct {
    const char* in;
    const char* clean;
    const char* dir;
    const char* base;
    bool abs;
    const char* volume;
  } cases[] = {
      {"C:\\Games\\Doom", "C:\\Games\\Doom", "C:\\Games", "Doom", true, "C:"},
      {"C:/Games//Doom/./x/..", "C:\\Games\\Doom", "C:\\Games\\Doom\\x", "..", true, "C:"},
      {"C:\\", "C:\\", "C:\\", "\\", true, "C:"},
      {"C:rel\\x", "C:rel\\x", "C:rel", "x", false, "C:"},
      {"\\\\host\\share\\dir\\f.wad", "\\\\host\\share\\dir\\f.wad", "\\\\host\\share\\dir", "f.wad", true,
       "\\\\host\\share"},
      {"\\rooted\\x", "\\rooted\\x", "\\rooted", "x", false, ""},
      {"a\\..\\..\\b", "..\\b", "..", "b", false, ""},
      {"C:\\..\\x", "C:\\x", "C:\\", "x", true, "C:"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filepath::Clean(c.in), c.clean) << c.in;
    EXPECT_EQ(filepath::Dir(c.in), c.dir) << c.in;
    EXPECT_EQ(filepath::Base(c.in), c.base) << c.in;
    EXPECT_EQ(filepath::IsAbs(c.in), c.abs) << c.in;
    EXPECT_EQ(filepath::VolumeName(c.in), c.volume) << c.in;
  }
  EXPECT_EQ(filepath::Join("C:\\Data", "gorvik", "profiles/x.toml"), "C:\\Data\\gorvik\\profiles\\x.toml");
  EXPECT_TRUE(filepath::Within("C:\\d", "C:\\d\\x"));
  EXPECT_FALSE(filepath::Within("C:\\d", "C:\\dx"));
  EXPECT_FALSE(filepath::Within("C:\\d", "C:\\d\\..\\x"));
  EXPECT_TRUE(filepath::Within("C:\\", "C:\\x"));
}

TEST(WindowsFilepath, ReservedDeviceNames) {
  const struct {
    const char* in;
    const char* device;
  } cases[] = {
      {"con", "con"},
      {"NUL", "NUL"},
      {"aux.wad", "aux"},
      {"C:\\Spiele\\com1.txt\\x.wad", "com1"},
      {"levels/LPT9", "LPT9"},
      {"Com\xc2\xb9.zip", "Com\xc2\xb9"},
      {"nul .wad", "nul"},
      {"prn:", "prn"},
      {"conin$", "conin$"},
      {"console.wad", ""},
      {"com10", ""},
      {"lpt", ""},
      {"C:\\Spiele\\mein level \xc3\xbc.wad", ""},
      {"scythe2", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(filepath::ReservedDeviceName(c.in), c.device) << c.in;
}

// Each argument survives the trip through one command line, split again by
// the system's own parser.
TEST(WindowsQuoting, RoundTripsThroughCommandLineToArgvW) {
  const std::vector<std::string> args = {"plain",
                                         "with space",
                                         "say \"hi\"",
                                         "",
                                         "trailing\\",
                                         "tr sp\\",
                                         "a\\\\\"b",
                                         "\\\\server\\share",
                                         "tab\there",
                                         "\xc3\xbc\xc3\xb1 \xe2\x82\xac",
                                         "C:\\Program Files\\x"};
  std::wstring line = L"prog.exe";
  for (const auto& a : args) line += L" " + win::QuoteArg(win::Widen(a));
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &n);
  ASSERT_NE(argv, nullptr);
  std::vector<std::string> got;
  for (int i = 1; i < n; ++i) got.push_back(win::Narrow(argv[i]));
  LocalFree(argv);
  EXPECT_EQ(got, args);
}

TEST(WindowsFS, SpacesAndNonASCIINamesThroughEveryOperation) {
  testsupport::TempDir tmp;
  auto fs = NewOSFS();
  const std::string dir = filepath::Join(tmp.Path(), "Spiele \xc3\xbc\xc3\xb1", "\xe6\x97\xa5\xe6\x9c\xac \xd0\x94");
  ASSERT_TRUE(fs->MkdirAll(dir, 0755).ok());
  const std::string file = filepath::Join(dir, "d\xc3\xb6om 2.wad");
  ASSERT_TRUE(fs->WriteFile(file, "IWAD", 0644).ok());
  EXPECT_EQ(*fs->ReadFile(file), "IWAD");
  auto st = fs->Stat(file);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->size, 4);
  EXPECT_EQ(st->name, "d\xc3\xb6om 2.wad");
  auto entries = fs->ReadDir(dir);
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "d\xc3\xb6om 2.wad");

  auto tmpf = fs->CreateTemp(dir, "n\xc3\xa9w-*.tmp");
  ASSERT_TRUE(tmpf.ok());
  const std::string tmp_name = (*tmpf)->Name();
  ASSERT_TRUE((*tmpf)->Write("new").ok());
  ASSERT_TRUE((*tmpf)->Sync().ok());
  ASSERT_TRUE((*tmpf)->Close().ok());
  ASSERT_TRUE(fs->Rename(tmp_name, file).ok());
  EXPECT_EQ(*fs->ReadFile(file), "new");

  ASSERT_TRUE(fs->Chmod(file, 0444).ok());
  EXPECT_EQ(fs->Stat(file)->mode, 0444u);
  ASSERT_TRUE(fs->Remove(file).ok());  // read-only files go too
  auto gone = fs->Stat(file);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(IsNotExist(gone.error()));
  ASSERT_TRUE(fs->RemoveAll(filepath::Join(tmp.Path(), "Spiele \xc3\xbc\xc3\xb1")).ok());
  EXPECT_TRUE(IsNotExist(fs->Stat(dir).error()));
}

// Past MAX_PATH (260) every operation still reaches the file: paths of 300
// and more characters, with spaces and letters outside the ANSI code page.
TEST(WindowsFS, LongPathsThroughEveryOperation) {
  testsupport::TempDir tmp;
  auto fs = NewOSFS();
  std::string dir = filepath::Join(tmp.Path(), "Spiele \xc3\xbc \xe2\x98\x83");
  while (dir.size() < 300) dir = filepath::Join(dir, "ein langer Ordnername f\xc3\xbcr Wads");
  ASSERT_TRUE(fs->MkdirAll(dir, 0755).ok()) << dir.size();
  const std::string file = filepath::Join(dir, "mein level \xc3\xbc.wad");
  ASSERT_GT(file.size(), 300u);
  ASSERT_TRUE(fs->WriteFile(file, "PWAD", 0644).ok());
  EXPECT_EQ(*fs->ReadFile(file), "PWAD");
  EXPECT_EQ(fs->Stat(file)->size, 4);
  auto entries = fs->ReadDir(dir);
  ASSERT_TRUE(entries.ok()) << entries.error().message();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "mein level \xc3\xbc.wad");
  auto tmpf = fs->CreateTemp(dir, "n\xc3\xa9w-*.tmp");
  ASSERT_TRUE(tmpf.ok()) << tmpf.error().message();
  const std::string tmp_name = (*tmpf)->Name();
  ASSERT_TRUE((*tmpf)->Write("new").ok());
  ASSERT_TRUE((*tmpf)->Close().ok());
  ASSERT_TRUE(fs->Rename(tmp_name, file).ok());
  EXPECT_EQ(*fs->ReadFile(file), "new");
  ASSERT_TRUE(fs->RemoveAll(filepath::Join(tmp.Path(), "Spiele \xc3\xbc \xe2\x98\x83")).ok());
  EXPECT_TRUE(IsNotExist(fs->Stat(file).error()));
}

// A reserved device name is one in what the user typed and in its absolute
// form, which Windows turns into a device path ("\\.\con").
TEST(WindowsFilepath, ReservedDeviceNamesStayReservedWhenMadeAbsolute) {
  for (const char* typed : {"con", "NUL.wad", "aux", "com1.zip", "Spiele\\lpt2.wad"}) {
    auto abs = AbsPath(typed);
    ASSERT_TRUE(abs.ok()) << typed;
    EXPECT_NE(filepath::ReservedDeviceName(*abs), "") << typed << " -> " << *abs;
  }
  auto plain = AbsPath("mein level \xc3\xbc.wad");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(filepath::ReservedDeviceName(*plain), "") << *plain;
}

TEST(WindowsFS, RenameReplacesAFileThatIsOpen) {
  testsupport::TempDir tmp;
  auto fs = NewOSFS();
  const std::string target = filepath::Join(tmp.Path(), "state.json");
  ASSERT_TRUE(fs->WriteFile(target, "old", 0644).ok());
  auto reader = fs->Open(target);  // held open across the replacement
  ASSERT_TRUE(reader.ok());
  ASSERT_TRUE(fs->WriteFile(filepath::Join(tmp.Path(), "state.json.tmp-1"), "new", 0644).ok());
  ASSERT_TRUE(fs->Rename(filepath::Join(tmp.Path(), "state.json.tmp-1"), target).ok());
  char buf[8];
  auto n = (*reader)->Read(buf, sizeof buf);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf, *n), "old");  // the open handle keeps the old contents
  ASSERT_TRUE((*reader)->Close().ok());
  EXPECT_EQ(*fs->ReadFile(target), "new");
}

TEST(WindowsFS, ErrorsNameThePathAndKeepNotExist) {
  testsupport::TempDir tmp;
  auto fs = NewOSFS();
  const std::string missing = filepath::Join(tmp.Path(), "nope", "x.toml");
  auto r = fs->ReadFile(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(IsNotExist(r.error()));
  EXPECT_EQ(r.error().message().rfind("open " + missing + ": ", 0), 0u) << r.error().message();
  EXPECT_TRUE(IsNotExist(fs->Rename(missing, filepath::Join(tmp.Path(), "y"))));
  EXPECT_TRUE(fs->RemoveAll(missing).ok());
  auto created = fs->CreateTemp(filepath::Join(tmp.Path(), "nope"), "x-*");
  EXPECT_FALSE(created.ok());
  // A directory goes by Remove only when empty; a full one names itself.
  const std::string full = filepath::Join(tmp.Path(), "full dir");
  ASSERT_TRUE(fs->MkdirAll(filepath::Join(full, "empty"), 0755).ok());
  ASSERT_TRUE(fs->WriteFile(filepath::Join(full, "kept.txt"), "x", 0644).ok());
  Error err = fs->Remove(full);
  EXPECT_EQ(err.message().rfind("remove " + full + ": ", 0), 0u) << err.message();
  EXPECT_TRUE(fs->Remove(filepath::Join(full, "empty")).ok());
  EXPECT_EQ(*fs->ReadFile(filepath::Join(full, "kept.txt")), "x");
}

// cmd.exe stands in for a program here: it is on every Windows (and Wine).
TEST(WindowsExec, RunCapturesStreamsAndExitStatus) {
  auto ex = NewOSExec();
  std::ostringstream out, err;
  ProcIO io{&out, &err, false};
  ASSERT_TRUE(ex->Run(Context(), {"cmd.exe", "/c", "echo hi& echo oops 1>&2"}, io).ok());
  EXPECT_EQ(out.str().substr(0, 2), "hi");
  EXPECT_EQ(err.str().substr(0, 4), "oops");
  EXPECT_EQ(ex->Run(Context(), {"cmd.exe", "/c", "exit 3"}, io).message(), "exit status 3");
  EXPECT_EQ(ex->Spawn(Context(), {}, io).error().message(), "sys.Spawn: empty argv");
  EXPECT_EQ(ex->Run(Context(), {}, io).message(), "exec: \"\": executable file not found in %PATH%");
  EXPECT_EQ(ex->Run(Context(), {"gorvik-no-such-program"}, io).message(),
            "exec: \"gorvik-no-such-program\": executable file not found in %PATH%");
  auto [ctx, cancel] = Context::WithCancel(Context());
  cancel();
  EXPECT_TRUE(ex->Run(ctx, {"cmd.exe", "/c", "exit 0"}, io).Is(errs::kCanceled));
}

}  // namespace
}  // namespace gorvik::sys
