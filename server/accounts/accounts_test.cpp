/*
 * Exercises registration, login, tokens and the attempt limits against a real database, once per
 * backend. The fixture opens and migrates a test database and builds an Accounts whose clock reads
 * the member now_, so tests move time by adding seconds instead of sleeping. Its Register and
 * Login helpers fill in a default client address and leave the waiting time in retry_after_ for
 * the test to check. Two tests build a second Accounts with smaller limits over the same database.
 * The limits count by address, by account or by both, so the addresses and names a test picks
 * decide which limit it meets.
 */
#include "server/accounts/accounts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <thread>

#include "server/testdb/testdb.h"

namespace gorvik::server::accounts {
namespace {

using testdb::Backend;

class AccountsTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    auto opened = store::Db::Open(tdb_.Target());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    db_ = std::move(*opened);
    ASSERT_TRUE(store::Migrate(*db_).ok());
    // Small address limits keep the test quick: every attempt costs a hash.
    accounts_ = std::make_unique<Accounts>(*db_, Limits{.address_failures = 20, .address_registrations = 5},
                                           [this] { return now_; });
  }
  Result<Session> Register(std::string_view name, std::string_view pw, std::string_view addr = "10.0.0.1") {
    return accounts_->Register(name, pw, addr, &retry_after_);
  }
  Result<Session> Login(std::string_view name, std::string_view pw, std::string_view addr = "10.0.0.1") {
    return accounts_->Login(name, pw, addr, &retry_after_);
  }

  // Members are destroyed in reverse order: accounts_, which keeps a reference to the Db, goes
  // first, then the connection, then the test database under it. Keep this order when adding
  // members.
  testdb::TestDatabase tdb_{GetParam()};
  std::unique_ptr<store::Db> db_;
  std::unique_ptr<Accounts> accounts_;
  // The clock lambda captures this and reads now_ at each call, so a change here takes effect at
  // once for an Accounts that already exists.
  long long now_ = 1'800'000'000;
  long long retry_after_ = 0;
};

TEST_P(AccountsTest, RegisterLoginAndTokens) {
  auto reg = Register("alice", "correct horse");
  ASSERT_TRUE(reg.ok()) << reg.error().message();
  EXPECT_EQ(reg->username, "alice");
  EXPECT_EQ(reg->token.size(), 64u);
  EXPECT_TRUE(Register("alice", "another password").error().Is(kErrTaken));

  auto login = Login("alice", "correct horse");
  ASSERT_TRUE(login.ok()) << login.error().message();
  EXPECT_NE(login->token, reg->token);
  auto user = accounts_->Authenticate(login->token);
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(user->name, "alice");

  // Only the token's digest is stored.
  ASSERT_TRUE(db_->Tx([&](store::Conn& c) -> Error {
                   auto rows = c.Query("SELECT COUNT(*) FROM tokens WHERE token_sha256 = ?", {login->token});
                   EXPECT_EQ(store::Int(rows->rows[0][0]), 0);
                   return rows.error();
                 })
                  .ok());

  // Wrong, logged-out and expired tokens are refused.
  EXPECT_TRUE(accounts_->Authenticate("").error().Is(kErrNoToken));
  // 64 hexadecimal digits have the form of a real token, so this covers an unknown token, not a
  // malformed one.
  EXPECT_TRUE(accounts_->Authenticate(std::string(64, 'a')).error().Is(kErrNoToken));
  ASSERT_TRUE(accounts_->Logout(login->token).ok());
  EXPECT_TRUE(accounts_->Authenticate(login->token).error().Is(kErrNoToken));
  // Logging out revokes one token; the one from registration, held by the same user, must go on
  // working.
  EXPECT_TRUE(accounts_->Authenticate(reg->token).ok());
  // The clock has not moved since registration, so this is the last second of the 90-day lifetime.
  // One second later the token's age equals the lifetime and it is refused.
  now_ += 90 * 86400 - 1;
  EXPECT_TRUE(accounts_->Authenticate(reg->token).ok());
  now_ += 1;
  EXPECT_TRUE(accounts_->Authenticate(reg->token).error().Is(kErrNoToken));
}

