/*
 * Turns a command line into one operator command and its exit code. Main parses the flags, finds
 * the command by its leading words in the Commands table, answers help, checks the argument count,
 * resolves the settings, makes the data directory and then calls the command's run function with a
 * Context. The run functions open what they need, do the work through the catalog, accounts,
 * idgames and releases modules, and return an Error that Main prints. Results go to out, notes and
 * errors to err. Exit codes are 0 for success, 1 for a failed command or setup and 2 for a wrong
 * command line.
 */
#include "server/cmd/gorvik-server/commands.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <ostream>

#include "server/accounts/accounts.h"
#include "server/catalog/catalog.h"
#include "server/fetch/fetch.h"
#include "server/idgames/idgames.h"
#include "server/releases/files.h"
#include "server/releases/releases.h"
#include "server/store/store.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/wadmeta/wadmeta.h"

namespace gorvik::server::cmd {

// Without extern, a const at namespace scope would have internal linkage and need its value here.
// It stands outside the unnamed namespace for the same reason.
extern const char* const kServerVersion;

namespace {

long long Now() { return static_cast<long long>(std::time(nullptr)); }

// Brings the schema up to date on each open, so a command can run first on an empty database. The
// caller owns the Db and must keep it alive longer than the Catalog, Accounts or Index built on
// it; the commands do so by declaring db first.
Result<std::unique_ptr<store::Db>> OpenDb(const Settings& s) {
  auto db = store::Db::Open(s.database);
  if (!db.ok()) return db.error();
  if (Error e = store::Migrate(**db); !e.ok()) return e;
  return std::move(*db);
}

Error RunVersion(const Context& ctx) {
  ctx.out << "gorvik-server " << kServerVersion << "\n";
  return Error();
}

Error RunUserDisable(const Context& ctx) {
  auto db = OpenDb(ctx.settings);
  if (!db.ok()) return Errorf("user disable: %w", db.error());
  accounts::Accounts accounts(**db, accounts::Limits{}, Now);
  // args[0] is there because Main has checked min_args from the Commands table; the other commands
  // index their arguments on the same ground.
  if (Error e = accounts.Disable(ctx.args[0]); !e.ok()) return e;
  ctx.out << "disabled " << strs::ReplaceControls(ctx.args[0]) << " and revoked its tokens\n";
  return Error();
}

Error RunWadList(const Context& ctx) {
  auto db = OpenDb(ctx.settings);
  if (!db.ok()) return Errorf("wad list: %w", db.error());
  catalog::Catalog catalog(**db, catalog::Limits{}, Now);
  auto wads = catalog.List();
  if (!wads.ok()) return wads.error();
  std::vector<std::vector<std::string>> rows = {{"NAME", "INSTALLABLE", "SUBMITTED BY", "UPDATED", "INSTALL"}};
  for (const auto& w : *wads) {
    // Names and installs are printed with control characters replaced, so that stored text can't
    // send escape sequences to the operator's terminal. This is done before the widths are
    // measured, as the replaced text is what gets printed.
    rows.push_back({strs::ReplaceControls(w.entry.name), w.installable ? "yes" : "no",
                    w.submitted_by.empty() ? "-" : strs::ReplaceControls(w.submitted_by), w.updated_at,
                    strs::ReplaceControls(w.entry.install)});
  }
  // The header is row 0 and takes part in the measuring, so a column is never narrower than its
  // title.
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const auto& r : rows) {
    for (std::size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], r[i].size());
  }
  for (const auto& r : rows) {
    std::string line;
    for (std::size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      // Pads to the column's width plus a gap of two: "NAME" in a column 7 wide gets 7 - 4 + 2 = 5
      // spaces. The last column gets none, which keeps lines free of trailing blanks.
      if (i + 1 < r.size()) line += std::string(width[i] - r[i].size() + 2, ' ');
    }
    ctx.out << line << "\n";
  }
  return Error();
}

