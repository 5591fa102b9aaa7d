// Storage behind the graph's maps: an arena that keeps each text once at a stable address, and
// an open-addressing table from text to a 32-bit id whose keys live outside the table (the
// caller says where an id's text is), so a map entry costs eight bytes and no string copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tw::graph_detail {

/// Append-only text storage; views stay valid while the arena lives, also across moves.
class TextArena {
 public:
  std::string_view store(std::string_view text);
  size_t bytes() const { return bytes_; }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cursor_ = nullptr;
  size_t left_ = 0;
  size_t bytes_ = 0;
};

class IdTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  /// The id whose text (`text_of(id)`) equals `key`, or kNone.
  template <class TextOf>
  uint32_t find(std::string_view key, TextOf text_of) const {
    if (slots_.empty()) return kNone;
    const uint32_t hash = hash_text(key);
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.id == kNone) return kNone;
      if (slot.hash == hash && text_of(slot.id) == key) return slot.id;
    }
  }

  /// The id slot of `key`: holds its id, or kNone for a new key, which the caller must then set.
  template <class TextOf>
  uint32_t& slot(std::string_view key, TextOf text_of) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const uint32_t hash = hash_text(key);
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.id == kNone) {
        slot.hash = hash;
        ++size_;
        return slot.id;
      }
      if (slot.hash == hash && text_of(slot.id) == key) return slot.id;
    }
  }

  size_t size() const { return size_; }
  void reserve(size_t count);
  static uint32_t hash_text(std::string_view text);

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t id = kNone;
  };
  void rehash(size_t capacity);
  void grow() { rehash(slots_.empty() ? 16 : slots_.size() * 2); }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace tw::graph_detail
