#include "syntax/bounded_parse.h"

#include <algorithm>
#include <cstdint>

namespace tw::syntax {

namespace {

// Small enough that the deadline is looked at often inside one long token, large enough that the
// runtime's calls for more text cost nothing next to the lexing.
constexpr size_t kChunkBytes = size_t{64} << 10;

struct ChunkedText {
  std::string_view text;
  std::chrono::steady_clock::time_point deadline;
  // The parser's cancellation flag: set once the deadline has passed.
  size_t cancelled = 0;
};

const char* read_chunk(void* payload, uint32_t byte_index, TSPoint /*position*/,
                       uint32_t* bytes_read) {
  auto& input = *static_cast<ChunkedText*>(payload);
  *bytes_read = 0;
  if (byte_index >= input.text.size() || input.cancelled != 0) return "";
  // The first chunk is always given: a text that fits in it is left to the runtime's own checks.
  if (byte_index >= kChunkBytes && std::chrono::steady_clock::now() >= input.deadline) {
    input.cancelled = 1;  // the text ends here, and the parse stops at its next check
    return "";
  }
  *bytes_read = static_cast<uint32_t>(std::min(kChunkBytes, input.text.size() - byte_index));
  return input.text.data() + byte_index;
}

}  // namespace

TreePtr parse_within(TSParser* parser, std::string_view text,
                     std::chrono::steady_clock::time_point deadline) {
  if (text.size() > UINT32_MAX) return nullptr;
  ChunkedText input{text, deadline};
  ts_parser_set_cancellation_flag(parser, &input.cancelled);
  TreePtr tree(ts_parser_parse(parser, nullptr, {&input, read_chunk, TSInputEncodingUTF8}));
  ts_parser_set_cancellation_flag(parser, nullptr);
  // A tree made after the text was cut short is not the file's tree.
  if (input.cancelled != 0) tree.reset();
  // A parser left mid-parse would resume that parse on its next call: start it afresh instead.
  if (!tree) ts_parser_reset(parser);
  return tree;
}

}  // namespace tw::syntax
