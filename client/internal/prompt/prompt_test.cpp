/*
 * Drives the console prompter with string streams in place of a terminal, checking both the
 * answers it returns and the text it writes. Most tests go through Console, which bundles fixed
 * input, captured output and a prompter allowed to ask. The remaining ones cover the refusals:
 * asking while not interactive, standard input that is not a terminal, and a stream whose reads
 * fail.
 */
#include "client/internal/prompt/prompt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace gorvik::prompt {
namespace {

// A prompter over fixed input; out collects what it wrote.
struct Console {
  explicit Console(const std::string& input, bool tty = true) : in(input), p(in, out, tty) {}
  std::istringstream in;
  std::ostringstream out;
  // Declared after the two streams because the prompter keeps references to them; members are
  // built in declaration order and destroyed in reverse.
  IOPrompter p;
};

TEST(Confirm, Answers) {
  struct Case {
    bool def;
    std::string input;
    bool want;
  };
  // "yep" is neither yes nor no, so it follows the default both ways round. The carriage return in
  // "n\r\n" is removed by trimming.
  for (const Case& tc : {
           Case{true, "  YES \n", true},
           Case{true, "yep\n", true},
           Case{false, "yep\n", false},
           Case{false, "", false},  // end of input
           Case{true, "", true},
           Case{true, "n\r\n", false},
           Case{true, "No", false},  // last line without a line feed
           Case{false, "Y\n", true},
       }) {
    Console c(tc.input);
    auto r = c.p.Confirm("Install?", tc.def);
    ASSERT_TRUE(r.ok()) << tc.input;
    EXPECT_EQ(*r, tc.want) << "default " << tc.def << " input " << tc.input;
    EXPECT_EQ(c.out.str(), tc.def ? "Install? [Y/n] " : "Install? [y/N] ");
  }
}

// The prompter reads one line per question and keeps no buffer of its own, so the rest of the
// input waits in the stream.
TEST(Confirm, TypedAheadAnswersAreKeptForLaterQuestions) {
  Console c("y\nn\nname\n");
  EXPECT_TRUE(*c.p.Confirm("a?", false));
  EXPECT_FALSE(*c.p.Confirm("b?", true));
  EXPECT_EQ(*c.p.AskString("c?", ""), "name");
}

TEST(Choose, ListsOptionsAndRetriesInvalidAnswers) {
  Console c("4\nQ\n");
  auto r = c.p.Choose("Which WAD?", {"a", "b", "c"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, -1);
  const std::string list = "Which WAD?\n  1. a\n  2. b\n  3. c\nPick [1-3] or q to cancel: ";
  // After "4" is refused, the options are printed again in full, not just the last line.
  EXPECT_EQ(c.out.str(), list + "(invalid choice)\n" + list);

  struct Case {
    std::string input;
    int want;
  };
  // Options are typed from 1 but returned from 0, so "2" yields 1. "0", "x", "-1" and a number too
  // large for 64 bits are each refused and asked again; a typed "-1" is thus not mistaken for the
  // cancel result.
  for (const Case& tc : {
           Case{"0\n2\n", 1}, Case{" 3 \n", 2}, Case{"x\n-1\n99999999999999999999\n1\n", 0}, Case{"\n", -1},
           Case{"q\n", -1}, Case{"", -1},  // end of input cancels
           Case{"5\n", -1},                // invalid, then end of input
       }) {
    Console c2(tc.input);
    auto got = c2.p.Choose("Pick", {"x", "y", "z"});
    ASSERT_TRUE(got.ok()) << tc.input;
    EXPECT_EQ(*got, tc.want) << tc.input;
  }
}

// The default is index 2, shown to the user as 3. For "9\n\n" the first line is refused and the
// empty second line then picks the default.
TEST(ChooseOr, EnterPicksTheDefaultButEndOfInputAndQCancel) {
  struct Case {
    std::string input;
    int want;
  };
  for (const Case& tc : {
           Case{"\n", 2}, Case{"  \n", 2}, Case{"1\n", 0}, Case{"q\n", -1}, Case{"", -1},  // end of input
           Case{"9\n\n", 2},                                                               // invalid, then Enter
       }) {
    Console c(tc.input);
    auto got = c.p.ChooseOr("Do?", {"a", "b", "c", "d"}, 2);
    ASSERT_TRUE(got.ok()) << tc.input;
    EXPECT_EQ(*got, tc.want) << tc.input;
    // Only the start is compared, since a retry or the end of input writes more after the first
    // prompt.
    EXPECT_TRUE(
        c.out.str().starts_with("Do?\n  1. a\n  2. b\n  3. c\n  4. d\nPick [1-4, Enter for 3] or q to cancel: "))
        << c.out.str();
  }
}

TEST(AskString, DefaultAndTrimming) {
  struct Case {
    std::string def, input, want, shown;
  };
  // An answer of spaces alone counts as empty and gives the default.
  for (const Case& tc : {
           Case{"default", "   \n", "default", "Profile name? [default] "},
           Case{"default", "  mine \n", "mine", "Profile name? [default] "},
           Case{"", "\n", "", "Profile name? "},
           Case{"", "", "", "Profile name? "},
       }) {
    Console c(tc.input);
    auto r = c.p.AskString("Profile name?", tc.def);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, tc.want) << tc.input;
    EXPECT_EQ(c.out.str(), tc.shown);
  }
}

TEST(AskPassword, ReadsThroughTheConsoleReaderUntrimmed) {
  Console c("not used\n");
  // The surrounding spaces are there to show that a password comes back as typed, unlike other
  // answers.
  c.p.SetPasswordReader([] { return Result<std::string>(std::string(" s3cret ")); });
  auto r = c.p.AskPassword("Password: ");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, " s3cret ");
  EXPECT_EQ(c.out.str(), "Password: \n");
  // The line is still waiting in the input stream, which proves that the password question did not
  // read from it.
  EXPECT_EQ(*c.p.AskString("next?", ""), "not used");

