#include "tw/search/mentions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <utility>

namespace tw::search {
namespace {

// What a byte is to a word: no part, a part, or a part unless it belongs to the middle dot
// (C2 B7) that parts a package from a name in Go's assembly ("runtime·nanotime").
enum ByteClass : uint8_t { kSpace, kWord, kMaybe };

constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    const bool word = c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                      (c >= 'A' && c <= 'Z') || c >= 0x80;
    classes[static_cast<size_t>(c)] = word ? kWord : kSpace;
  }
  classes[0xC2] = kMaybe;
  classes[0xB7] = kMaybe;
  return classes;
}();

// Letters, digits, "_" and the bytes of other characters, but for the middle dot.
bool is_word_byte(std::string_view text, size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  const uint8_t kind = kByteClass[c];
  if (kind != kMaybe) return kind == kWord;
  if (c == 0xC2) return at + 1 >= text.size() || static_cast<unsigned char>(text[at + 1]) != 0xB7;
  return at == 0 || static_cast<unsigned char>(text[at - 1]) != 0xC2;
}

// Whether the line starting at `at` opens with a comment marker ("//", "#", "*", "/*", "--") and
// is no compiler directive.
bool starts_comment(std::string_view text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  const std::string_view rest = text.substr(std::min(at, text.size()));
  // Go's directives are code: "//go:linkname local remote" uses both names.
  if (rest.starts_with("//go:") || rest.starts_with("//export ")) return false;
  return rest.starts_with("//") || rest.starts_with("#") || rest.starts_with("*") ||
         rest.starts_with("/*") || rest.starts_with("--");
}

// A word's hash, a byte at a time as the scan meets them (a rotation and an exclusive or,
// cheap enough to run on every byte of the repository), then stirred once.
uint64_t hash_byte(uint64_t hash, unsigned char c) { return std::rotl(hash, 5) ^ c; }

uint64_t finish_hash(uint64_t hash) {
  hash *= 0x9E3779B97F4A7C15ULL;
  return hash ^ (hash >> 29);
}

uint64_t word_hash(std::string_view word) {
  uint64_t hash = 0;
  for (const char c : word) hash = hash_byte(hash, static_cast<unsigned char>(c));
  return finish_hash(hash);
}

// Each name looked for once, with the positions of the symbols that carry it. Most words of a
// text name no symbol: a bit filter turns them away before the open-addressed table is probed.
struct NameIndex {
  struct Slot {
    uint64_t hash = 0;
    uint32_t name = 0;  // position in `names` plus one; 0 for an empty slot
  };
  std::vector<uint64_t> filter;  // a power of two of 64-bit blocks
  std::vector<Slot> slots;       // a power of two, at most half full
  std::vector<std::string_view> names;
  std::vector<uint32_t> first;    // per name, where its holders start in `holders`; one more
  std::vector<uint32_t> holders;  // symbol positions, grouped by name, then by file
};

// The two bits of a hash in its filter block.
uint64_t filter_bits(uint64_t hash) {
  return (uint64_t{1} << (hash & 63)) | (uint64_t{1} << ((hash >> 6) & 63));
}

size_t filter_block(const NameIndex& index, uint64_t hash) {
  return static_cast<size_t>(hash >> 12) & (index.filter.size() - 1);
}

// The position of `word`, whose `word_hash` is `hash`, in `index.names`, or -1.
int64_t find_name(const NameIndex& index, std::string_view word, uint64_t hash) {
  const uint64_t bits = filter_bits(hash);
  if ((index.filter[filter_block(index, hash)] & bits) != bits) return -1;
  const size_t mask = index.slots.size() - 1;
  for (size_t at = static_cast<size_t>(hash >> 32) & mask;; at = (at + 1) & mask) {
    const NameIndex::Slot& slot = index.slots[at];
    if (slot.name == 0) return -1;
    if (slot.hash == hash && index.names[slot.name - 1] == word) return slot.name - 1;
  }
}

// The position of `name` in `index.names`, added (with no holders yet) when missing.
uint32_t add_name(NameIndex& index, std::string_view name) {
  const uint64_t hash = word_hash(name);
  const size_t mask = index.slots.size() - 1;
  size_t at = static_cast<size_t>(hash >> 32) & mask;
  for (; index.slots[at].name != 0; at = (at + 1) & mask) {
    const NameIndex::Slot& slot = index.slots[at];
    if (slot.hash == hash && index.names[slot.name - 1] == name) return slot.name - 1;
  }
  index.names.push_back(name);
  index.slots[at] = {hash, static_cast<uint32_t>(index.names.size())};
  return static_cast<uint32_t>(index.names.size() - 1);
}

NameIndex index_names(std::span<const tw::Symbol* const> symbols) {
  NameIndex index;
  index.slots.assign(std::bit_ceil(std::max<size_t>(symbols.size() * 2, 2)), {});
  std::vector<uint32_t> name_of(symbols.size());
  for (size_t i = 0; i < symbols.size(); ++i) name_of[i] = add_name(index, symbols[i]->name);
  // Holders grouped by name in symbol order, then by file within each name.
  index.first.assign(index.names.size() + 1, 0);
  for (const uint32_t name : name_of) ++index.first[name + 1];
  for (size_t name = 0; name < index.names.size(); ++name) {
    index.first[name + 1] += index.first[name];
  }
  index.holders.resize(symbols.size());
  std::vector<uint32_t> next(index.first.begin(), index.first.end() - 1);
  for (uint32_t i = 0; i < symbols.size(); ++i) index.holders[next[name_of[i]]++] = i;
  for (size_t name = 0; name < index.names.size(); ++name) {
    std::stable_sort(
        index.holders.begin() + index.first[name], index.holders.begin() + index.first[name + 1],
        [&](uint32_t a, uint32_t b) { return symbols[a]->file_path < symbols[b]->file_path; });
  }
  // About eight filter bits per name keep false passes near one in twenty.
  index.filter.assign(std::bit_ceil(std::max<size_t>(index.names.size() / 8, 1)), 0);
  for (const std::string_view name : index.names) {
    const uint64_t hash = word_hash(name);
    index.filter[filter_block(index, hash)] |= filter_bits(hash);
  }
  return index;
}

