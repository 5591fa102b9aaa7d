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
    return find_hashed(hash_text(key), [&](uint32_t id) { return text_of(id) == key; });
  }

  /// The id slot of `key`: holds its id, or kNone for a new key, which the caller must then set.
  template <class TextOf>
  uint32_t& slot(std::string_view key, TextOf text_of) {
    return slot_hashed(hash_text(key), [&](uint32_t id) { return text_of(id) == key; });
  }

  // The same with a hash and a key test of the caller's (for keys that are more than a text).
  template <class Matches>
  uint32_t find_hashed(uint32_t hash, Matches matches) const {
    if (slots_.empty()) return kNone;
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.id == kNone) return kNone;
      if (slot.hash == hash && matches(slot.id)) return slot.id;
    }
  }
  /// The smallest matching id, where several slots of one hash may match.
  template <class Matches>
  uint32_t find_least_hashed(uint32_t hash, Matches matches) const {
    uint32_t least = kNone;
    if (slots_.empty()) return kNone;
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.id == kNone) return least;
      if (slot.hash == hash && slot.id < least && matches(slot.id)) least = slot.id;
    }
  }
  template <class Matches>
  uint32_t& slot_hashed(uint32_t hash, Matches matches) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.id == kNone) {
        slot.hash = hash;
        ++size_;
        return slot.id;
      }
      if (slot.hash == hash && matches(slot.id)) return slot.id;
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