Error RunWadRemove(const Context& ctx) {
  auto db = OpenDb(ctx.settings);
  if (!db.ok()) return Errorf("wad remove: %w", db.error());
  catalog::Catalog catalog(**db, catalog::Limits{}, Now);
  if (Error e = catalog.Remove(ctx.args[0]); !e.ok()) return e;
  ctx.out << "removed " << strs::ReplaceControls(ctx.args[0]) << "\n";
  return Error();
}

// A catalog file is small: a thousand entries take well under 4 MiB.
constexpr long long kMaxCatalogFile = 16LL << 20;

// Reads and parses the file before it opens the database, so a missing or malformed file is
// reported without touching the catalog.
Error RunWadImport(const Context& ctx) {
  auto file = releases::RegularFile::Open(ctx.args[0], /*follow_link=*/true);
  if (!file.ok()) return Errorf("wad import: %w", file.error());
  // Reading is capped at kMaxCatalogFile, 16 << 20 = 16777216 bytes, so that a wrong path can't
  // fill the memory with some huge file.
  auto text = file->ReadAll(ctx.args[0], kMaxCatalogFile);
  if (!text.ok()) return Errorf("wad import: %w", text.error());
  auto entries = wadmeta::ParseTOML(*text);
  if (!entries.ok()) return Errorf("wad import %s: %w", ctx.args[0], entries.error());
  auto db = OpenDb(ctx.settings);
  if (!db.ok()) return Errorf("wad import: %w", db.error());
  catalog::Catalog catalog(**db, catalog::Limits{}, Now);
  // A file without entries is reported as an error, since "imported 0 entries" would hide a
  // misspelt table name.
  if (entries->empty()) return Errorf("wad import %s: no [[entry]] tables in the file", ctx.args[0]);
  if (Error e = catalog.Import(*entries); !e.ok()) return e;
  ctx.out << "imported " << entries->size() << " entries as installable\n";
  return Error();
}

// Looks the entry up, turns its install into download addresses, hashes the download and compares
// before anything is written. Each failure returns before MarkVerified, so the entry then stays as
// it was.
Error RunWadVerify(const Context& ctx) {
  const std::string& name = ctx.args[0];
  auto db = OpenDb(ctx.settings);
  if (!db.ok()) return Errorf("wad verify: %w", db.error());
  catalog::Catalog catalog(**db, catalog::Limits{}, Now);
  auto wad = catalog.Get(name);
  if (!wad.ok()) return Errorf("wad verify: %w", wad.error());
  auto urls = fetch::InstallURLs(wad->entry.install, ctx.settings.idgames_mirrors);
  if (!urls.ok()) return Errorf("wad verify %s: %w", name, urls.error());
  // Goes to err, as does all progress, so that out carries only the result.
  ctx.err << "downloading " << strs::ReplaceControls(wad->entry.install) << " ...\n";
  auto digest = fetch::Sha256OfAny(*urls, fetch::Limits{});
  if (!digest.ok()) return Errorf("wad verify %s: %w", name, digest.error());
  // An entry without a digest accepts whatever was downloaded and has it recorded. From then on
  // Get returns that digest, so a second verify checks the download against the first one.
  if (!wad->entry.sha256.empty() && wad->entry.sha256 != *digest) {
    return Errorf("wad verify %s: the download's sha256 is %s but the entry says %s; not marked installable", name,
                  *digest, wad->entry.sha256);
  }
  if (Error e = catalog.MarkVerified(name, *digest); !e.ok()) return e;
  ctx.out << "verified " << strs::ReplaceControls(name) << " (sha256 " << *digest << "); it is installable now\n";
  return Error();
}