TEST_P(AccountsTest, NameAndPasswordRules) {
  struct Case {
    std::string name;
    std::string password;
    bool ok;
  };
  // The cases sit on both sides of each bound: names of 2 and 3, then 32 and 33 characters;
  // passwords of 9 and 10, then 1024 and 1025 bytes.
  const Case cases[] = {
      {.name = "ab", .password = "0123456789", .ok = false},
      {.name = "abc", .password = "0123456789", .ok = true},
      {.name = std::string(32, 'z'), .password = "0123456789", .ok = true},
      {.name = std::string(33, 'z'), .password = "0123456789", .ok = false},
      {.name = "Alice", .password = "0123456789", .ok = false},
      {.name = "a b c", .password = "0123456789", .ok = false},
      {.name = "x'); DROP TABLE users;--", .password = "0123456789", .ok = false},
      {.name = "under_score-1", .password = "0123456789", .ok = true},
      {.name = "shortpw", .password = "012345678", .ok = false},
      {.name = "longpw", .password = std::string(1024, 'p'), .ok = true},
      {.name = "toolongpw", .password = std::string(1025, 'p'), .ok = false},
  };
  for (const Case& c : cases) {
    // All cases share one address with a limit of 5 registrations. Four of them are valid and
    // malformed ones are not counted, so the limit stays out of the way; two more valid cases
    // would reach it.
    auto reg = Register(c.name, c.password);
    EXPECT_EQ(reg.ok(), c.ok) << c.name << ": " << reg.error().message();
    if (!c.ok) {
      EXPECT_TRUE(reg.error().Is(kErrInvalid)) << c.name;
    }
  }
}

TEST_P(AccountsTest, FailedLoginsLockTheAccountForTheGuessingAddressesOnly) {
  ASSERT_TRUE(Register("bob", "bob's password").ok());
  for (int i = 0; i < 10; ++i) {
    // All ten are answered as wrong passwords although pair_failures is 3: the limit for an
    // address on an account applies only once the account itself has 10 failures.
    EXPECT_TRUE(Login("bob", "wrong password", "10.0.0.1").error().Is(kErrBadCredentials));
  }
  // The guessing address is refused, the right password too.
  now_ += 60;
  // The address has 10 failures, below the fixture's address limit of 20, so it is the lock on the
  // account that refuses it. The failures are 60 seconds old, which leaves 900 - 60 = 840 seconds
  // to wait.
  auto locked = Login("bob", "bob's password", "10.0.0.1");
  EXPECT_TRUE(locked.error().Is(kErrLimited)) << locked.error().message();
  EXPECT_EQ(retry_after_, 15 * 60 - 60);
  // The owner, elsewhere, gets in: addresses without failures on the account
  // are slowed, not refused.
  auto owner = Login("bob", "bob's password", "10.9.9.9");
  EXPECT_TRUE(owner.ok()) << owner.error().message();
  // Slowed: one such attempt per interval on a locked account.
  EXPECT_TRUE(Login("bob", "another guess", "10.8.8.8").error().Is(kErrBadCredentials));
  EXPECT_TRUE(Login("bob", "bob's password", "10.7.7.7").error().Is(kErrLimited));
  EXPECT_EQ(retry_after_, 30);
  now_ += 30;
  EXPECT_TRUE(Login("bob", "bob's password", "10.7.7.7").ok());
  // Once the failures leave the window, the guessing address may try again.
  now_ += 15 * 60;
  auto again = Login("bob", "bob's password", "10.0.0.1");
  EXPECT_TRUE(again.ok()) << again.error().message();
  // A success forgets the address's own failures.
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(Login("bob", "wrong password").error().Is(kErrBadCredentials));
  // Without the forgetting, the tenth failure, first of the next loop, would lock the account, and
  // this address would then be refused. The 18 failures in total also stay under the address limit
  // of 20.
  EXPECT_TRUE(Login("bob", "bob's password").ok());
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(Login("bob", "wrong password").error().Is(kErrBadCredentials));
  EXPECT_TRUE(Login("bob", "bob's password").ok());
}

