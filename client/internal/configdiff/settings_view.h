// A parsed configuration snapshot whose keys and values point into the
// file's own bytes, for comparing large files cheaply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace gorvik::configdiff {

// Entries in first-seen order with a flat open-addressing index over them.
// Hand-written because std::unordered_map allocates a node per entry, which
// dominated the post-run diff of megabyte-sized files, and no flat hash map
// is among the project's libraries.
class SettingsView {
 public:
  using Item = std::pair<std::string_view, std::string_view>;

  // Room for about n entries before the index grows.
  void Reserve(std::size_t n);
  // Sets key to value; a key set again keeps its place and takes the new value.
  void Set(std::string_view key, std::string_view value);
  // The value of key, or nullptr when absent.
  const std::string_view* Find(std::string_view key) const;

  std::size_t size() const { return items_.size(); }
  // The entry at position i of first-seen order.
  const Item& at(std::size_t i) const { return items_[i]; }
  std::vector<Item>::const_iterator begin() const { return items_.begin(); }
  std::vector<Item>::const_iterator end() const { return items_.end(); }

 private:
  std::size_t SlotOf(std::string_view key, std::size_t hash) const;
  void Rebuild(std::size_t slots);

  std::vector<Item> items_;
  std::vector<std::size_t> hashes_;  // the key hash of each item
  // Index slots, a power of two of them: 0 = empty, else the item's index + 1
  // in the low 32 bits and the high 32 bits of its hash above, so that most
  // probes of other keys are settled without touching the items.
  std::vector<std::uint64_t> slots_;
};

}  // namespace gorvik::configdiff
