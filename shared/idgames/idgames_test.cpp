/*
 * Pins down what is accepted from an idgames mirror and how its text files are cleaned, mostly
 * through tables of inputs and expected results. The first tests cover index lines and the path
 * rule behind them. The rest follow a text file through its stages: bytes decoded to UTF-8, fields
 * picked out by key, and values cleaned and cut to length. Many inputs are raw bytes written as
 * hex escapes, because the same byte means different characters in different code pages.
 */
#include "shared/idgames/idgames.h"

#include <gtest/gtest.h>

#include <regex>

namespace gorvik::idgames {
namespace {

TEST(IndexLines, ZipsWithPlainPathsOnly) {
  struct Case {
    std::string line;
    std::optional<std::string> path;  // nullopt: skipped
  };
  // After the three good lines, the rejected ones fail for differing reasons: another extension, a
  // negative size, dashes in the date, path elements that are empty, "." or "..", and characters
  // outside the allowed set. The bytes e2 80 ae are U+202E, which reverses the display order of
  // what follows. The 600-letter name exceeds kMaxPathLen, 512. "Y.ZIP" shows that the extension
  // may be in capitals.
  const Case cases[] = {
      {.line = "2019/10/30 1234 levels/doom2/a-c/av.zip", .path = "levels/doom2/a-c/av.zip"},
      {.line = "2001/02/03 77 levels/doom/Y.ZIP\r", .path = "levels/doom/Y.ZIP"},
      {.line = "2001/02/03 77 levels/doom2/Ports/megawads/btsx_e1+fix.zip",
       .path = "levels/doom2/Ports/megawads/btsx_e1+fix.zip"},
      {.line = "2019/10/30 99 levels/doom2/a-c/av.txt", .path = std::nullopt},
      {.line = "garbage line", .path = std::nullopt},
      {.line = "", .path = std::nullopt},
      {.line = "2001/02/03 -5 levels/doom/x.zip", .path = std::nullopt},
      {.line = "2001-02-03 5 levels/doom/x.zip", .path = std::nullopt},
      {.line = "2001/02/03 5 ../../../../etc/passwd.zip", .path = std::nullopt},
      {.line = "2001/02/03 5 levels/./x.zip", .path = std::nullopt},
      {.line = "2001/02/03 5 /etc/x.zip", .path = std::nullopt},
      {.line = "2001/02/03 5 levels//x.zip", .path = std::nullopt},
      {.line = "2001/02/03 5 levels\\x.zip", .path = std::nullopt},
      {.line = "2001/02/03 5 levels/caf\xe9.zip", .path = std::nullopt},  // not UTF-8
      {.line = "2001/02/03 5 levels/\xe2\x80\xaepiz.exe.zip", .path = std::nullopt},
      {.line = "2001/02/03 5 levels/x.zip?a=b", .path = std::nullopt},
      {.line = "2001/02/03 5 levels/" + std::string(600, 'a') + ".zip", .path = std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = ParseIndexLine(c.line);
    // ASSERT ends the test on a mismatch, so *c.path below is read only when it holds a value.
    ASSERT_EQ(got.has_value(), c.path.has_value()) << c.line;
    if (got) {
      EXPECT_EQ(got->path, *c.path);
    }
  }
  auto av = ParseIndexLine("2019/10/30 1234 levels/doom2/a-c/av.zip");
  ASSERT_TRUE(av);
  EXPECT_EQ(av->size, 1234);
  // The index writes the date with slashes; the parsed form has dashes.
  EXPECT_EQ(av->date, "2019-10-30");
}

TEST(ArchivePaths, InstallsAndIndexFollowOneRule) {
  for (const char* ok : {"levels/doom2/a-c/av.zip", "x.zip", "themes/TNT/evil_1.0+fix.zip"}) {
    EXPECT_TRUE(IsArchivePath(ok)) << ok;
  }
  // "levels/doom2/" fails because the trailing slash leaves an empty last element, and
  // "a%2e%2e/b.zip" because "%" is not an allowed character, whatever it might decode to.
  for (const char* bad : {"", "../etc/passwd", "a/../../b.zip", "/abs.zip", "a//b.zip", "a/./b.zip", "a b.zip",
                          "a.zip?x=1", "a%2e%2e/b.zip", "a\\b.zip", "levels/doom2/"}) {
    EXPECT_FALSE(IsArchivePath(bad)) << bad;
  }
}

// The single byte e5 makes the whole text invalid UTF-8 and so sends it through code page
// decoding. Cleaning takes out only the escape byte, so the printable "[31m" after it stays. In
// the C1 case the literal is split after \x9b because a hex escape swallows every hex digit that
// follows, here the "31".
TEST(TextFile, TitleAuthorAndEngineLines) {
  TextInfo t = ParseTextFile(
      "===========================================================\r\n"
      "Title                   : Alien Vendetta\r\n"
      "Filename                : av.wad\r\n"
      "Author                  : Anders \xe5kesson\x1b[31m & co\r\n"
      "Advanced engine needed  : Boom compatible\r\n"
      "Title                   : a second title line is ignored\r\n");
  EXPECT_EQ(t.title, "Alien Vendetta");
  EXPECT_EQ(t.author, "Anders åkesson[31m & co");  // Windows-1252, the escape removed
  EXPECT_EQ(t.advanced_engine, "Boom compatible");

  // "Author" wins over "Authors"; "Authors" alone is the author.
  EXPECT_EQ(ParseTextFile("Title : A\nAuthors : no\nAuthor: B C \n").author, "B C");
  EXPECT_EQ(ParseTextFile("Title : A\nAuthors : Team Gamma\n").author, "Team Gamma");
  EXPECT_EQ(ParseTextFile("title:\x1b[31mRed\x07\n").title, "[31mRed");
  // C1 controls and bidirectional overrides never reach a listing.
  EXPECT_EQ(ParseTextFile("Title: evil\xc2\x9b"
                          "31m \xe2\x80\xaetxt.exe\tend\n")
                .title,
            "evil31m txt.exe end");
  EXPECT_EQ(ParseTextFile("Title: " + std::string(300, 'x') + "\n").title.size(), kMaxFieldLen);
  // A cut never splits a character.
  std::string long_title;
  for (int i = 0; i < 150; ++i) long_title += "é";
  // Each "é" takes 2 bytes, so the title is 300 bytes long and the 200-byte limit keeps 100
  // characters.
  EXPECT_EQ(ParseTextFile("Title: " + long_title + "\n").title, long_title.substr(0, 200));
  // "a" and the spaces fill exactly 200 bytes, so the cut drops "é" and leaves the spaces at the
  // end. The result is "a" only if white space is also trimmed after cutting.
  EXPECT_EQ(CleanText("a" + std::string(199, ' ') + "é", 200), "a");
}

TEST(TextFile, DescriptionLineAndTheFirstMapStandingInForAMissingTitle) {
  const std::string megawad =
      "Author                  : Erik Alm\r\n"
      "Description             : Thirty-two maps for Doom II.\r\n"
      "                          Hard ones at the end.\r\n"
      "MAP01 Title             : Dead Simple\r\n"
      "MAP02 Title             : Tricks\r\n";
  const TextInfo info = ParseTextFile(megawad);
  // With no overall title, MAP01's entry stands in and MAP02's is ignored. The description stops
  // at its first line, without the indented continuation.
  EXPECT_EQ(info.title, "Dead Simple");
  EXPECT_EQ(info.description, "Thirty-two maps for Doom II.");
  struct Case {
    std::string text, title;
  };
  // Case is spelled out on each element because a range-for cannot deduce a type from bare nested
  // braces. In the last row MAP01 has no value and "Levels" is not a map's key, so the title stays
  // empty.
  for (const Case& c :
       {Case{"Title : Whole\nMAP01 Title : First\n", "Whole"}, Case{"Title (E1M1) : Hangar Again\n", "Hangar Again"},
        Case{"E2M1: Deimos\n", "Deimos"}, Case{"Map 01 : Entry\n", "Entry"}, Case{"Levels : 32\nMAP01 :\n", ""}}) {
    EXPECT_EQ(ParseTextFile(c.text).title, c.title) << c.text;
  }
}

TEST(TextFile, EncodingsOtherThanUTF8ReadAsTheyWereWritten) {
  const std::string tmpl =
      "===========================================================================\n"
      "Title                   : %T\nAuthor                  : %A\n"
      "Description             : Ten levels of castles and lava for Doom II.\n"
      "===========================================================================\n";
  // Puts a title and an author into an otherwise ASCII file, so a few high bytes are judged amid
  // ordinary English. The title goes in first and must not contain "%A"; a "$" in either value
  // would be special to regex_replace.
  auto text = [&](const std::string& title, const std::string& author) {
    return std::regex_replace(std::regex_replace(tmpl, std::regex("%T"), title), std::regex("%A"), author);
  };
  struct Case {
    std::string in, want;
  };
  // Under the scoring in charset.cpp, "Ana\xefs" gets 2 as Windows-1252, for a letter inside a
  // word, and -2 as code page 437, where the byte is "∩". The quoted text is closer, because code
  // page 437 also yields letters: 6 for the quotes and apostrophe against 4. For "caf\x82
  // \xb0\xff" code page 437 wins by 3 to -2, with 1 for "é" at a word's edge and 2 for the shading
  // block.
  for (const Case& tc : {
           Case{"caf\xc3\xa9 \xe2\x95\x94", "café ╔"},  // valid UTF-8 as it is
           Case{"Ana\xefs", "Anaïs"},                   // Windows-1252
           Case{text("Ana\xefs' Castle", "Ren\xe9 M\xfcller"), text("Anaïs' Castle", "René Müller")},
           Case{"\x93quoted\x94 don\x92t", "“quoted” don’t"},
           Case{"caf\x82 \xb0\xff", "café ░\u00A0"},  // code page 437
           Case{"\xc9\xcd\xcd\xbb\n\xba hi \xba\n\xdb\xdb\xb2\xb1\xb0", "╔══╗\n║ hi ║\n██▓▒░"},
           Case{text("Castle \xc4\xc4\xc4\xc4 \xb0\xb1\xb2", "John"), text("Castle ──── ░▒▓", "John")},
       }) {
    EXPECT_EQ(ToUTF8(tc.in), tc.want) << tc.in;
  }
  // Decoding comes before the fields are read, so the title arrives with its accents in UTF-8.
  EXPECT_EQ(ParseTextFile(text("Caf\xe9 L\xe9vel", "Ren\xe9")).title, "Café Lével");
#ifndef _WIN32
  // Another system's code page, as the detector guesses it (Windows-1251).
  EXPECT_EQ(ParseTextFile(text("\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0", "\xc8\xe2\xe0\xed")).title, "Привет мир");
#endif
}

}  // namespace
}  // namespace gorvik::idgames