// An attacker guessing every two seconds from one address for 35 minutes
// never keeps the owner out. (Small limits: every checked password costs a
// hash.)
TEST_P(AccountsTest, AnAttackerCannotKeepTheOwnerOut) {
  // Shares the fixture's database and clock but has its own limits, low enough that the lock is
  // reached after three checked guesses.
  Accounts accounts(*db_, Limits{.account_failures = 3, .pair_failures = 2}, [this] { return now_; });
  long long retry = 0;
  ASSERT_TRUE(accounts.Register("owner", "the owner's password", "203.0.113.5", &retry).ok());
  int owner_in = 0;
  int attacker_checked = 0;
  for (int t = 0; t < 35 * 60; t += 2) {
    now_ = 1'800'000'000 + t;
    auto guess = accounts.Login("owner", "guess " + std::to_string(t), "198.51.100.66", &retry);
    // Counts the guesses whose password was really checked; refused ones come back as kErrLimited
    // and add nothing.
    attacker_checked += guess.error().Is(kErrBadCredentials) ? 1 : 0;
    if (t % 180 == 0) owner_in += accounts.Login("owner", "the owner's password", "203.0.113.5", &retry).ok() ? 1 : 0;
  }
  // The owner tries at t = 0, 180, ..., 1980, which makes 12 attempts within the 2100 seconds, and
  // all must succeed.
  EXPECT_EQ(owner_in, 12);
  // 2100 seconds touch three windows of 900 seconds, with at most three checked guesses in each.
  EXPECT_LE(attacker_checked, 3 * 3);  // three per window
}

TEST_P(AccountsTest, FailedLoginsFromOneAddressAreLimitedAcrossNames) {
  ASSERT_TRUE(Register("carol", "carol's password").ok());
  // Each attempt uses a different name, so no account collects enough failures to lock and only
  // the address limit of 20 can refuse the login that follows.
  for (int i = 0; i < 20; ++i) {
    // Unknown and malformed names count as well.
    std::string name = (i % 2) ? "nobody" + std::to_string(i) : "Not A Name " + std::to_string(i);
    EXPECT_TRUE(Login(name, "guess", "192.0.2.7").error().Is(kErrBadCredentials)) << i;
  }
  EXPECT_TRUE(Login("carol", "carol's password", "192.0.2.7").error().Is(kErrLimited));
  EXPECT_GT(retry_after_, 0);
  // The same login from a neighbouring address passes, which shows that the refusal belonged to
  // the address and not to carol's account.
  EXPECT_TRUE(Login("carol", "carol's password", "192.0.2.8").ok());
}

TEST_P(AccountsTest, RegistrationsFromOneAddressAreLimitedForAWindow) {
  // Malformed attempts cost nothing and do not count; a taken name does.
  EXPECT_TRUE(Register("No Name", "0123456789", "198.51.100.1").error().Is(kErrInvalid));
  ASSERT_TRUE(Register("user0", "a good password", "198.51.100.1").ok());
  EXPECT_TRUE(Register("user0", "a good password", "198.51.100.1").error().Is(kErrTaken));
  // With user0 and the taken name, these three make five counted attempts, which is the fixture's
  // limit. They all fall in the same second, so they leave the window together.
  for (int i = 1; i < 4; ++i) ASSERT_TRUE(Register("user" + std::to_string(i), "a good password", "198.51.100.1").ok());
  now_ += 600;
  auto limited = Register("user9", "a good password", "198.51.100.1");
  EXPECT_TRUE(limited.error().Is(kErrLimited)) << limited.error().message();
  EXPECT_EQ(retry_after_, 3600 - 600);
  const long long wait = retry_after_;
  EXPECT_TRUE(Register("user9", "a good password", "198.51.100.2").ok());
  // 600 + 2999 = 3599 seconds after the counted attempts they still fill the window; at exactly
  // 3600 they have left it.
  now_ += wait - 1;
  EXPECT_TRUE(Register("user10", "a good password", "198.51.100.1").error().Is(kErrLimited));
  now_ += 1;
  EXPECT_TRUE(Register("user10", "a good password", "198.51.100.1").ok());
}

