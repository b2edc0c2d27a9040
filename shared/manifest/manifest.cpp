/*
 * Turns manifest JSON into a Manifest and back, and checks signatures and expiry as separate
 * steps. ParseManifest parses the text, lets Decode fill the fields, with DecodeArtifact doing
 * each platform's entry, and tests the schema version last. It neither verifies a signature nor
 * looks at a clock, so a caller that needs those must also call VerifyManifest and
 * CheckNotExpired. VerifyManifest works on the body as received: text rebuilt by Encode may differ
 * in its bytes and then fail.
 */
#include "shared/manifest/manifest.h"

#include <toml++/toml.h>

#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"
#include "shared/jsonx/jsonx.h"

namespace gorvik::manifest {
namespace {

using json = nlohmann::json;

using jsonx::GetInt;
using jsonx::GetString;

Error DecodeArtifact(const std::string& platform, const json& j, Artifact* a) {
  if (!j.is_object()) return Errorf("artifacts.%s: want an object", platform);
  // All three look-ups run while the list is built, before the first test, so with several bad
  // keys the one listed first is reported. The inner error already names its key: a size of "big"
  // gives "artifacts.linux-amd64.size: want an integer".
  for (const Error& err :
       {GetString(j, "url", &a->url), GetString(j, "sha256", &a->sha256), GetInt(j, "size", &a->size)}) {
    if (!err.ok()) return Errorf("artifacts.%s.%w", platform, err);
  }
  if (a->size && *a->size < 0) return Errorf("artifacts.%s.size: must not be negative", platform);
  return Error();
}

Error Decode(const json& doc, Manifest* m) {
  if (!doc.is_object()) return Error::New("want a JSON object");
  std::optional<long long> schema;
  for (const Error& err : {GetInt(doc, "schema_version", &schema), GetString(doc, "version", &m->version),
                           GetString(doc, "released_at", &m->released_at), GetString(doc, "expires", &m->expires)}) {
    if (!err.ok()) return err;
  }
  // A missing or null version counts as 0, which is below kSchemaVersion and so accepted.
  m->schema_version = schema.value_or(0);
  if (!m->expires.empty()) {
    // The parsed time is dropped and only the text kept; CheckNotExpired parses it again.
    if (auto t = ParseTime(m->expires); !t.ok()) return Errorf("expires: %w", t.error());
  }
  auto arts = doc.find("artifacts");
  if (arts == doc.end() || arts->is_null()) return Error();
  if (!arts->is_object()) return Error::New("artifacts: want an object");
  for (const auto& [platform, item] : arts->items()) {
    Artifact a;
    if (Error err = DecodeArtifact(platform, item, &a); !err.ok()) return err;
    m->artifacts.emplace(platform, std::move(a));
  }
  return Error();
}

}  // namespace

const Artifact* Manifest::FindArtifact(std::string_view platform) const {
  // The map's default ordering cannot search by string_view, hence the temporary string. The
  // pointer returned refers into this Manifest and must not outlive the entry.
  auto it = artifacts.find(std::string(platform));
  return it == artifacts.end() ? nullptr : &it->second;
}

Result<Manifest> ParseManifest(std::string_view body) {
  Manifest m;
  auto doc = jsonx::Parse(body);
  if (!doc.ok()) return Errorf("manifest: parse manifest: %w", doc.error());
  if (Error err = Decode(*doc, &m); !err.ok()) return Errorf("manifest: parse manifest: %w", err);
  // This comes after Decode, so a newer manifest in which a known key has changed type reports the
  // type error, not this message.
  if (m.schema_version > kSchemaVersion) {
    return Errorf("manifest: manifest schema_version %d is newer than supported %d; download a newer gorvik manually",
                  m.schema_version, kSchemaVersion);
  }
  return m;
}

Error CheckPublicKey(std::string_view public_key) {
  if (public_key.empty()) return Error::New("manifest: no public key to verify the manifest with");
  auto key = digest::Base64Decode(strs::TrimSpace(public_key));
  if (!key.ok()) return Errorf("manifest: decode public key: %w", key.error());
  if (key->size() != 32) return Errorf("manifest: public key is %d bytes, want %d", key->size(), 32);
  return Error();
}

Error VerifyManifest(std::string_view body, std::string_view signature, std::string_view public_key) {
  if (Error err = CheckPublicKey(public_key); !err.ok()) return err;
  // CheckPublicKey has just decoded this same text, so value() has a result to return.
  const std::string key = digest::Base64Decode(strs::TrimSpace(public_key)).value();
  signature = strs::TrimSpace(signature);
  if (signature.empty()) return Error::New("manifest: manifest signature required but none provided");
  auto sig = digest::Base64Decode(signature);
  if (!sig.ok()) return Errorf("manifest: decode signature: %w", sig.error());
  if (sig->size() != 64) return Errorf("manifest: signature is %d bytes, want %d", sig->size(), 64);
  Error err = digest::VerifyEd25519(key, body, *sig);
  if (err.Is(digest::kErrBadSignature)) return Error::New("manifest: manifest signature verification failed");
  if (!err.ok()) return Errorf("manifest: verify signature: %w", err);
  return Error();
}

Error CheckNotExpired(const Manifest& m, std::chrono::system_clock::time_point now) {
  if (m.expires.empty()) return Error();
  auto t = ParseTime(m.expires);
  if (!t.ok()) return Errorf("manifest: expires: %w", t.error());
  if (*t <= now) return Errorf("manifest: manifest expired at %s", m.expires);
  return Error();
}

// toml++ reads RFC 3339 date-times; only the characters of one are let
// through, so the text cannot add anything else to the document parsed.
Result<std::chrono::system_clock::time_point> ParseTime(std::string_view text) {
  const Error bad = Errorf("%q is not an RFC 3339 date-time with an offset", text);
  // A space is not among these characters, so "2026-05-01 00:00:00Z" is refused although TOML
  // accepts it.
  if (text.empty() || text.find_first_not_of("0123456789-:.+TZtz") != std::string_view::npos) return bad;
  toml::parse_result parsed = toml::parse("t = " + std::string(text));
  if (!parsed) return bad;
  const toml::value<toml::date_time>* node = parsed.table()["t"].as_date_time();
  // The character test also lets through "12" or a plain "2026-05-01", which TOML reads as an
  // integer and a date; for those, node is null. A date-time without an offset names no single
  // instant, so it is refused too.
  if (!node || !node->get().offset) return bad;
  const toml::date_time& dt = node->get();
  using namespace std::chrono;
  const sys_days day = year_month_day(year(dt.date.year), month(dt.date.month), std::chrono::day(dt.date.day));
  // Local time minus its offset is UTC: 02:00 at +02:00 has an offset of 120 minutes and gives
  // 00:00.
  const auto t = day + hours(dt.time.hour) + minutes(dt.time.minute) + seconds(dt.time.second) +
                 nanoseconds(dt.time.nanosecond) - minutes(dt.offset->minutes);
  return time_point_cast<system_clock::duration>(t);
}

std::string Encode(const Manifest& m) {
  // Starts as an object so that a manifest without artifacts writes {} and not null.
  json arts = json::object();
  for (const auto& [platform, a] : m.artifacts) {
    json aj = {{"url", a.url}, {"sha256", a.sha256}};
    if (a.size) aj["size"] = *a.size;
    arts[platform] = std::move(aj);
  }
  // nlohmann::json keeps object keys sorted, so the output order is alphabetical whatever the
  // order of insertion here.
  json doc = {{"schema_version", m.schema_version}, {"version", m.version}, {"released_at", m.released_at}};
  if (!m.expires.empty()) doc["expires"] = m.expires;
  doc["artifacts"] = std::move(arts);
  return jsonx::Dump(doc, 2) + "\n";
}

}  // namespace gorvik::manifest
