#include "client/internal/configdiff/settings_view.h"

#include <functional>

namespace gorvik::configdiff {

namespace {
constexpr std::uint64_t kIndexBits = 0xffffffffu;
std::uint64_t TagOf(std::size_t hash) { return static_cast<std::uint64_t>(hash) >> 32 << 32; }
}  // namespace

void SettingsView::Reserve(std::size_t n) {
  items_.reserve(n);
  hashes_.reserve(n);
  std::size_t want = 16;
  while (want < 2 * n) want *= 2;
  if (want > slots_.size()) Rebuild(want);
}

std::size_t SettingsView::SlotOf(std::string_view key, std::size_t hash) const {
  // Linear probing: the slot holding key, or the empty slot where it belongs.
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t tag = TagOf(hash);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t s = slots_[i];
    if (s == 0) return i;
    if ((s & ~kIndexBits) == tag && items_[(s & kIndexBits) - 1].first == key) return i;
  }
}

void SettingsView::Rebuild(std::size_t slots) {
  slots_.assign(slots, 0);
  for (std::size_t n = 0; n < items_.size(); ++n)
    slots_[SlotOf(items_[n].first, hashes_[n])] = TagOf(hashes_[n]) | (n + 1);
}

void SettingsView::Set(std::string_view key, std::string_view value) {
  // At most half the slots are in use, so probing always ends. Item indexes
  // fit the slot's 32 bits: even a file of one-byte lines that large would
  // not fit in memory.
  if (2 * (items_.size() + 1) > slots_.size()) Rebuild(slots_.empty() ? 16 : 2 * slots_.size());
  const std::size_t hash = std::hash<std::string_view>{}(key);
  const std::size_t slot = SlotOf(key, hash);
  if (slots_[slot] != 0) {
    items_[(slots_[slot] & kIndexBits) - 1].second = value;
    return;
  }
  items_.emplace_back(key, value);
  hashes_.push_back(hash);
  slots_[slot] = TagOf(hash) | items_.size();
}

const std::string_view* SettingsView::Find(std::string_view key) const {
  if (slots_.empty()) return nullptr;
  const std::uint64_t s = slots_[SlotOf(key, std::hash<std::string_view>{}(key))];
  return s == 0 ? nullptr : &items_[(s & kIndexBits) - 1].second;
}

}  // namespace gorvik::configdiff