Error RunIdgamesSync(const Context& ctx) {
  long long pause_ms = 1000;
  // An empty pause means the flag was not given and leaves the 1000 ms default. Both ends of the
  // range are allowed, so "--pause 0" runs without a pause. The check comes before the database is
  // opened.
  if (!ctx.pause.empty() && (!strs::ParseInt(ctx.pause, &pause_ms) || pause_ms < 0 || pause_ms > 60000)) {
    return Errorf("idgames sync: --pause %q must be 0 to 60000 milliseconds", ctx.pause);
  }
  auto db = OpenDb(ctx.settings);
  if (!db.ok()) return Errorf("idgames sync: %w", db.error());
  idgames::Index index(**db);
  return idgames::Sync(index, idgames::SyncOptions{.mirrors = ctx.settings.idgames_mirrors,
                                                   .pause = std::chrono::milliseconds(pause_ms),
                                                   .limits = fetch::Limits{},
                                                   .progress = &ctx.err});
}

Error RunReleaseKeygen(const Context& ctx) {
  auto pk = releases::Keygen(ctx.settings.SigningKeyFile());
  if (!pk.ok()) return pk.error();
  ctx.err << "wrote the private signing key to " << ctx.settings.SigningKeyFile() << " (mode 0600; keep it secret)\n";
  // The public key is the only thing written to out, so it can be redirected into a file or a
  // build script; the note about the private key goes to err.
  ctx.out << *pk << "\n";
  return Error();
}

// How long a signed manifest is taken: --expires "<n>d" or "<n>h", 1 hour to
// 366 days, 30 days when not given.
Result<long long> ExpirySeconds(const std::string& flag) {
  // Must come first: back() and substr() below need at least one character.
  if (flag.empty()) return 30LL * 86400;
  long long n = 0;
  const char unit = flag.back();
  // 0 marks an unknown unit, so a bare "30", whose last character is "0", is refused below.
  const long long per = unit == 'd' ? 86400 : unit == 'h' ? 3600 : 0;
  // "30d" gives 30 * 86400 = 2592000 seconds and "12h" gives 43200. The upper limit holds for the
  // product, not the number, so hours may go up to 366 * 24: "8784h" is taken and "8785h" refused.
  // Zero and negative numbers fail on n < 1.
  if (per == 0 || !strs::ParseInt(flag.substr(0, flag.size() - 1), &n) || n < 1 || n * per > 366LL * 86400) {
    return Errorf("--expires %q must be a number of days or hours such as 30d or 12h (at most 366d)", flag);
  }
  return n * per;
}

// Checks the expiry and parses all inputs before it calls Publish, so a mistyped argument is
// reported before any release work starts.
Error RunReleasePublish(const Context& ctx) {
  auto valid_for = ExpirySeconds(ctx.expires);
  if (!valid_for.ok()) return Errorf("release publish: %w", valid_for.error());
  std::vector<releases::Input> inputs;
  // args[0] is the version, so the inputs start at 1; min_args of 2 guarantees at least one.
  for (std::size_t i = 1; i < ctx.args.size(); ++i) {
    auto in = releases::ParseInput(ctx.args[i]);
    if (!in.ok()) return in.error();
    inputs.push_back(*in);
  }
  // Read once, so that the manifest's time and its expiry lie exactly valid_for apart even if the
  // clock ticks in between.
  const long long now = Now();
  const std::string expires = catalog::FormatTime(now + *valid_for);
  auto m = releases::Publish(ctx.settings.ReleasesDir(), ctx.settings.SigningKeyFile(), ctx.args[0], inputs,
                             catalog::FormatTime(now), expires);
  if (!m.ok()) return m.error();
  ctx.out << "published " << m->version << ":";
  for (const auto& [platform, art] : m->artifacts) ctx.out << " " << platform;
  ctx.out << "\n";
  ctx.err << "signed until " << expires << "; run `gorvik-server release refresh` before then\n";
  return Error();
}

Error RunReleaseRefresh(const Context& ctx) {
  auto valid_for = ExpirySeconds(ctx.expires);
  if (!valid_for.ok()) return Errorf("release refresh: %w", valid_for.error());
  // Counts from now and not from the old expiry: a refresh on day 20 with the default 30d moves
  // the end to day 50, not day 60. Running it often therefore does not pile up validity.
  const std::string expires = catalog::FormatTime(Now() + *valid_for);
  auto m = releases::Refresh(ctx.settings.ReleasesDir(), ctx.settings.SigningKeyFile(), expires);
  if (!m.ok()) return m.error();
  ctx.out << "signed " << m->version << " again until " << expires << "\n";
  return Error();
}

}  // namespace

