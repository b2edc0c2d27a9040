/*
 * Checks the quiet-plasma code from the inside out: first the sample arithmetic and the digest
 * list parser on their own, then Synthesize against an in-memory file system, and last the same
 * path on the real disk when Freedoom is installed. DMX and Bytes build tiny sound lumps whose
 * expected results can be worked out by hand. The SynthesizeTest fixture shares one such lump, its
 * digest and one synthesizer that recognises only that digest, so each test needs to vary just the
 * IWAD or the factor.
 */
#include "client/internal/quietplasma/quietplasma.h"

#include <gtest/gtest.h>

#include <cmath>

#include "shared/digest/digest.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"
#include "tests/support/tempdir.h"

namespace gorvik::quietplasma {
namespace {

// A DMX sound lump: format 3, 11025 Hz, the given samples.
std::string DMX(const std::string& samples, std::uint32_t declared) {
  // The rate bytes 0x11, 0x2b are 11025 in little-endian order. The count is a separate argument
  // so that a test can declare a length that differs from the samples.
  std::string s = {3, 0, 0x11, 0x2b};
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((declared >> (8 * i)) & 0xff));
  return s + samples;
}
std::string DMX(const std::string& samples) { return DMX(samples, static_cast<std::uint32_t>(samples.size())); }

// Takes ints because values above 127 may not fit a char, and a braced list of chars would refuse
// them as narrowing.
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

TEST(Attenuate, ScalesEachSampleAroundSilence) {
  struct Case {
    double factor;
    std::string in, want;
  };
  // With factor 0.5, 127 gives 127.5 and 129 gives 128.5, which round up to 128 and 129. With 2.0,
  // 200 gives 272 and is clamped to 255, while 100 gives 72. With -1.0 the wave is mirrored: 255
  // becomes 1, and 0 becomes 256, clamped to 255. The last case has a header and no samples, which
  // is valid.
  const std::vector<Case> cases = {
      {0.5, Bytes({255, 0, 127, 128, 129, 130}), Bytes({192, 64, 128, 128, 129, 129})},
      {0.0, Bytes({255, 0, 1, 128}), Bytes({128, 128, 128, 128})},
      {1.0, Bytes({255, 0, 7}), Bytes({255, 0, 7})},
      {2.0, Bytes({255, 0, 200, 100}), Bytes({255, 0, 255, 72})},  // clamped to a byte
      {-1.0, Bytes({255, 0}), Bytes({1, 255})},
      {0.5, "", ""},
  };
  for (const Case& c : cases) {
    auto got = AttenuateDMXSound(DMX(c.in), c.factor);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, DMX(c.want)) << "factor " << c.factor;  // header unchanged, same length
  }
}

TEST(Attenuate, RefusesWhatIsNotAFormat3SoundOfItsDeclaredLength) {
  std::string fmt1 = DMX("ab");
  fmt1[0] = 1;
  // The first lump needs its explicit length of 3, or the string would end at the first zero byte.
  // The last one shows that the count is handled as unsigned: 0xffffffff is reported as 4294967295
  // and not as -1.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string("\3\0\0", 3), "quietplasma.AttenuateDMXSound: lump too short (3 bytes)"},
      {fmt1, "quietplasma.AttenuateDMXSound: unsupported format 1 (want 3)"},
      {DMX("abcd", 10), "quietplasma.AttenuateDMXSound: declared 10 samples, body has 4"},
      {DMX("abcd", 0xffffffffu), "quietplasma.AttenuateDMXSound: declared 4294967295 samples, body has 4"},
  };
  for (const auto& [lump, want] : cases) {
    auto got = AttenuateDMXSound(lump, 0.5);
    ASSERT_FALSE(got.ok()) << want;
    EXPECT_EQ(got.error().message(), want);
  }
}

