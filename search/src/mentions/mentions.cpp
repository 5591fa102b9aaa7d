#include "tw/search/mentions.h"

#include "tw/core/language.h"

#include "word_bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <unordered_map>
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
// is no compiler directive. With `hash_is_code` (C, C++ and C# files) "#" opens a preprocessor
// line: "#define DECOMPRESS gzip_decompress" uses the name.
bool starts_comment(std::string_view text, size_t at, bool hash_is_code) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  const std::string_view rest = text.substr(std::min(at, text.size()));
  // Go's directives are code: "//go:linkname local remote" uses both names.
  if (rest.starts_with("//go:") || rest.starts_with("//export ")) return false;
  return rest.starts_with("//") || (rest.starts_with("#") && !hash_is_code) ||
         rest.starts_with("*") || rest.starts_with("/*") || rest.starts_with("--");
}

// Whether "#" opens preprocessor lines, not comments, in the file at `path`.
bool hash_opens_directives(std::string_view path) {
  const std::optional<Language> language = language_from_path(path);
  return language == Language::C || language == Language::Cpp || language == Language::CSharp;
}

constexpr uint64_t kHashMix = 0x9E3779B97F4A7C15ULL;

uint64_t mix(uint64_t hash, uint64_t chunk) { return std::rotl((hash ^ chunk) * kHashMix, 29); }

uint64_t load8(const char* bytes) {
  uint64_t chunk = 0;
  std::memcpy(&chunk, bytes, sizeof chunk);
  return chunk;
}

// The bytes of `word` from `at`, at most eight, as a little-endian number.
uint64_t chunk_at(std::string_view word, size_t at) {
  uint64_t chunk = 0;
  std::memcpy(&chunk, word.data() + at, std::min<size_t>(8, word.size() - at));
  return chunk;
}

// The low `bytes` bytes of `chunk`, `bytes` at most eight.
uint64_t low_bytes(uint64_t chunk, size_t bytes) {
  return bytes == 0 ? 0 : chunk & (~uint64_t{0} >> (64 - 8 * bytes));
}

uint64_t finish_hash(uint64_t hash) {
  hash *= kHashMix;
  return hash ^ (hash >> 29);
}

// A word's hash: its length and its bytes, eight at a time, the last eight padded with zeros; two
// pieces at least. `readable` bytes from the word's start may be read: a word of a text up to
// sixteen bytes long is read as two pieces with the bytes after it masked off, as branching on
// each length would cost more.
uint64_t word_hash(std::string_view word, size_t readable) {
  const size_t size = word.size();
  if (size <= 16 && readable >= 16) {
    const uint64_t first = low_bytes(load8(word.data()), std::min<size_t>(size, 8));
    const uint64_t second = low_bytes(load8(word.data() + 8), size - std::min<size_t>(size, 8));
    return finish_hash(mix(mix(size, first), second));
  }
  uint64_t hash = mix(size, chunk_at(word, 0));
  hash = mix(hash, size > 8 ? chunk_at(word, 8) : 0);
  for (size_t at = 16; at < size; at += 8) hash = mix(hash, chunk_at(word, at));
  return finish_hash(hash);
}

// Each name looked for once, with the positions of the symbols that carry it.
struct NameIndex {
  struct Slot {
    uint64_t hash = 0;
    uint32_t name = 0;  // position in `names` plus one; 0 for an empty slot
  };
  std::vector<Slot> slots;  // a power of two, at most half full
  std::vector<std::string_view> names;
  std::vector<uint64_t> hashes;  // per name
  /// The shortest and longest name: words of other lengths are not looked up.
  size_t shortest = 0;
  size_t longest = 0;
  std::vector<uint32_t> first;        // per name, where its holders start in `holders`; one more
  std::vector<uint32_t> holders;      // symbol positions, grouped by name, then by file
  std::vector<uint32_t> holder_file;  // per holder, its file's position in the texts scanned
};

// The file position of a symbol whose file is not scanned.
constexpr uint32_t kNotScanned = std::numeric_limits<uint32_t>::max();

// The two bits of a hash in its filter block.
uint64_t filter_bits(uint64_t hash) {
  return (uint64_t{1} << (hash & 63)) | (uint64_t{1} << ((hash >> 6) & 63));
}

// The position of `name` in `index.names`, added (with no holders yet) when missing.
uint32_t add_name(NameIndex& index, std::string_view name) {
  const uint64_t hash = word_hash(name, name.size());
  const size_t mask = index.slots.size() - 1;
  size_t at = static_cast<size_t>(hash >> 32) & mask;
  for (; index.slots[at].name != 0; at = (at + 1) & mask) {
    const NameIndex::Slot& slot = index.slots[at];
    if (slot.hash == hash && index.names[slot.name - 1] == name) return slot.name - 1;
  }
  index.names.push_back(name);
  index.hashes.push_back(hash);
  index.slots[at] = {hash, static_cast<uint32_t>(index.names.size())};
  return static_cast<uint32_t>(index.names.size() - 1);
}