// One list serves all commands, because Parse has to know which flags take a value before the
// command is known. Only mirror may be given more than once; its order is kept.
const std::vector<FlagSpec>& Flags() {
  static const std::vector<FlagSpec> flags = {
      {.name = "data", .takes_value = true, .repeatable = false},
      {.name = "database", .takes_value = true, .repeatable = false},
      {.name = "listen", .takes_value = true, .repeatable = false},
      {.name = "tls-cert", .takes_value = true, .repeatable = false},
      {.name = "tls-key", .takes_value = true, .repeatable = false},
      {.name = "trust-forwarded-for", .takes_value = false, .repeatable = false},
      {.name = "mirror", .takes_value = true, .repeatable = true},
      {.name = "pause", .takes_value = true, .repeatable = false},
      {.name = "expires", .takes_value = true, .repeatable = false},
  };
  return flags;
}

// The table drives both the lookup in Main and the help, which lists commands in this order. Being
// a function-local static, it is built on first use and lives on, so Main can keep a pointer into
// it. A summary has no final full stop, as Main adds one, and an empty usage or details is left
// out of the output. The argument limits are the only count check, so they must cover each index
// the run function uses.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {.words = {"serve"},
       .usage = "[--listen <address>:<port>] [--tls-cert <pem> --tls-key <pem>] [--trust-forwarded-for]",
       .summary = "Run the catalog server",
       .details = "Serves the API and the releases directory. --listen defaults to 127.0.0.1:8080 (port 0 picks\n"
                  "a free one); the server is meant to sit behind a TLS-terminating proxy, or serves https itself\n"
                  "with --tls-cert and --tls-key. Behind a proxy, --trust-forwarded-for takes client addresses\n"
                  "(for the login limits) from the last X-Forwarded-For entry. SIGINT or SIGTERM stops it.",
       .min_args = 0,
       .max_args = 0,
       .run = RunServe},
      {.words = {"version"},
       .usage = "",
       .summary = "Print the server's version",
       .details = "",
       .min_args = 0,
       .max_args = 0,
       .run = RunVersion},
      {.words = {"user", "disable"},
       .usage = "<name>",
       .summary = "Disable an account and revoke its tokens",
       .details = "",
       .min_args = 1,
       .max_args = 1,
       .run = RunUserDisable},
      {.words = {"wad", "list"},
       .usage = "",
       .summary = "List the catalog, submissions included",
       .details = "",
       .min_args = 0,
       .max_args = 0,
       .run = RunWadList},
      {.words = {"wad", "verify"},
       .usage = "<name> [--mirror <idgames base>]...",
       .summary = "Download an entry's install, check or record its sha256, and make it installable",
       .details = "An idgames:// install is fetched from the mirrors in turn (--mirror, the configuration's\n"
                  "idgames_mirrors, or the public mirrors); an https install from its address. When the entry\n"
                  "has a sha256 the download must match it; otherwise the download's digest is recorded.",
       .min_args = 1,
       .max_args = 1,
       .run = RunWadVerify},
      {.words = {"wad", "remove"},
       .usage = "<name>",
       .summary = "Remove an entry from the catalog",
       .details = "",
       .min_args = 1,
       .max_args = 1,
       .run = RunWadRemove},
      {.words = {"wad", "import"},
       .usage = "<catalog.toml>",
       .summary = "Load a catalog file as installable entries",
       .details = "Every entry is validated first; entries of the same names are replaced; all or nothing.",
       .min_args = 1,
       .max_args = 1,
       .run = RunWadImport},
      {.words = {"idgames", "sync"},
       .usage = "[--mirror <idgames base>]... [--pause <milliseconds>]",
       .summary = "Bring the idgames search index up to date from the mirrors",
       .details = "Reads fullsort.gz from the first mirror that serves it, then the text file beside each new or\n"
                  "changed zip, one request at a time with a pause between (--pause, default 1000 ms). What is\n"
                  "read is kept at once: an interrupted sync goes on where it stopped. The index answers\n"
                  "GET /api/v1/idgames/search?q=<words>.",
       .min_args = 0,
       .max_args = 0,
       .run = RunIdgamesSync},
      {.words = {"release", "keygen"},
       .usage = "",
       .summary = "Make the Ed25519 release signing key",
       .details = "Writes the private key to <data>/release-signing.key (mode 0600; never replaced) and prints\n"
                  "the public key, the value of the client's manifest public key build setting.",
       .min_args = 0,
       .max_args = 0,
       .run = RunReleaseKeygen},
      {.words = {"release", "publish"},
       .usage = "<version> <platform>=<archive>... [--expires <days>d|<hours>h]",
       .summary = "Publish a signed release manifest with its archives",
       .details = "Copies each archive to <data>/releases/<version>/, writes gorvik-manifest.json with each\n"
                  "archive's sha256 and size, and signs it (gorvik-manifest.json.sig). A version that is not\n"
                  "newer than the published one is refused, and so is an archive no client could install:\n"
                  "anything but a regular file, a file name other than letters, digits, \".\", \"-\", \"_\", \"+\"\n"
                  "ending in .zip, .tar.gz or .tgz, or one file name for two platforms. Clients take the\n"
                  "manifest until it expires (--expires, default 30d): run `gorvik-server release refresh`\n"
                  "before then, from cron for example. Example:\n"
                  "  gorvik-server release publish v1.2.0 windows-amd64=gorvik-v1.2.0-windows-amd64.zip",
       .min_args = 2,
       .max_args = SIZE_MAX,
       .run = RunReleasePublish},
      {.words = {"release", "refresh"},
       .usage = "[--expires <days>d|<hours>h]",
       .summary = "Sign the published manifest again with a new expiry",
       .details = "Keeps the published release and moves its expiry to now + --expires (default 30d), so that\n"
                  "clients go on taking it; a replayed older copy still expires. Run it regularly, for example\n"
                  "daily from cron:\n"
                  "  17 4 * * *  gorvik-server --data /srv/gorvik release refresh",
       .min_args = 0,
       .max_args = 0,
       .run = RunReleaseRefresh},
  };
  return commands;
}