TEST(DigestList, ParsesTheBuildSettingForm) {
  const std::string a(64, 'a'), b = std::string(63, '0') + "F";
  // Covers spaces around an entry, an empty entry between two commas and a trailing comma, none of
  // which is an error. The final F must come back as f, because lookups compare against lower-case
  // digests.
  auto set = ParseDigestList(" " + a + " ,," + b + ",");
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(*set, (HashSet{a, std::string(63, '0') + "f"}));
  EXPECT_TRUE(ParseDigestList("")->empty());
  // One bad entry fails the whole list, even after a good one.
  EXPECT_EQ(ParseDigestList(a + ",abc").error().message(),
            "quietplasma: \"abc\" is not a SHA-256 digest (64 hexadecimal digits)");
  // Holds for whatever digests the build was given, including none.
  for (const std::string& d : DefaultKnownPlasmaHashes()) EXPECT_TRUE(ParseDigestList(d).ok()) << d;
}

// The order of the members matters: they are initialised from top to bottom, prefix and synth are
// computed from plasma, and synth also needs derived and fs to exist.
class SynthesizeTest : public ::testing::Test {
 protected:
  const std::string plasma = DMX(Bytes({255, 0, 127, 128}));
  const std::string prefix = digest::Sha256Hex(plasma).substr(0, 8);
  const std::string derived = testsupport::HostPath("/cache/gorvik/derived");
  sys::MemFS fs;
  Synthesizer synth = NewWithHashes(fs, derived, {digest::Sha256Hex(plasma)});

  void SetUp() override {
    // Creates only the data directory. The derived directory is left out, so a test can tell from
    // its absence that nothing was written.
    ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/data"), 0755).ok());
    PutWAD(testsupport::HostPath("/data/doom2.wad"), "IWAD",
           {{"PLAYPAL", "pal"}, {"DSPLASMA", plasma}, {"DSPISTOL", "x"}});
  }
  void PutWAD(const std::string& path, std::string_view magic, const std::vector<wadfile::Lump>& lumps) {
    auto bytes = wadfile::Encode(magic, lumps);
    ASSERT_TRUE(bytes.ok());
    ASSERT_TRUE(fs.WriteFile(path, *bytes, 0644).ok());
  }
  // Uses EXPECT because ASSERT returns without a value and so works only in void functions; on
  // failure the caller gets an unapplied result.
  Synthesized Run(const std::string& iwad, double factor) {
    auto got = synth.Synthesize(iwad, factor);
    EXPECT_TRUE(got.ok()) << got.error().message();
    return got.ok() ? *got : Synthesized{};
  }
};

TEST_F(SynthesizeTest, WritesAQuietCopyOnceAndReusesIt) {
  const Synthesized s = Run(testsupport::HostPath("/data/doom2.wad"), 0.5);
  EXPECT_TRUE(s.applied);
  EXPECT_EQ(s.path, derived + testsupport::HostSuffix("/quiet-plasma-") + prefix + "-50.wad");

  const std::string quiet = DMX(Bytes({192, 64, 128, 128}));
  EXPECT_EQ(fs.Files().at(s.path), *wadfile::Encode("PWAD", {{"DSPLASMA", quiet}}));
  // A 12-byte WAD header, the lump and one 16-byte directory entry. The lump is 8 header bytes and
  // 4 samples, so the file has 12 + 12 + 16 = 40 bytes.
  EXPECT_EQ(fs.Files().at(s.path).size(), 12 + quiet.size() + 16);
  EXPECT_EQ(fs.ModeOf(s.path), 0644u);

  // Drops what the first run logged, so that an empty log afterwards speaks for the second run
  // alone.
  fs.ClearLog();
  const Synthesized again = Run(testsupport::HostPath("/data/doom2.wad"), 0.5);
  EXPECT_EQ(again.path, s.path);
  EXPECT_TRUE(again.applied);
  EXPECT_TRUE(fs.Log().empty()) << "reused without writing";

  // Another percentage is another file; the 50 percent copy stays beside it.
  EXPECT_EQ(Run(testsupport::HostPath("/data/doom2.wad"), 0.4).path,
            derived + testsupport::HostSuffix("/quiet-plasma-") + prefix + "-40.wad");
  EXPECT_EQ(fs.Files().size(), 3u);  // the IWAD and two PWADs
}

