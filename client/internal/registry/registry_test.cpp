/*
 * Checks the built-in registry and then the folding, sorting and replacement of keys with adapters
 * whose IDs the test chooses.
 */
#include "client/internal/registry/registry.h"

#include <gtest/gtest.h>

#include "client/internal/engines/dsda/dsda.h"
#include "tests/support/fakeenv.h"
#include "tests/support/memfs.h"
#include "tests/support/nohttp.h"

namespace gorvik::registry {
namespace {

TEST(Registry, DefaultHasDSDADoomFoundIgnoringCase) {
  sys::NoHTTP http;
  sys::MemFS fs;
  sys::FakeEnv env;
  Registry r = Default(http, fs, env);
  engines::Engine* e = r.Get("DSDA-Doom");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ID(), "dsda-doom");
  // The whole key has to match: "zdoom" is only the tail of "gzdoom".
  EXPECT_EQ(r.Get("zdoom"), nullptr);
  ASSERT_FALSE(r.IDs().empty());
  EXPECT_EQ(r.IDs().front(), "dsda-doom");
  ASSERT_EQ(r.All().size(), r.IDs().size());
  EXPECT_EQ(r.All().front(), e);
  EXPECT_EQ(r.IDs(), (std::vector<std::string>{"dsda-doom", "gzdoom"}));
  ASSERT_NE(r.Get("GZDoom"), nullptr);
  EXPECT_EQ(r.Get("GZDoom")->DisplayName(), "GZDoom");
}

TEST(Registry, SortedKeysAndReplacement) {
  sys::NoHTTP http;
  sys::MemFS fs;
  sys::FakeEnv env;
  // A stand-in registered under a capitalised ID.
  class Named : public engines::dsda::Engine {
   public:
    // The constructor passes the three services on to the DSDA adapter; only the ID differs, which
    // lets the test pick its spelling.
    Named(std::string id, sys::NoHTTP& h, sys::MemFS& f, sys::FakeEnv& e) : Engine(h, f, e), id_(std::move(id)) {}
    std::string ID() const override { return id_; }

   private:
    std::string id_;
  };
  Registry r;
  r.Register(std::make_shared<Named>("Zeta", http, fs, env));
  auto first = std::make_shared<Named>("alpha", http, fs, env);
  r.Register(first);
  // "ALPHA" folds to the key of "alpha", so the map keeps two entries. The local first keeps the
  // replaced adapter alive, so second cannot have its address and the pointer check below is
  // sound.
  auto second = std::make_shared<Named>("ALPHA", http, fs, env);
  r.Register(second);
  EXPECT_EQ(r.IDs(), (std::vector<std::string>{"alpha", "zeta"}));
  EXPECT_EQ(r.Get("Alpha"), second.get());
  // "Zeta" was registered first but comes last, because the order is that of the folded keys.
  EXPECT_EQ(r.All(), (std::vector<engines::Engine*>{second.get(), r.Get("zeta")}));
}

}  // namespace
}  // namespace gorvik::registry