namespace {

constexpr const char* kGlobalFlags =
    "Flags for every command:\n"
    "  --data <dir>        the server's files: SQLite database, releases, signing key, gorvik-server.toml\n"
    "                      (default $XDG_DATA_HOME/gorvik-server or ~/.local/share/gorvik-server)\n"
    "  --database <target> postgres://... for PostgreSQL, or an SQLite file (default <data>/gorvik-server.db)\n"
    "  -h, --help          help for a command\n";

std::string Usage(const Command& c) {
  std::string s = "gorvik-server " + strs::Join(c.words, " ");
  // Tests the first character, so a command without arguments gets no trailing space.
  if (*c.usage) s += std::string(" ") + c.usage;
  return s;
}

// Lists the commands whose first words equal prefix: an empty prefix lists them all, {"wad"} only
// the wad group.
void PrintOverview(std::ostream& out, const std::vector<std::string>& prefix) {
  out << "gorvik-server: the gorvik catalog server (accounts, submissions, the recommended list, releases)\n\n"
         "Usage:\n";
  for (const Command& c : Commands()) {
    // The four-iterator std::equal also compares lengths. The min keeps the range inside c.words,
    // and a command shorter than the prefix then differs in length and is skipped.
    if (!std::equal(prefix.begin(), prefix.end(), c.words.begin(),
                    c.words.begin() + std::min(prefix.size(), c.words.size()))) {
      continue;
    }
    // The + binds tighter than <<, so setw pads the whole joined name. The longest, "gorvik-server
    // release publish", has 29 characters and leaves 3 of the 32 as a gap; a name of 32 or more
    // would run into its summary.
    out << "  " << std::left << std::setw(32) << "gorvik-server " + strs::Join(c.words, " ") << c.summary << "\n";
  }
  out << "\n" << kGlobalFlags << "\nRun gorvik-server <command> --help for a command's arguments and flags.\n";
}

}  // namespace

