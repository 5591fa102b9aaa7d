// The bounds of one tool call: how many entries a list argument keeps, how long a searched text
// may be, how much an observation may store and how long an answer may grow. The server applies
// them to every call before and after its handler. Pure functions, any thread.
#pragma once

#include "tw/mcp/jsonrpc.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::mcp::bounds {

/// Distinct entries a list argument (`files`, `changed_files`, `files_to_modify`, `symbols`) keeps.
inline constexpr size_t kMaxListEntries = 100;
/// Distinct queries one `batch_search` call runs.
inline constexpr size_t kMaxBatchQueries = 20;
/// Bytes of a searched text argument (`query`, `task`, `error`, and the `content` that the
/// `remember` router searches for) that are kept; also the longest query whose ranking the
/// context tools keep (`RankingCache`).
inline constexpr size_t kMaxQueryBytes = 16 * 1024;
/// Bytes of an observation's content; a longer one is refused.
inline constexpr size_t kMaxObservationBytes = 64 * 1024;
/// Symbols an observation may link; more are refused.
inline constexpr size_t kMaxLinkedSymbols = 100;
/// Bytes of an answer's text.
inline constexpr size_t kMaxAnswerBytes = 400 * 1000;

/// Leaves out the bad entries of every list argument of `tool` (one that is not a text, and in a
/// list of paths one holding a control character), naming each with its reason; deduplicates
/// (repeated texts keep their first place) and caps the list argument that the tool table names
/// for `tool`, and cuts its searched texts at a character boundary, in place. Returns the note
/// lines that say what was left out, empty when nothing was.
std::string bound_arguments(std::string_view tool, Json& arguments);

/// The text when it holds at most `max_bytes` bytes; else its lines up to the last line break
/// that leaves room for a closing line saying how many bytes were left out and how to narrow
/// the request (at a character boundary instead when that break would keep less than half the
/// room). The result never exceeds `max_bytes` (for a bound above the closing line's size).
std::string bound_answer(std::string text, size_t max_bytes = kMaxAnswerBytes);

/// The refusal of an observation whose content or linked symbols exceed their bounds, or empty.
std::string observation_refusal(std::string_view content, size_t linked_symbols);

}  // namespace tw::mcp::bounds
