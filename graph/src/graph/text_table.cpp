/*
 * TextArena copies texts into large shared blocks and returns views that stay valid as long as the
 * arena lives. IdTable is an open-addressing table with linear probing; its capacity is a power of
 * two, so the mask replaces a modulo, and each slot keeps its hash so it can be reinserted without
 * rereading its text.
 */
#include "tw/graph/text_table.h"

#include <bit>
#include <cstring>
#include <functional>

namespace tw::graph_detail {
namespace {
constexpr size_t kBlockSize = size_t{1} << 20;
}  // namespace

std::string_view TextArena::store(std::string_view text) {
  if (text.empty()) return {};
  bytes_ += text.size();
  // A text over 256 KiB gets an exact-size block. The cursor stays in the current shared block.
  if (text.size() > kBlockSize / 4) {  // large texts get a block of their own
    blocks_.push_back(std::make_unique<char[]>(text.size()));
    std::memcpy(blocks_.back().get(), text.data(), text.size());
    return {blocks_.back().get(), text.size()};
  }
  // The unused tail of the previous block is abandoned.
  if (text.size() > left_) {
    blocks_.push_back(std::make_unique<char[]>(kBlockSize));
    cursor_ = blocks_.back().get();
    left_ = kBlockSize;
  }
  std::memcpy(cursor_, text.data(), text.size());
  std::string_view stored(cursor_, text.size());
  cursor_ += text.size();
  left_ -= text.size();
  return stored;
}

uint32_t IdTable::hash_text(std::string_view text) {
  const uint64_t hash = std::hash<std::string_view>{}(text);
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

void IdTable::reserve(size_t count) {
  // For example, a count of 100 gives 200, which rounds up to 256 slots, so the load stays at or
  // below one half.
  const size_t wanted = std::bit_ceil(std::max<size_t>(16, count * 2));
  if (wanted > slots_.size()) rehash(wanted);
}

void IdTable::rehash(size_t capacity) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  mask_ = capacity - 1;
  for (const Slot& slot : old) {
    if (slot.id == kNone) continue;
    size_t at = slot.hash & mask_;
    while (slots_[at].id != kNone) at = (at + 1) & mask_;
    slots_[at] = slot;
  }
}

}  // namespace tw::graph_detail