// What one thread has found: per symbol whether a use was seen; per name how many of its
// symbols still wait for one, the file it was last met in (a count of the files scanned) and the
// holders that file holds.
struct Marks {
  std::vector<uint8_t> found;
  std::vector<uint32_t> waiting;
  std::vector<uint32_t> met_in;
  std::vector<std::pair<uint32_t, uint32_t>> own;
  uint32_t scanned = 0;
};

Marks fresh_marks(const NameIndex& index, size_t symbols) {
  const size_t names = index.names.size();
  Marks marks{std::vector<uint8_t>(symbols, 0), std::vector<uint32_t>(names),
              std::vector<uint32_t>(names, 0), std::vector<std::pair<uint32_t, uint32_t>>(names)};
  for (size_t name = 0; name < names; ++name) {
    marks.waiting[name] = index.first[name + 1] - index.first[name];
  }
  return marks;
}

void mark(Marks& marks, size_t name, uint32_t symbol) {
  if (marks.found[symbol]) return;
  marks.found[symbol] = 1;
  --marks.waiting[name];
}

// Marks the symbols of `name` that a word at `row` (starting at `line` of `text`) of the file at
// `path` uses: every one of another file, and those of this file when the word is neither on
// their own rows nor on a comment line (their doc comment names them). A name's holders are grouped
// by file, so after its first word in a file only the file's own holders are looked at again.
void mark_name(std::span<const tw::Symbol* const> symbols, const NameIndex& index, size_t name,
               std::string_view path, std::string_view text, size_t line, uint32_t row,
               Marks& marks) {
  if (marks.waiting[name] == 0) return;
  if (marks.met_in[name] != marks.scanned) {
    marks.met_in[name] = marks.scanned;
    std::pair<uint32_t, uint32_t> own{index.first[name], index.first[name]};
    for (uint32_t h = index.first[name]; h < index.first[name + 1]; ++h) {
      if (symbols[index.holders[h]]->file_path != path) {
        mark(marks, name, index.holders[h]);
      } else {
        if (own.first == own.second) own.first = h;
        own.second = h + 1;
      }
    }
    marks.own[name] = own;
  }
  const auto [first, last] = marks.own[name];
  if (first == last || starts_comment(text, line)) return;
  for (uint32_t h = first; h < last; ++h) {
    const tw::Symbol& symbol = *symbols[index.holders[h]];
    if (row < symbol.span.start_row || row > symbol.span.end_row)
      mark(marks, name, index.holders[h]);
  }
}

// Marks the symbols whose name the text of the file at `path` uses.
void scan_file(std::string_view path, std::string_view text,
               std::span<const tw::Symbol* const> symbols, const NameIndex& index, Marks& marks) {
  ++marks.scanned;
  uint32_t row = 0;
  size_t line = 0;  // where the row starts
  size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\n') {
      ++row;
      line = ++at;
      continue;
    }
    if (kByteClass[c] == kSpace || (kByteClass[c] == kMaybe && !is_word_byte(text, at))) {
      ++at;
      continue;
    }
    const size_t start = at;
    uint64_t hash = hash_byte(0, c);
    ++at;
    while (at < text.size()) {
      const auto next = static_cast<unsigned char>(text[at]);
      const uint8_t kind = kByteClass[next];
      if (kind == kSpace || (kind == kMaybe && !is_word_byte(text, at))) break;
      hash = hash_byte(hash, next);
      ++at;
    }
    const int64_t name = find_name(index, text.substr(start, at - start), finish_hash(hash));
    if (name >= 0) {
      mark_name(symbols, index, static_cast<size_t>(name), path, text, line, row, marks);
    }
  }
}

// The text of `file`, or the empty text when it cannot be read.
std::string text_of(const TextFile& file, const RepoFiles& files) {
  Result<std::string> text =
      file.walked.empty() ? files.read_text(file.path) : files.read_walked(file.walked);
  return text ? std::move(*text) : std::string();
}

}  // namespace

std::vector<bool> named_elsewhere(std::span<const tw::Symbol* const> symbols,
                                  std::span<const TextFile> texts, const RepoFiles& files) {
  std::vector<bool> found(symbols.size(), false);
  if (symbols.empty()) return found;
  const NameIndex index = index_names(symbols);
  // Files are read and scanned on the pool, each thread marking what it found; a use is a use
  // whichever file shows it, so the union does not depend on the order.
  tbb::enumerable_thread_specific<Marks> marks([&] { return fresh_marks(index, symbols.size()); });
  tbb::parallel_for(tbb::blocked_range<size_t>(0, texts.size(), 16),
                    [&](const tbb::blocked_range<size_t>& range) {
                      Marks& local = marks.local();
                      for (size_t p = range.begin(); p != range.end(); ++p) {
                        scan_file(texts[p].path, text_of(texts[p], files), symbols, index, local);
                      }
                    });
  for (const Marks& local : marks) {
    for (size_t i = 0; i < local.found.size(); ++i) {
      if (local.found[i]) found[i] = true;
    }
  }
  return found;
}

}  // namespace tw::search