TEST_F(SynthesizeTest, NamesTheFileByPercentage) {
  // Both 0.999 and 0.996 round to 100 and are held at 99. 0.05 is padded to two digits, 0.125
  // rounds up to 13, and -3.0 is clamped to 0 before it is named.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.999, "99"}, {0.996, "99"}, {0.05, "05"}, {0.0, "00"}, {-3.0, "00"}, {0.125, "13"},
  };
  for (const auto& [factor, pct] : cases) {
    const Synthesized s = Run(testsupport::HostPath("/data/doom2.wad"), factor);
    EXPECT_TRUE(s.applied) << factor;
    EXPECT_EQ(s.path, derived + testsupport::HostSuffix("/quiet-plasma-") + prefix + "-" + pct + ".wad") << factor;
  }
  // A negative factor is silence.
  auto pwad =
      wadfile::ReadLump(fs, derived + testsupport::HostSuffix("/quiet-plasma-") + prefix + "-00.wad", "DSPLASMA");
  EXPECT_EQ(**pwad, DMX(Bytes({128, 128, 128, 128})));
}

TEST_F(SynthesizeTest, SkipsWithoutErrorWhenThereIsNothingToDo) {
  // Makes opening the IWAD fail, so Run succeeds here only if the factor is checked before the
  // file is read.
  fs.FailOn("open", testsupport::HostPath("/data/doom2.wad"), Error::New("must not be read"));
  for (double f : {1.0, 1.5, std::nan("")}) {
    const Synthesized s = Run(testsupport::HostPath("/data/doom2.wad"), f);
    EXPECT_FALSE(s.applied) << f;
    EXPECT_EQ(s.path, "") << f;
  }
  // Lifts the failure, as the last check below has to read doom2.wad again.
  fs.FailOn("open", testsupport::HostPath("/data/doom2.wad"), Error());

  PutWAD(testsupport::HostPath("/data/freedoom2.wad"), "IWAD", {{"DSPLASMA", DMX("other")}});
  PutWAD(testsupport::HostPath("/data/nosound.wad"), "IWAD", {{"dsplasma", plasma}});
  EXPECT_FALSE(Run(testsupport::HostPath("/data/freedoom2.wad"), 0.5).applied);  // unrecognised digest
  EXPECT_FALSE(Run(testsupport::HostPath("/data/nosound.wad"), 0.5).applied);    // names match case-sensitively
  // This IWAD holds the very lump the fixture recognises, so only the empty digest set can be the
  // reason for skipping it.
  EXPECT_FALSE(NewWithHashes(fs, derived, {}).Synthesize(testsupport::HostPath("/data/doom2.wad"), 0.5)->applied);
  // No skipped run may leave even the directory behind.
  EXPECT_FALSE(fs.Exists(derived));
}

TEST_F(SynthesizeTest, AcceptsAPWADAndKeepsADamagedCachedFile) {
  PutWAD(testsupport::HostPath("/data/patch.wad"), "PWAD", {{"DSPLASMA", plasma}});
  // Planted under the exact name that factor 0.3 leads to. The junk must survive, since the
  // existence of the file alone decides whether it is reused.
  const std::string cached = derived + testsupport::HostSuffix("/quiet-plasma-") + prefix + "-30.wad";
  ASSERT_TRUE(fs.MkdirAll(derived, 0755).ok());
  ASSERT_TRUE(fs.WriteFile(cached, "junk", 0644).ok());
  const Synthesized s = Run(testsupport::HostPath("/data/patch.wad"), 0.3);
  EXPECT_TRUE(s.applied);
  EXPECT_EQ(s.path, cached);
  EXPECT_EQ(fs.Files().at(cached), "junk");
}

