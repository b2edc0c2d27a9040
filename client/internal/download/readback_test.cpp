#include "client/internal/download/readback.h"

#include <gtest/gtest.h>

#include "shared/digest/digest.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"
#include "tests/support/tempdir.h"

namespace gorvik::download {
namespace {

// The hashing side follows a file written in pieces after a part already
// there, reading them back or taking them from the writer, on the real
// filesystem and on one that gives each opening the file as it was then; a
// file shorter than announced is an error naming it.
TEST(ReadBackHash, FollowsTheWriterToTheLastByte) {
  std::string content;
  for (int i = 0; content.size() < (std::size_t{5} << 20); ++i) content += std::to_string(i * 2654435761u) + ",";
  const std::size_t kept = (std::size_t{3} << 20) / 2 + 7;
  testsupport::TempDir dir;
  auto osfs = sys::NewOSFS();
  sys::MemFS memfs;
  ASSERT_TRUE(memfs.MkdirAll(testsupport::HostPath("/d"), 0755).ok());
  const struct {
    const char* name;
    sys::FS& fs;
    std::string path;
  } cases[] = {{"OS", *osfs, dir.Join("f.part")}, {"in memory", memfs, testsupport::HostPath("/d/f.part")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.fs.WriteFile(c.path, content.substr(0, kept), 0600).ok());
    auto f = c.fs.Append(c.path, 0600);
    ASSERT_TRUE(f.ok()) << f.error().message();
    ReadBackHash hash(c.fs, c.path, static_cast<std::int64_t>(kept));
    for (std::size_t at = kept; at < content.size(); at += 300001) {
      std::string piece = content.substr(at, 300001);
      ASSERT_TRUE((*f)->Write(piece).ok());
      // Every other piece is offered, which the hashing side takes when it
      // has caught up.
      const bool offer = (at / 300001) % 2 == 0;
      hash.Grown(static_cast<std::int64_t>(at + piece.size()), offer ? &piece : nullptr);
      EXPECT_TRUE(hash.Failure().ok());
    }
    ASSERT_TRUE((*f)->Close().ok());
    auto digest = hash.Finish();
    ASSERT_TRUE(digest.ok()) << digest.error().message();
    EXPECT_EQ(*digest, digest::Sha256Hex(content));

    ReadBackHash short_one(c.fs, c.path, static_cast<std::int64_t>(content.size()) + 1);
    auto err = short_one.Finish();
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.error().message(), "read " + c.path + ": shorter than expected (" + std::to_string(content.size()) +
                                         " bytes, not " + std::to_string(content.size() + 1) + ")");
    EXPECT_FALSE(short_one.Failure().ok());
  }
}

}  // namespace
}  // namespace gorvik::download
