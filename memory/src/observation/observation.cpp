/*
 * Converts between `Observation` and the store's observation row, and implements the saving and
 * listing of observations for `SessionManager`. Saving writes the linked symbols as a JSON array
 * with `linked_symbols_to_json`. Reading turns each row back through `observation_of`, which
 * parses that array with a SAX handler that accepts only one flat array of strings. Both listings
 * pass the store a saturated limit and a sink that appends to a local vector, and they fail on any
 * unreadable row. Recall reuses the same helpers in recall.cpp, but skips unreadable rows instead.
 */
#include "tw/memory/observation.h"

#include "tw/core/json_sax.h"
#include "tw/core/saturate.h"
#include "tw/core/try.h"
#include "tw/memory/session.h"

#include "observation/rows.h"

#include <nlohmann/json.hpp>
#include <string>

namespace tw::memory {
namespace observation {
namespace {

// Accepts exactly one flat array of strings; anything nested or of another type stops the parse,
// so no stored value can drive the parser deep.
class SymbolsHandler : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Filled in document order by `string()`. The caller returns it only when the whole parse
  // succeeded.
  std::vector<std::string> symbols;

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  // A string outside the array is refused, so a bare JSON string document reads as the empty list.
  bool string(string_t& value) override {
    if (!in_array_) return false;
    symbols.push_back(std::move(value));
    return true;
  }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  // `done_` refuses a second array and `in_array_` a nested one: `[["a"]]` stops at the inner
  // bracket and gives the empty list.
  bool start_array(std::size_t) override {
    if (in_array_ || done_) return false;
    in_array_ = true;
    return true;
  }
  // Nested arrays are refused before they start, so this event always closes the one outer array.
  bool end_array() override {
    in_array_ = false;
    done_ = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool in_array_ = false;
  bool done_ = false;
};

}  // namespace

std::string linked_symbols_to_json(std::span<const std::string> symbols) {
  nlohmann::json array = nlohmann::json::array();
  for (const std::string& symbol : symbols) array.push_back(symbol);
  // An indent of -1 gives compact text such as ["a","b"]. ensure_ascii=false keeps non-ASCII
  // symbols as UTF-8, and `replace` writes invalid bytes as U+FFFD instead of throwing.
  return array.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> linked_symbols_from_json(std::string_view json) {
  SymbolsHandler handler;
  // Any refused event or syntax error fails the parse. Symbols gathered before the failure are
  // then dropped, not returned as a partial list.
  if (!json_sax::parse(json, handler)) return {};
  return std::move(handler.symbols);
}

Observation observation_of(const store::memory_rows::ObservationRow& row) {
  Observation obs;
  obs.id = row.id;
  obs.session_id = row.session_id;
  obs.obs_type = row.type;
  obs.content = row.content;
  obs.linked_symbols = linked_symbols_from_json(row.linked_symbols);
  obs.is_stale = row.is_stale;
  // A NULL reason in the row leaves `stale_reason` empty.
  if (row.stale_reason) obs.stale_reason.emplace(*row.stale_reason);
  obs.created_at = row.created_at;
  obs.auto_captured = row.auto_captured;
  return obs;
}

store::memory_rows::ObservationSink append_to(std::vector<Observation>& out) {
  // The sink holds `out` by reference, so it must not outlive the vector. Each caller uses it only
  // within one store call.
  return
      [&out](const store::memory_rows::ObservationRow& row) { out.push_back(observation_of(row)); };
}

// For example, UINT64_MAX becomes INT64_MAX instead of wrapping to -1, which SQLite would read as
// no limit.
int64_t sql_limit(uint64_t limit) { return saturate_cast<int64_t>(limit); }

}  // namespace observation

Result<int64_t, DbError> SessionManager::save_observation(
    std::string_view obs_type, std::string_view content,
    std::span<const std::string> linked_symbols) {
  const std::string symbols = observation::linked_symbols_to_json(linked_symbols);
  return store::memory_rows::insert_observation(db_, {session_id_, obs_type, content, symbols});
}

Result<std::vector<Observation>, DbError> SessionManager::get_session_observations(
    bool include_stale, uint64_t limit) {
  std::vector<Observation> out;
  // `Fail`: an unreadable row ends the listing with its error, and the partly filled `out` is
  // discarded.
  TW_RETURN_IF_ERROR(store::memory_rows::session_observations(
      db_, session_id_, include_stale, observation::sql_limit(limit),
      store::memory_rows::UnreadableRow::Fail, observation::append_to(out)));
  return out;
}

Result<std::vector<Observation>, DbError> SessionManager::get_auto_captured_history(
    uint64_t limit) {
  std::vector<Observation> out;
  TW_RETURN_IF_ERROR(store::memory_rows::auto_captured_observations(
      db_, observation::sql_limit(limit), store::memory_rows::UnreadableRow::Fail,
      observation::append_to(out)));
  return out;
}

}  // namespace tw::memory
