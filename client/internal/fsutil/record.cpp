/*
 * Runs the steps in turn and returns at the first failure, so the caller gets either a table it
 * may decode or one error wrapping the cause.
 */
#include "client/internal/fsutil/record.h"

namespace gorvik::fsutil {

Result<toml::table> ReadRecord(sys::FS& fs, const std::string& path, std::string_view what, long long newest) {
  auto text = fs.ReadFile(path);
  if (!text.ok()) return Errorf("%s %s: %w", what, path, text.error());
  auto doc = tomlx::Parse(*text);
  if (!doc.ok()) return Errorf("%s %s: %w", what, path, doc.error());
  // A missing or non-integer schema_version is let through. With newest 2, a file saying 2 passes
  // and one saying 3 is refused.
  if (const toml::node* v = doc->get("schema_version"); v && v->is_integer()) {
    if (const long long found = v->as_integer()->get(); found > newest) {
      return Errorf("%s %s: schema_version %d is newer than supported %d", what, path, found, newest);
    }
  }
  return doc;
}

}  // namespace gorvik::fsutil
