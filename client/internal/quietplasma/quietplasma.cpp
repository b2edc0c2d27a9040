/*
 * Makes a small PWAD that holds a quieter DSPLASMA sound, and tells the caller which file to load.
 * Synthesize drives the rest: it reads the lump, compares its digest with the known set, derives
 * the output path, and only when nothing exists at that path attenuates the samples and writes
 * them. Since the path is the whole cache key, everything that shapes the output has to show in
 * it. "Nothing to do" is a successful result with applied false, while errors carry the name of
 * each step they pass through.
 */
#include "client/internal/quietplasma/quietplasma.h"

#include <cmath>

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/digest/digest.h"

namespace gorvik::quietplasma {
namespace {

// Two bytes of format, two of sample rate and four of sample count, all little-endian; the rate is
// copied through unread.
constexpr std::size_t kDMXHeaderSize = 8;
constexpr unsigned kDMXFormat = 3;
constexpr char kPlasmaLump[] = "DSPLASMA";

// The percentage in generated file names: never 100, which means unchanged.
int Percent(double factor) {
  // Rounds half up, as the cast truncates: 0.125 gives 13.0 and so 13, while 0.996 gives 100.1,
  // hence 100, and is held at 99. The factor must already be in 0 to 1.
  const int pct = static_cast<int>(factor * 100 + 0.5);
  return pct >= 100 ? 99 : pct;
}

// Bytes 0x11, 0x2b read as 0x2b11, which is 11025. The caller makes sure at + n lies within b, and
// n is at most 4. Without the unsigned char cast, bytes from 0x80 up could sign-extend over the
// higher ones.
std::uint32_t LE(std::string_view b, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

}  // namespace

// Only a pointer to fs is kept, so fs must outlive the synthesizer.
Synthesizer::Synthesizer(sys::FS& fs, std::string derived_dir, HashSet known_hashes)
    : fs_(&fs), derived_dir_(std::move(derived_dir)), known_hashes_(std::move(known_hashes)) {}

Synthesizer New(sys::FS& fs, std::string derived_dir) {
  return Synthesizer(fs, std::move(derived_dir), DefaultKnownPlasmaHashes());
}

Synthesizer NewWithHashes(sys::FS& fs, std::string derived_dir, HashSet known_hashes) {
  return Synthesizer(fs, std::move(derived_dir), std::move(known_hashes));
}

Result<Synthesized> Synthesizer::Synthesize(const std::string& iwad_path, double factor) const {
  // Not a number is no loudness at all: leave the sound unchanged.
  if (factor >= 1.0 || std::isnan(factor)) return Synthesized{};
  // Clamped before both uses: a negative factor would otherwise mirror the samples around 128 and
  // put a minus sign in the file name.
  if (factor < 0) factor = 0;

  auto lump = ReadLump(*fs_, iwad_path, kPlasmaLump);
  if (!lump.ok()) return Errorf("quietplasma.Synthesize: read DSPLASMA: %w", lump.error());
  if (!lump->has_value() || !IsKnownPlasma(**lump, known_hashes_)) return Synthesized{};

  const std::string digest = digest::Sha256Hex(**lump);
  const std::string path =
      sys::filepath::Join(derived_dir_, Sprintf("quiet-plasma-%s-%02d.wad", digest.substr(0, 8), Percent(factor)));
  if (!fsutil::Exists(*fs_, path)) {
    auto quiet = AttenuateDMXSound(**lump, factor);
    if (!quiet.ok()) return Errorf("quietplasma.Synthesize: attenuate: %w", quiet.error());
    if (Error e = WritePWAD(*fs_, path, {{kPlasmaLump, std::move(*quiet)}}); !e.ok())
      return Errorf("quietplasma.Synthesize: write PWAD: %w", e);
  }
  return Synthesized{path, true};
}

Result<std::optional<std::string>> ReadLump(sys::FS& fs, const std::string& path, std::string_view name) {
  auto lump = wadfile::ReadLump(fs, path, name);
  if (!lump.ok()) return Errorf("quietplasma.ReadLump: %w", lump.error());
  return lump;
}

Result<std::string> AttenuateDMXSound(std::string_view lump, double factor) {
  // Must come first, because the reads below touch bytes 0 to 7.
  if (lump.size() < kDMXHeaderSize)
    return Errorf("quietplasma.AttenuateDMXSound: lump too short (%d bytes)", lump.size());
  const unsigned format = LE(lump, 0, 2);
  if (format != kDMXFormat)
    return Errorf("quietplasma.AttenuateDMXSound: unsupported format %d (want %d)", format, kDMXFormat);
  const std::uint64_t declared = LE(lump, 4, 4);
  const std::uint64_t body = lump.size() - kDMXHeaderSize;
  if (declared != body)
    return Errorf("quietplasma.AttenuateDMXSound: declared %d samples, body has %d", declared, body);

  std::string out(lump);
  for (std::size_t i = kDMXHeaderSize; i < out.size(); ++i) {
    const double s = static_cast<unsigned char>(out[i]);
    // At factor 0.5 a sample of 255 becomes 191.5 and so 192, and 0 becomes 64. Both clamps come
    // before the cast, since converting an out-of-range double to unsigned char is undefined.
    double v = std::round((s - 128) * factor + 128);  // halves away from zero
    if (!(v >= 0)) v = 0;                             // also catches a NaN factor
    if (v > 255.0) v = 255;
    out[i] = static_cast<char>(static_cast<unsigned char>(v));
  }
  return out;
}

Error WritePWAD(sys::FS& fs, const std::string& path, const std::vector<wadfile::Lump>& lumps) {
  // Encoding first checks every name, so a bad name writes nothing.
  auto bytes = wadfile::Encode("PWAD", lumps);
  if (!bytes.ok()) return Errorf("quietplasma.WritePWAD: %w", bytes.error());
  if (Error e = fs.MkdirAll(sys::filepath::Dir(path), 0755); !e.ok())
    return Errorf("quietplasma.WritePWAD: mkdir: %w", e);
  // Replaced as a whole: a cached PWAD is reused unexamined, so it must never
  // be left half-written.
  return fsutil::WriteFileAtomic(fs, path, *bytes, wadfile::kFilePerm);
}

bool IsKnownPlasma(std::string_view lump, const HashSet& known) {
  // An empty set answers at once, without hashing the lump.
  return !known.empty() && known.contains(digest::Sha256Hex(lump));
}

}  // namespace gorvik::quietplasma
