/*
 * Checks run-time loading against the C library, which is already present in the process, and
 * against a library name that does not exist. The tests climb the layers in turn: SharedLibrary
 * opens and binds one function, Binder chains several and keeps the first error, and LoadOnce
 * shares one LoadTable result between threads. The loader functions given to LoadOnce are template
 * arguments, so each has a cached result of its own that lasts for the whole process.
 */
#include "shared/dynlib/dynlib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace gorvik::dynlib {
namespace {

// libc is always there to open; a library of this name never is.
constexpr LibraryName kLibC{"libc.so.6", "msvcrt.dll", "libc6"};
constexpr LibraryName kMissing{"libgorvik-missing.so.1", "gorvik-missing.dll", "gorvik-missing"};

TEST(SharedLibrary, ResolvesTypedFunctions) {
  auto lib = SharedLibrary::Open(kLibC);
  ASSERT_TRUE(lib.ok()) << lib.error().message();
  decltype(&::strlen) fn = nullptr;
  ASSERT_TRUE(lib->Bind(fn, "strlen").ok());
  EXPECT_EQ(fn("four"), 4u);
}

TEST(SharedLibrary, MissingLibraryOrSymbolIsAClearError) {
  auto lib = SharedLibrary::Open(kMissing);
  ASSERT_FALSE(lib.ok());
  EXPECT_EQ(lib.error().message(),
            "libgorvik-missing.so.1: cannot open shared object file: No such file or directory (install the "
            "gorvik-missing package)");

  auto libc = SharedLibrary::Open(kLibC);
  ASSERT_TRUE(libc.ok());
  decltype(&::strlen) fn = nullptr;
  decltype(&::strlen) absent = nullptr;
  Binder bind(*libc);
  // The missing symbol comes first on purpose: Binder skips later binds once it holds an error, so
  // the good "strlen" after it must not replace the message.
  bind(absent, "gorvik_no_such_function")(fn, "strlen");
  EXPECT_EQ(bind.error().message(), "libc.so.6: undefined symbol: gorvik_no_such_function");
  EXPECT_EQ(absent, nullptr);
}

// A plain int is enough: LoadOnce runs the loader inside a static's initialisation, on one thread,
// and the test reads the count after joining them all.
int loads = 0;
struct Table {
  decltype(&::strlen) strlen = nullptr;
};
Result<Table> LoadCounted() {
  ++loads;
  return LoadTable<Table>(kLibC, [](Binder& bind, Table& t) { bind(t.strlen, "strlen"); });
}
Result<Table> LoadBroken() {
  return LoadTable<Table>(kLibC, [](Binder& bind, Table& t) { bind(t.strlen, "gorvik_no_such_function"); });
}

TEST(LoadOnce, OneLoadSharedByConcurrentCallers) {
  std::vector<const Table*> seen(8);
  std::vector<std::thread> threads;
  // seen has its full size before any thread starts, so the references stay valid, and each thread
  // writes only its own slot.
  for (auto& s : seen)
    threads.emplace_back([&s] {
      auto t = LoadOnce<Table, LoadCounted>();
      s = t.ok() ? *t : nullptr;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads, 1);
  ASSERT_NE(seen[0], nullptr);
  // Equal addresses show that callers get the one static table and not copies of it.
  for (const Table* t : seen) EXPECT_EQ(t, seen[0]);
  EXPECT_EQ(seen[0]->strlen("abc"), 3u);

  // LoadBroken makes a separate LoadOnce instance, so the table cached above does not hide its
  // error.
  auto broken = LoadOnce<Table, LoadBroken>();
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(), "libc.so.6: undefined symbol: gorvik_no_such_function");
}

}  // namespace
}  // namespace gorvik::dynlib