// Many rounds of parallel attempts: each limit holds exactly, because an
// attempt is counted before its password is hashed, under a lock. (Small
// limits: every checked password costs a hash.)
TEST_P(AccountsTest, ParallelAttemptsNeverPassTheLimits) {
  Accounts accounts(*db_, Limits{.account_failures = 3, .address_failures = 5, .address_registrations = 3},
                    [this] { return now_; });
  constexpr int kThreads = 12;
  // Runs attempt on kThreads threads at once; how many ended with want.
  auto burst = [](const std::function<Result<Session>(int, long long*)>& attempt, const Sentinel* want) {
    std::atomic<int> counted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        long long retry = 0;
        auto got = attempt(t, &retry);
        // A null want counts successes, otherwise the attempts that failed with that error. The
        // threads add to counted in parallel, hence the atomic, and it is read after all of them
        // are joined.
        if (want == nullptr ? got.ok() : got.error().Is(*want)) ++counted;
      });
    }
    for (auto& th : threads) th.join();
    return counted.load();
  };
  // The clock stands still, so nothing leaves the window between rounds. Each round therefore puts
  // its number into names and addresses and starts with counts of zero.
  for (int round = 0; round < 4; ++round) {
    const std::string r = std::to_string(round);
    long long retry = 0;
    ASSERT_TRUE(accounts.Register("victim" + r, "the victim's password", "203.0.113." + r, &retry).ok());
    // One account from one address: three passwords checked, the rest refused.
    EXPECT_EQ(burst(
                  [&](int, long long* retry_after) {
                    return accounts.Login("victim" + r, "a wrong password", "10.1.0." + r, retry_after);
                  },
                  &kErrBadCredentials),
              3)
        << "round " << round;
    // One address, many names: five.
    EXPECT_EQ(burst(
                  [&](int t, long long* retry_after) {
                    return accounts.Login("name" + r + "-" + std::to_string(t), "guess", "10.2.0." + r, retry_after);
                  },
                  &kErrBadCredentials),
              5)
        << "round " << round;
    // Registrations from one address: three.
    EXPECT_EQ(burst(
                  [&](int t, long long* retry_after) {
                    return accounts.Register("new" + r + "-" + std::to_string(t), "a good password", "10.3.0." + r,
                                             retry_after);
                  },
                  nullptr),
              3)
        << "round " << round;
  }
}

TEST_P(AccountsTest, OnlyTheExactTokenAuthenticates) {
  auto reg = Register("erin", "erin's password");
  ASSERT_TRUE(reg.ok());
  EXPECT_TRUE(accounts_->Authenticate(reg->token).ok());
  const std::string t = reg->token;
  std::string upper = t;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The NUL bytes are built with std::string(1, '\0') because a C string literal would end at
  // them. The variant with a NUL in the middle keeps the length of 64, so a length check alone
  // would accept it.
  for (const std::string& bad : {t + std::string(1, '\0'), t + "0", t + " ", " " + t, t.substr(0, 63),
                                 t.substr(0, 32) + std::string(1, '\0') + t.substr(33), upper}) {
    // A token that happens to have no letters is its own upper-case form and is rightly accepted.
    if (bad == t) continue;
    EXPECT_TRUE(accounts_->Authenticate(bad).error().Is(kErrNoToken)) << bad;
  }
}

TEST_P(AccountsTest, DisableRevokesTokensAndRefusesLogins) {
  auto reg = Register("dave", "dave's password");
  ASSERT_TRUE(reg.ok());
  ASSERT_TRUE(accounts_->Disable("dave").ok());
  EXPECT_TRUE(accounts_->Authenticate(reg->token).error().Is(kErrNoToken));
  // The password is right, so the answer names the disabled account instead of bad credentials.
  EXPECT_TRUE(Login("dave", "dave's password").error().Is(kErrDisabled));
  EXPECT_EQ(accounts_->Disable("nobody").message(), "user disable: no user \"nobody\"");
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountsTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const auto& info) { return testdb::BackendName(info.param); });

}  // namespace
}  // namespace gorvik::server::accounts
