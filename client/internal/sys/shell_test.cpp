/*
 * Runs one table of words through both quoting functions on every host and compares the exact
 * text. Quote, which follows the host, is reached through Command in the second test.
 */
#include "client/internal/sys/shell.h"

#include <gtest/gtest.h>

namespace gorvik::sys::shell {
namespace {

struct Case {
  std::string word;
  std::string posix;
  std::string windows;
};

TEST(Shell, QuotesWhatEachShellWouldSplitOrExpand) {
  const Case cases[] = {
      {.word = "dsda-doom@0.28.3", .posix = "dsda-doom@0.28.3", .windows = "dsda-doom@0.28.3"},
      {.word = "--version", .posix = "--version", .windows = "--version"},
      {.word = "/opt/doom/dsda-doom", .posix = "/opt/doom/dsda-doom", .windows = "/opt/doom/dsda-doom"},
      {.word = "C:\\Games\\DSDA Doom\\dsda-doom.exe",
       .posix = "'C:\\Games\\DSDA Doom\\dsda-doom.exe'",
       .windows = "\"C:\\Games\\DSDA Doom\\dsda-doom.exe\""},
      {.word = "C:\\Spiele\\Doom \xc3\x84\\",
       .posix = "'C:\\Spiele\\Doom \xc3\x84\\'",
       .windows = "\"C:\\Spiele\\Doom \xc3\x84\\\\\""},
      {.word = "Pr\xc3\xbc"
               "fung",
       .posix = "Pr\xc3\xbc"
                "fung",
       .windows = "Pr\xc3\xbc"
                  "fung"},
      {.word = "", .posix = "''", .windows = "\"\""},
      {.word = "it's", .posix = "'it'\\''s'", .windows = "\"it's\""},
      {.word = "a\"b", .posix = "'a\"b'", .windows = "\"a\\\"b\""},
      {.word = "$HOME&x|y", .posix = "'$HOME&x|y'", .windows = "\"$HOME&x|y\""},
      {.word = "~/doom", .posix = "'~/doom'", .windows = "\"~/doom\""},
      {.word = "@list", .posix = "@list", .windows = "\"@list\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::QuotePOSIX(c.word), c.posix) << c.word;
    EXPECT_EQ(internal::QuoteWindows(c.word), c.windows) << c.word;
  }
}

TEST(Shell, CommandJoinsQuotedWords) {
  // These words are bare under both sets of rules, so the literal holds on any host; "a b" below
  // is quoted differently, so its expected text comes from Quote.
  EXPECT_EQ(Command({"gorvik", "iwad", "import", "plain.wad"}), "gorvik iwad import plain.wad");
  EXPECT_EQ(Command(std::vector<std::string>{"a b", "c"}), Quote("a b") + " c");
}

}  // namespace
}  // namespace gorvik::sys::shell