NameIndex index_names(std::span<const tw::Symbol* const> symbols, std::span<const TextFile> texts) {
  NameIndex index;
  index.slots.assign(std::bit_ceil(std::max<size_t>(symbols.size() * 2, 2)), {});
  std::vector<uint32_t> name_of(symbols.size());
  for (size_t i = 0; i < symbols.size(); ++i) name_of[i] = add_name(index, symbols[i]->name);
  index.shortest = std::numeric_limits<size_t>::max();
  for (const std::string_view name : index.names) {
    index.shortest = std::min(index.shortest, name.size());
    index.longest = std::max(index.longest, name.size());
  }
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
  std::unordered_map<std::string_view, uint32_t> file_of;
  for (size_t p = 0; p < texts.size(); ++p) file_of.emplace(texts[p].path, p);
  index.holder_file.reserve(index.holders.size());
  for (const uint32_t holder : index.holders) {
    const auto it = file_of.find(symbols[holder]->file_path);
    index.holder_file.push_back(it == file_of.end() ? kNotScanned : it->second);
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
  /// The file scanned now is one where "#" opens a preprocessor line (`hash_opens_directives`).
  bool hash_is_code = false;
  // Most words of a text name no symbol, or one whose uses are all found: a bit filter of the
  // names still waited for turns them away before the table is probed. It is built again once an
  // eighth of its names stopped waiting.
  std::vector<uint64_t> filter;  // a power of two of 64-bit blocks
  uint32_t filtered = 0;         // the names waited for when it was built
  uint32_t finished = 0;         // the names that stopped waiting since
};

size_t filter_block(const Marks& marks, uint64_t hash) {
  return static_cast<size_t>(hash >> 12) & (marks.filter.size() - 1);
}

void build_filter(const NameIndex& index, Marks& marks) {
  std::fill(marks.filter.begin(), marks.filter.end(), 0);
  marks.filtered = 0;
  marks.finished = 0;
  for (size_t name = 0; name < index.names.size(); ++name) {
    if (marks.waiting[name] == 0) continue;
    const uint64_t hash = index.hashes[name];
    marks.filter[filter_block(marks, hash)] |= filter_bits(hash);
    ++marks.filtered;
  }
}

Marks fresh_marks(const NameIndex& index, size_t symbols) {
  const size_t names = index.names.size();
  Marks marks;
  marks.found.assign(symbols, 0);
  marks.waiting.resize(names);
  for (size_t name = 0; name < names; ++name) {
    marks.waiting[name] = index.first[name + 1] - index.first[name];
  }
  marks.met_in.assign(names, 0);
  marks.own.resize(names);
  // About eight filter bits per name keep false passes near one in twenty.
  marks.filter.assign(std::bit_ceil(std::max<size_t>(names / 8, 1)), 0);
  build_filter(index, marks);
  return marks;
}

void mark(Marks& marks, size_t name, uint32_t symbol) {
  if (marks.found[symbol]) return;
  marks.found[symbol] = 1;
  if (--marks.waiting[name] == 0) ++marks.finished;
}

// The position of `word`, whose `word_hash` is `hash`, in `index.names` when `marks` still waits
// for a use of that name, otherwise -1.
int64_t find_name(const NameIndex& index, const Marks& marks, std::string_view word,
                  uint64_t hash) {
  const uint64_t bits = filter_bits(hash);
  if ((marks.filter[filter_block(marks, hash)] & bits) != bits) return -1;
  const size_t mask = index.slots.size() - 1;
  for (size_t at = static_cast<size_t>(hash >> 32) & mask;; at = (at + 1) & mask) {
    const NameIndex::Slot& slot = index.slots[at];
    if (slot.name == 0) return -1;
    if (slot.hash == hash && marks.waiting[slot.name - 1] != 0 &&
        index.names[slot.name - 1] == word) {
      return slot.name - 1;
    }
  }
}

// The row of a position of a text and where that row starts, counted forward as positions
// grow: only the words that name a symbol need their row.
class Rows {
 public:
  explicit Rows(std::string_view text) : text_(text) {}

  void advance_to(size_t at) {
    for (;;) {
      const void* found = std::memchr(text_.data() + counted_, '\n', at - counted_);
      if (found == nullptr) break;
      line_ = static_cast<size_t>(static_cast<const char*>(found) - text_.data()) + 1;
      counted_ = line_;
      ++row_;
    }
    counted_ = at;
  }
  uint32_t row() const { return row_; }
  size_t line() const { return line_; }

 private:
  std::string_view text_;
  size_t counted_ = 0;  // newlines before this position are counted
  size_t line_ = 0;     // where the row starts
  uint32_t row_ = 0;
};

// Marks the symbols of `name` that a word at `at` of `text`, the text of the scanned file `file`,
// uses: every one of another file, and those of this file when the word is neither on their own
// rows nor on a comment line (their doc comment names them). A name's holders are grouped by file,
// so after its first word in a file only the file's own holders are looked at again.
void mark_name(std::span<const tw::Symbol* const> symbols, const NameIndex& index, size_t name,
               uint32_t file, std::string_view text, size_t at, Rows& rows, Marks& marks) {
  if (marks.met_in[name] != marks.scanned) {
    marks.met_in[name] = marks.scanned;
    std::pair<uint32_t, uint32_t> own{index.first[name], index.first[name]};
    for (uint32_t h = index.first[name]; h < index.first[name + 1]; ++h) {
      if (index.holder_file[h] != file) {
        mark(marks, name, index.holders[h]);
      } else {
        if (own.first == own.second) own.first = h;
        own.second = h + 1;
      }
    }
    marks.own[name] = own;
  }
  const auto [first, last] = marks.own[name];
  if (first == last) return;
  rows.advance_to(at);
  if (starts_comment(text, rows.line(), marks.hash_is_code)) return;
  for (uint32_t h = first; h < last; ++h) {
    const tw::Symbol& symbol = *symbols[index.holders[h]];
    if (rows.row() < symbol.span.start_row || rows.row() > symbol.span.end_row)
      mark(marks, name, index.holders[h]);
  }
}

// The word bytes of the block of `text` at `base`: the last block is read with zeros after the
// text, which are no part of a word.
uint64_t block_words(std::string_view text, size_t base) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + base;
  uint64_t high = 0;
  uint64_t words = 0;
  if (text.size() - base >= word_bytes::kBlock) {
    words = word_bytes::of_block(bytes, high);
  } else {
    std::array<unsigned char, word_bytes::kBlock> tail{};
    std::memcpy(tail.data(), bytes, text.size() - base);
    words = word_bytes::of_block(tail.data(), high);
  }
  // Bytes of other characters are rare in code: only they can belong to a middle dot.
  for (uint64_t rest = high; rest != 0; rest &= rest - 1) {
    const auto bit = static_cast<size_t>(std::countr_zero(rest));
    if (!is_word_byte(text, base + bit)) words &= ~(uint64_t{1} << bit);
  }
  return words;
}

