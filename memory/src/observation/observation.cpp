#include "tw/memory/observation.h"

#include "tw/core/json_sax.h"
#include "tw/core/saturate.h"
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
  std::vector<std::string> symbols;

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool string(string_t& value) override {
    if (!in_array_) return false;
    symbols.push_back(std::move(value));
    return true;
  }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool start_array(std::size_t) override {
    if (in_array_ || done_) return false;
    in_array_ = true;
    return true;
  }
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
  return array.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> linked_symbols_from_json(std::string_view json) {
  SymbolsHandler handler;
  if (!json_sax::parse(json, handler)) return {};
  return std::move(handler.symbols);
}

Result<Observation, DbError> parse_observation(const Statement& row) {
  Observation obs;
  auto symbols = row.column_text_view(4);
  if (!symbols) return fail(std::move(symbols).error());
  obs.linked_symbols = linked_symbols_from_json(*symbols);

  auto id = row.column_int64(0);
  if (!id) return fail(std::move(id).error());
  obs.id = *id;
  std::string* const texts[] = {&obs.session_id, &obs.obs_type, &obs.content};
  for (int i = 0; i < 3; ++i) {
    auto value = row.column_text(i + 1);
    if (!value) return fail(std::move(value).error());
    *texts[i] = std::move(*value);
  }
  auto stale = row.column_int64(5);
  if (!stale) return fail(std::move(stale).error());
  obs.is_stale = *stale != 0;
  auto reason = row.column_optional_text(6);
  if (!reason) return fail(std::move(reason).error());
  obs.stale_reason = std::move(*reason);
  auto created = row.column_text(7);
  if (!created) return fail(std::move(created).error());
  obs.created_at = std::move(*created);
  auto automatic = row.column_int64(8);
  if (!automatic) return fail(std::move(automatic).error());
  obs.auto_captured = *automatic != 0;
  return obs;
}

Result<std::vector<Observation>, DbError> read_observations(Statement& stmt,
                                                            UnreadableRow unreadable) {
  std::vector<Observation> out;
  while (true) {
    auto has_row = stmt.step();
    if (!has_row) return fail(std::move(has_row).error());
    if (!*has_row) break;
    auto obs = parse_observation(stmt);
    if (obs) {
      out.push_back(std::move(*obs));
    } else if (unreadable == UnreadableRow::Fail) {
      return fail(std::move(obs).error());
    }
  }
  return out;
}

int64_t sql_limit(uint64_t limit) { return saturate_cast<int64_t>(limit); }

}  // namespace observation

namespace {

constexpr char kInsertObservation[] =
    "INSERT INTO observations (session_id, type, content, linked_symbols, auto_captured) VALUES "
    "(?1, ?2, ?3, ?4, 0)";
// Equal creation times (they have whole seconds) fall back to the row id, so that the newest note
// comes first and the order never depends on the query plan.
constexpr char kSessionObservations[] =
    "SELECT id, session_id, type, content, linked_symbols, is_stale, stale_reason, created_at, "
    "auto_captured FROM observations WHERE session_id = ?1 AND is_stale = 0 ORDER BY created_at "
    "DESC, id DESC LIMIT ?2";
constexpr char kSessionObservationsWithStale[] =
    "SELECT id, session_id, type, content, linked_symbols, is_stale, stale_reason, created_at, "
    "auto_captured FROM observations WHERE session_id = ?1 ORDER BY created_at DESC, id DESC "
    "LIMIT ?2";
constexpr char kAutoCapturedHistory[] =
    "SELECT id, session_id, type, content, linked_symbols, is_stale, stale_reason, created_at, "
    "auto_captured FROM observations WHERE auto_captured = 1 ORDER BY created_at DESC, id DESC "
    "LIMIT ?1";

}  // namespace

Result<int64_t, DbError> SessionManager::save_observation(
    std::string_view obs_type, std::string_view content,
    std::span<const std::string> linked_symbols) {
  auto stmt = db_.prepare_cached(kInsertObservation);
  if (!stmt) return fail(std::move(stmt).error());
  const std::string symbols = observation::linked_symbols_to_json(linked_symbols);
  stmt->bind_text(1, session_id_)
      .bind_text(2, obs_type)
      .bind_text(3, content)
      .bind_text(4, symbols);
  auto ran = stmt->execute();
  if (!ran) return fail(std::move(ran).error());
  return db_.last_insert_rowid();
}

Result<std::vector<Observation>, DbError> SessionManager::get_session_observations(
    bool include_stale, uint64_t limit) {
  auto stmt =
      db_.prepare_cached(include_stale ? kSessionObservationsWithStale : kSessionObservations);
  if (!stmt) return fail(std::move(stmt).error());
  stmt->bind_text(1, session_id_).bind_int64(2, observation::sql_limit(limit));
  return observation::read_observations(*stmt, observation::UnreadableRow::Fail);
}

Result<std::vector<Observation>, DbError> SessionManager::get_auto_captured_history(
    uint64_t limit) {
  auto stmt = db_.prepare_cached(kAutoCapturedHistory);
  if (!stmt) return fail(std::move(stmt).error());
  stmt->bind_int64(1, observation::sql_limit(limit));
  return observation::read_observations(*stmt, observation::UnreadableRow::Fail);
}

}  // namespace tw::memory