int Main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  auto args = Parse(argv, Flags());
  if (!args.ok()) {
    err << "gorvik-server: " << args.error().message() << "\n";
    return 2;
  }
  const auto& words = args->words;
  // Parse keeps --help out of words, so "gorvik-server --help" arrives here with no words and help
  // set. That and "help" are answered on out with 0; a bare "gorvik-server" is a usage error, on
  // err with 2.
  if (words.empty() || (words.size() == 1 && words[0] == "help")) {
    PrintOverview(words.empty() && !args->help ? err : out, {});
    return words.empty() && !args->help ? 2 : 0;
  }
  const Command* found = nullptr;
  for (const Command& c : Commands()) {
    // Only the leading words have to match; what follows them becomes the arguments. The search
    // doesn't stop at a match, so if one command's words ever began another's, the later table row
    // would win.
    if (words.size() >= c.words.size() && std::equal(c.words.begin(), c.words.end(), words.begin())) found = &c;
  }
  if (!found) {
    // A group word alone ("wad") or with --help lists its commands.
    bool group =
        std::any_of(Commands().begin(), Commands().end(), [&](const Command& c) { return c.words[0] == words[0]; });
    // "wad" alone lists its group, but "wad foo" falls through to the unknown command error, with
    // or without --help.
    if (group && words.size() == 1) {
      PrintOverview(args->help ? out : err, {words[0]});
      return args->help ? 0 : 2;
    }
    err << "gorvik-server: unknown command " << Quote(strs::Join(words, " ")) << " (see gorvik-server --help)\n";
    return 2;
  }
  // Answered before the argument count and the settings are checked, so help works without
  // arguments and with a broken configuration.
  if (args->help) {
    out << "Usage: " << Usage(*found) << "\n\n" << found->summary << ".\n";
    if (*found->details) out << "\n" << found->details << "\n";
    out << "\n" << kGlobalFlags;
    return 0;
  }
  std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(found->words.size()), words.end());
  // Past this point the run functions may index args up to min_args without a check of their own.
  if (rest.size() < found->min_args || rest.size() > found->max_args) {
    err << "gorvik-server: usage: " << Usage(*found) << "\n";
    return 2;
  }
  auto settings = Resolve(*args);
  if (!settings.ok()) {
    err << "gorvik-server: " << settings.error().message() << "\n";
    return 1;
  }
  // The data directory holds the signing key and the database: the owner's only.
  std::error_code ec;
  // Only a directory made here gets its mode set; one that already exists keeps the permissions
  // its owner chose.
  if (!std::filesystem::exists(settings->data_dir, ec)) {
    std::filesystem::create_directories(settings->data_dir, ec);
    // Replaces the mode instead of adding to it, so the result is 0700 whatever the umask left.
    std::filesystem::permissions(settings->data_dir, std::filesystem::perms::owner_all, ec);
    if (ec) {
      err << "gorvik-server: create " << settings->data_dir << ": " << ec.message() << "\n";
      return 1;
    }
  }
  // pause and expires are handed on as raw text, empty when not given; the commands that use them
  // check them and supply the defaults.
  Error e = found->run(Context{.settings = *settings,
                               .args = rest,
                               .out = out,
                               .err = err,
                               .pause = args->Get("pause"),
                               .expires = args->Get("expires")});
  if (!e.ok()) {
    // The message may quote arguments, file contents or stored names, so control characters are
    // replaced before it reaches the terminal.
    err << "gorvik-server: " << strs::ReplaceControls(e.message()) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace gorvik::server::cmd