// Marks the symbols of the name that `word`, at `start` of `text`, is, if it is one.
void look_up(std::string_view word, size_t start, uint32_t file, std::string_view text, Rows& rows,
             std::span<const tw::Symbol* const> symbols, const NameIndex& index, Marks& marks) {
  if (word.size() < index.shortest || word.size() > index.longest) return;
  const int64_t name = find_name(index, marks, word, word_hash(word, text.size() - start));
  if (name < 0) return;
  mark_name(symbols, index, static_cast<size_t>(name), file, text, start, rows, marks);
}

// Marks the symbols whose name the text of the file at `path` uses. A block's words start and
// end where its word bits change.
void scan_file(uint32_t file, std::string_view text, std::span<const tw::Symbol* const> symbols,
               const NameIndex& index, Marks& marks) {
  ++marks.scanned;
  Rows rows(text);
  bool in_word = false;
  size_t start = 0;
  uint64_t before = 0;  // the last bit of the block before
  for (size_t base = 0; base < text.size(); base += word_bytes::kBlock) {
    const uint64_t words = block_words(text, base);
    for (uint64_t changes = words ^ ((words << 1) | before); changes != 0; changes &= changes - 1) {
      const size_t at = base + static_cast<size_t>(std::countr_zero(changes));
      if (!in_word) {
        start = at;
      } else {
        look_up(text.substr(start, at - start), start, file, text, rows, symbols, index, marks);
      }
      in_word = !in_word;
    }
    before = words >> 63;
  }
  if (in_word) look_up(text.substr(start), start, file, text, rows, symbols, index, marks);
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
  const NameIndex index = index_names(symbols, texts);
  // Files are read and scanned on the pool, each thread marking what it found; a use is a use
  // whichever file shows it, so the union does not depend on the order.
  tbb::enumerable_thread_specific<Marks> marks([&] { return fresh_marks(index, symbols.size()); });
  tbb::parallel_for(tbb::blocked_range<size_t>(0, texts.size(), 16),
                    [&](const tbb::blocked_range<size_t>& range) {
                      Marks& local = marks.local();
                      for (size_t p = range.begin(); p != range.end(); ++p) {
                        local.hash_is_code = hash_opens_directives(texts[p].path);
                        scan_file(static_cast<uint32_t>(p), text_of(texts[p], files), symbols,
                                  index, local);
                        if (local.finished * 8 > local.filtered) build_filter(index, local);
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
