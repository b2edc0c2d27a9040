#include "client/internal/download/download.h"

#include <gtest/gtest.h>

#include <sstream>

#include "client/internal/config/config.h"
#include "tests/support/memfs.h"

namespace gorvik::download {
namespace {

const std::string kConfig = "/cfg/config.toml";

// Answers yes/no questions from a script and records what was asked.
class ScriptedPrompter : public prompt::Prompter {
 public:
  // Each answer is yes/no, or an error to return instead.
  struct Answer {
    bool yes = false;
    Error err;
  };
  std::vector<Answer> answers;
  std::vector<std::string> asked;

  Result<std::string> AskString(std::string_view, std::string_view) override { return Error::New("unexpected"); }
  Result<int> Choose(std::string_view, const std::vector<std::string>&) override { return Error::New("unexpected"); }
  Result<int> ChooseOr(std::string_view, const std::vector<std::string>&, int) override {
    return Error::New("unexpected");
  }
  Result<bool> Confirm(std::string_view message, bool default_yes) override {
    EXPECT_FALSE(default_yes);
    asked.emplace_back(message);
    if (answers.empty()) return Error::New("no scripted answer");
    const Answer a = answers.front();
    answers.erase(answers.begin());
    if (!a.err.ok()) return a.err;
    return a.yes;
  }
};

struct Fixture {
  sys::MemFS fs;
  std::ostringstream out;
  ScriptedPrompter prompter;
  CLIConfirmer c;
  Fixture() {
    c.out = &out;
    c.prompter = &prompter;
    c.fs = &fs;
    c.config_path = kConfig;
  }
  std::vector<std::string> Trusted() {
    auto cfg = config::Load(fs, kConfig);
    EXPECT_TRUE(cfg.ok()) << cfg.error().message();
    return cfg.ok() ? cfg->trusted_download_hosts : std::vector<std::string>{};
  }
};

TEST(Host, LowerCasesAndDropsPortAndBrackets) {
  EXPECT_EQ(*Host("HTTPS://Files.Example.ORG:8443/a.zip"), "files.example.org");
  EXPECT_EQ(*Host("http://[::1]:8080/x"), "::1");
  EXPECT_EQ(Host("ftp://example.org/f").error().message(), "download: unsupported scheme \"ftp\"");
  EXPECT_EQ(Host("https:///nohost").error().message(), "download: no host in \"https:///nohost\"");
}

TEST(FormatSize, UnitsAndRounding) {
  const struct {
    std::int64_t n;
    const char* want;
  } cases[] = {
      {0, ""},
      {-5, ""},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {5LL * 1024 * 1024 * 1024, "5.0 GB"},
      {2LL * 1024 * 1024 * 1024 * 1024, "2.0 TB"},
      {1024LL * 1024 * 1024 * 1024 * 1024, "1024.0 TB"},
  };
  for (const auto& tc : cases) EXPECT_EQ(FormatSize(tc.n), tc.want) << tc.n;
}

TEST(Announce, WithAndWithoutLabelAndSize) {
  std::ostringstream out;
  Announce(out, "https://h/f.zip", "dsda-doom 0.28.3", 1536);
  Announce(out, "https://h/g.wad", "", 0);
  EXPECT_EQ(out.str(),
            "⤓ Downloading dsda-doom 0.28.3 from\n  https://h/f.zip  (1.5 KB)\n"
            "⤓ Downloading from\n  https://h/g.wad\n");
  EXPECT_EQ(TrustPrompt("https://h/g.wad", "", "h", 0),
            "First download from \"h\".\n\nDownloading a file from:\nhttps://h/g.wad\n\n"
            "Trust this host for future downloads?");
}

TEST(Announce, ShowsNoUserNameOrPassword) {
  std::ostringstream out;
  Announce(out, "https://gamer:s3cret@h.example/f.zip", "dsda-doom 0.28.3", 0);
  EXPECT_EQ(out.str(), "⤓ Downloading dsda-doom 0.28.3 from\n  https://h.example/f.zip\n");
  const std::string question = TrustPrompt("https://gamer:s3cret@h.example/f.zip", "", "h.example", 0);
  EXPECT_EQ(question.find("s3cret"), std::string::npos) << question;
  EXPECT_NE(question.find("https://h.example/f.zip"), std::string::npos) << question;

  Fixture f;
  f.prompter.answers = {{true, Error()}};
  ASSERT_TRUE(f.c.Confirm({}, "https://gamer:s3cret@Files.Example.ORG/a.zip", "", 0).ok());
  EXPECT_EQ(f.out.str().find("s3cret"), std::string::npos) << f.out.str();
  ASSERT_EQ(f.prompter.asked.size(), 1u);
  EXPECT_EQ(f.prompter.asked[0].find("s3cret"), std::string::npos) << f.prompter.asked[0];
  EXPECT_EQ(f.Trusted(), std::vector<std::string>{"files.example.org"});
  EXPECT_EQ(Host("https://gamer:s3cret@/x").error().message(), "download: no host in \"https:///x\"");
}

TEST(AutoApprove, AnnouncesOnlyWhenItHasAnOutput) {
  std::ostringstream out;
  AutoApprove quiet;
  EXPECT_TRUE(quiet.Confirm({}, "https://h/x", "x", 0).ok());
  AutoApprove loud;
  loud.out = &out;
  EXPECT_TRUE(loud.Confirm({}, "https://h/x", "x", 0).ok());
  EXPECT_EQ(out.str(), "⤓ Downloading x from\n  https://h/x\n");
}

TEST(CLIConfirmer, AcceptedHostIsStoredOnceLowerCasedWithoutPort) {
  Fixture f;
  f.prompter.answers = {{true, Error()}};
  ASSERT_TRUE(f.c.Confirm({}, "HTTPS://Files.Example.ORG:8443/a.zip", "Freedoom IWAD", 2048).ok());
  EXPECT_EQ(f.Trusted(), std::vector<std::string>{"files.example.org"});
  ASSERT_EQ(f.prompter.asked.size(), 1u);
  EXPECT_EQ(f.prompter.asked[0],
            "First download from \"files.example.org\".\n\nDownloading Freedoom IWAD from:\n"
            "HTTPS://Files.Example.ORG:8443/a.zip  (2.0 KB)\n\nTrust this host for future downloads?");
  EXPECT_EQ(f.out.str(), "") << "the question describes the download: it is not announced twice";

  // Another port of the same host: trusted, announced, not asked.
  f.out.str("");
  ASSERT_TRUE(f.c.Confirm({}, "https://files.example.org/b.zip", "", 0).ok());
  EXPECT_EQ(f.prompter.asked.size(), 1u);
  EXPECT_EQ(f.out.str(), "⤓ Downloading from\n  https://files.example.org/b.zip\n");
  EXPECT_EQ(f.Trusted().size(), 1u);
}

// Trust is per host exactly: a trusted host approves itself and nothing
// else, not a host that ends or starts with its name.
TEST(CLIConfirmer, TrustedHostApprovesOnlyItself) {
  for (const char* other : {"https://b.example/x.zip", "https://xa.example/x.zip", "https://a.example.evil/x.zip",
                            "https://sub.a.example/x.zip"}) {
    Fixture f;
    config::Config cfg = config::Defaults();
    cfg.trusted_download_hosts = {"a.example"};
    ASSERT_TRUE(config::Save(f.fs, kConfig, cfg).ok());
    EXPECT_TRUE(f.c.Confirm({}, "https://a.example/ok.zip", "x", 0).ok());
    EXPECT_TRUE(f.prompter.asked.empty());

    f.prompter.answers = {{false, Error()}};
    Error declined = f.c.Confirm({}, other, "x", 0);
    EXPECT_TRUE(declined.Is(kErrDeclined)) << other;
    EXPECT_EQ(f.prompter.asked.size(), 1u) << other;
    EXPECT_EQ(f.Trusted(), std::vector<std::string>{"a.example"}) << other;
  }
}

// The host is added to what is in the file when the answer comes, not to
// what was there when the question was asked.
TEST(CLIConfirmer, TrustingKeepsChangesMadeWhileAsking) {
  Fixture f;
  f.prompter.answers = {{true, Error()}};
  struct Racing : ScriptedPrompter {
    Fixture* f = nullptr;
    Result<bool> Confirm(std::string_view message, bool default_yes) override {
      auto r = ScriptedPrompter::Confirm(message, default_yes);
      config::Config cfg = config::Defaults();
      cfg.default_iwad = "DOOM2";
      cfg.trusted_download_hosts = {"other.example"};
      EXPECT_TRUE(config::Save(f->fs, kConfig, cfg).ok());
      return r;
    }
  } racing;
  racing.f = &f;
  racing.answers = {{true, Error()}};
  f.c.prompter = &racing;
  ASSERT_TRUE(f.c.Confirm({}, "https://new.example/a.zip", "x", 0).ok());
  EXPECT_EQ(f.Trusted(), (std::vector<std::string>{"other.example", "new.example"}));
  EXPECT_EQ(config::Load(f.fs, kConfig)->default_iwad, "DOOM2");
}

TEST(CLIConfirmer, UpperCaseTrustEntryMatches) {
  Fixture f;
  config::Config cfg = config::Defaults();
  cfg.trusted_download_hosts = {"GitHub.COM"};
  ASSERT_TRUE(config::Save(f.fs, kConfig, cfg).ok());
  EXPECT_TRUE(f.c.Confirm({}, "https://github.com/x.zip", "x", 0).ok());
  EXPECT_TRUE(f.prompter.asked.empty());
}

TEST(CLIConfirmer, YesSwitchOrNoPrompterApprovesWithoutStoring) {
  for (bool auto_yes : {true, false}) {
    Fixture f;
    f.c.auto_yes = auto_yes;
    if (!auto_yes) f.c.prompter = nullptr;
    EXPECT_TRUE(f.c.Confirm({}, "https://new.example/x.zip", "x", 0).ok());
    EXPECT_EQ(f.out.str(), "⤓ Downloading x from\n  https://new.example/x.zip\n");
    EXPECT_TRUE(f.prompter.asked.empty());
    EXPECT_FALSE(f.fs.Exists(kConfig));
  }
}

TEST(CLIConfirmer, DeclineIsIdentifiableAndStoresNothing) {
  Fixture f;
  f.prompter.answers = {{false, Error()}};
  Error err = f.c.Confirm({}, "https://new.example/x.zip", "x", 0);
  ASSERT_FALSE(err.ok());
  EXPECT_TRUE(err.Is(kErrDeclined));
  EXPECT_EQ(err.message(), "download declined: host \"new.example\" not trusted");
  EXPECT_FALSE(f.fs.Exists(kConfig));
}

TEST(CLIConfirmer, PromptErrorIsReturnedUnchanged) {
  Fixture f;
  f.prompter.answers = {{false, Error::Of(prompt::kErrNotInteractive)}};
  Error err = f.c.Confirm({}, "https://new.example/x.zip", "x", 0);
  EXPECT_TRUE(err.Is(prompt::kErrNotInteractive));
  EXPECT_FALSE(err.Is(kErrDeclined));
}

TEST(CLIConfirmer, BadAddressPrintsNothing) {
  Fixture f;
  EXPECT_EQ(f.c.Confirm({}, "ftp://example.org/f", "x", 0).message(), "download: unsupported scheme \"ftp\"");
  EXPECT_EQ(f.out.str(), "");
}

TEST(CLIConfirmer, ConfigFailures) {
  Fixture f;
  ASSERT_TRUE(f.fs.MkdirAll("/cfg", 0755).ok());
  ASSERT_TRUE(f.fs.WriteFile(kConfig, "schema_version = [", 0600).ok());
  Error err = f.c.Confirm({}, "https://h/x", "x", 0);
  EXPECT_EQ(err.message().rfind("download: load config: ", 0), 0u) << err.message();

  Fixture g;
  g.prompter.answers = {{true, Error()}};
  g.fs.FailOn("createtemp", "", Error::New("disk full"));
  g.fs.FailOn("create", "", Error::New("disk full"));
  err = g.c.Confirm({}, "https://h/x", "x", 0);
  EXPECT_EQ(err.message().rfind("download: persist trusted host: ", 0), 0u) << err.message();
}

}  // namespace
}  // namespace gorvik::download