TEST_F(SynthesizeTest, ReportsFailuresWithTheirStep) {
  // Twelve bytes, the length of a full WAD header, so the wrong magic is what gets reported and
  // not a short file.
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/data/notwad.wad"), "ABCD" + std::string(8, '\0'), 0644).ok());
  PutWAD(testsupport::HostPath("/data/badsound.wad"), "IWAD", {{"DSPLASMA", DMX("abcd", 10)}});
  // The digest of the damaged sound has to be listed, or Synthesize would skip it as unrecognised
  // and never reach the attenuation.
  Synthesizer bad = NewWithHashes(fs, derived, {digest::Sha256Hex(DMX("abcd", 10))});

  auto r1 = synth.Synthesize(testsupport::HostPath("/data/notwad.wad"), 0.5);
  EXPECT_EQ(r1.error().message(),
            "quietplasma.Synthesize: read DSPLASMA: quietplasma.ReadLump: not a WAD (magic=\"ABCD\")");
  auto r2 = synth.Synthesize(testsupport::HostPath("/data/missing.wad"), 0.5);
  // The cause must still be recognisable after ReadLump and Synthesize have each wrapped the
  // error.
  EXPECT_TRUE(sys::IsNotExist(r2.error()));
  auto r3 = bad.Synthesize(testsupport::HostPath("/data/badsound.wad"), 0.5);
  EXPECT_EQ(r3.error().message(),
            "quietplasma.Synthesize: attenuate: quietplasma.AttenuateDMXSound: declared 10 samples, body has 4");

  fs.FailOn("mkdir", "", Error::New("mkdir " + testsupport::HostPath("/cache") + ": permission denied"));
  auto r4 = synth.Synthesize(testsupport::HostPath("/data/doom2.wad"), 0.5);
  EXPECT_EQ(r4.error().message(), "quietplasma.Synthesize: write PWAD: quietplasma.WritePWAD: mkdir: mkdir " +
                                      testsupport::HostPath("/cache") + ": permission denied");
  EXPECT_FALSE(fs.Exists(derived));
}

TEST(WritePWAD, RefusesLongNamesBeforeCreatingAnything) {
  sys::MemFS fs;
  // The name has 11 characters against a limit of 8. WritePWAD encodes before it makes
  // directories, so even the topmost new directory must be missing.
  Error err = WritePWAD(fs, testsupport::HostPath("/new/dir/x.wad"), {{"TOOLONGNAME", "x"}});
  EXPECT_EQ(err.message(), "quietplasma.WritePWAD: lump name \"TOOLONGNAME\" exceeds 8 chars");
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/new")));
}

TEST(SynthesizeReal, FreedoomIsSkippedUnlessItsDigestIsKnown) {
  const std::string iwad = testsupport::HostPath("/usr/share/games/doom/freedoom2.wad");
  auto fs = sys::NewOSFS();
  // Depends on a file of the host system, so the test is skipped where that file is absent.
  if (!fs->Stat(iwad).ok()) GTEST_SKIP() << iwad << " is not installed";
  testsupport::TempDir tmp;
  const std::string derived = tmp.Join("derived");

  // Runs with the digests set at build time, and expects Freedoom's sound not to be among them.
  auto skipped = New(*fs, derived).Synthesize(iwad, 0.5);
  ASSERT_TRUE(skipped.ok()) << skipped.error().message();
  EXPECT_FALSE(skipped->applied);

  auto lump = ReadLump(*fs, iwad, "DSPLASMA");
  ASSERT_TRUE(lump.ok() && lump->has_value());
  // Same IWAD, but its own digest is now passed in, which is all it takes for the sound to be
  // treated.
  auto made = NewWithHashes(*fs, derived, {digest::Sha256Hex(**lump)}).Synthesize(iwad, 0.25);
  ASSERT_TRUE(made.ok()) << made.error().message();
  ASSERT_TRUE(made->applied);
  auto info = fs->Stat(made->path);
  ASSERT_TRUE(info.ok());
  // Attenuation keeps the lump's length, so the size follows from the original: header, lump and
  // one directory entry.
  EXPECT_EQ(static_cast<std::size_t>(info->size), 12 + (*lump)->size() + 16);
  auto quiet = ReadLump(*fs, made->path, "DSPLASMA");
  ASSERT_TRUE(quiet.ok() && quiet->has_value());
  EXPECT_EQ(**quiet, *AttenuateDMXSound(**lump, 0.25));
}

}  // namespace
}  // namespace gorvik::quietplasma