  Console f("");
  f.p.SetPasswordReader([] { return Result<std::string>(Error::New("read password: interrupted")); });
  EXPECT_EQ(f.p.AskPassword("pw").error().message(), "read password: interrupted");
  // The line is ended even when the reader fails, so later output does not land behind the
  // question.
  EXPECT_EQ(f.out.str(), "pw\n");
}

TEST(NotInteractive, EveryQuestionFailsAndWritesNothing) {
  Console c("y\n", /*tty=*/false);
  // Records whether the reader ran: the refusal must come before a password is read, not merely
  // before it is returned.
  bool asked = false;
  c.p.SetPasswordReader([&] {
    asked = true;
    return Result<std::string>(std::string("x"));
  });
  // The input holds a valid "y", so a question that did read it would succeed rather than give
  // this error.
  const Error errs[] = {c.p.Confirm("ok?", true).error(), c.p.Choose("pick", {"a"}).error(),
                        c.p.AskString("name?", "d").error(), c.p.AskPassword("pw").error()};
  for (const Error& e : errs) {
    EXPECT_TRUE(e.Is(kErrNotInteractive));
    EXPECT_EQ(e.message(), "prompt: stdin is not a TTY (pass -y to skip prompts)");
  }
  EXPECT_EQ(c.out.str(), "");
  EXPECT_FALSE(asked);
}

TEST(New, StdinFromAFileIsNotInteractive) {
#ifdef _WIN32
  const char* null_device = "NUL";
#else
  const char* null_device = "/dev/null";
#endif
  // This must happen before New, which looks at standard input once and stores the answer. The
  // stream stays redirected for whatever runs later in the same process.
  ASSERT_TRUE(std::freopen(null_device, "r", stdin));
  auto p = New();
  testing::internal::CaptureStdout();
  const Error e = p->Confirm("Delete everything?", false).error();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(e.Is(kErrNotInteractive));
}

// Input whose reads fail.
class BrokenBuf : public std::streambuf {
 protected:
  // The buffer has no stored characters, so the first read lands here. std::getline catches the
  // exception and marks the stream bad instead of passing it on, and that mark is what ReadLine
  // tests.
  int_type underflow() override { throw std::runtime_error("device gone"); }
};

TEST(ReadErrors, AreReturnedNotTakenAsAnswers) {
  BrokenBuf buf;
  std::istream in(&buf);
  std::ostringstream out;
  IOPrompter p(in, out, true);
  // The default is yes here, so a failed read taken for an empty line would count as consent. The
  // bad mark is not cleared between questions, so the next two fail as well without reading.
  EXPECT_FALSE(p.Confirm("ok?", true).error().ok());
  EXPECT_FALSE(p.Choose("pick", {"a"}).error().ok());
  EXPECT_FALSE(p.AskString("name?", "d").error().ok());
}

}  // namespace
}  // namespace gorvik::prompt
