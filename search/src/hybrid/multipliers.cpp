// Path hints and the import and test-code penalty of hybrid search.
#include "tw/core/test_path.h"
#include "tw/core/text.h"
#include "tw/search/hybrid.h"

#include <algorithm>

namespace tw::hybrid {

namespace {

std::string slashes(std::string_view text) {
  std::string result(text);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

std::string prepare_hint(std::string_view hint) {
  std::string result = slashes(hint);
  std::string_view view = text::trim(result);
  while (!view.empty() && view.front() == '/') view.remove_prefix(1);
  while (!view.empty() && view.back() == '/') view.remove_suffix(1);
  return text::to_ascii_lower(view);
}

// The path must already be lowered and slash-normalised. A hint matches a whole path, or whole
// directory segments only. So "src/api" matches "lib/src/api/x.py" but not "src/apix/y.py". An
// empty hint never matches.
bool prepared_matches(std::string_view path, std::string_view hint) {
  if (hint.empty()) return false;
  if (path == hint) return true;
  const std::string dir = std::string(hint) + "/";
  return path.starts_with(dir) || path.find("/" + dir) != std::string_view::npos;
}

bool any_matches(std::string_view path, std::span<const std::string> hints) {
  return std::any_of(hints.begin(), hints.end(), [&](const std::string& hint) {
    // Each hint is prepared again on every call, once per candidate path.
    return prepared_matches(path, prepare_hint(hint));
  });
}

}  // namespace

bool path_hint_matches(std::string_view path, std::string_view hint) {
  return prepared_matches(text::to_ascii_lower(slashes(path)), prepare_hint(hint));
}

double path_hint_multiplier(std::string_view path, std::span<const std::string> include_hints,
                            std::span<const std::string> exclude_hints) {
  if (include_hints.empty() && exclude_hints.empty()) return 1.0;
  const std::string prepared = text::to_ascii_lower(slashes(path));
  // The include boost and the exclude penalty stack. A path matching both gets 1.25 × 0.55 =
  // 0.6875.
  double multiplier = any_matches(prepared, include_hints) ? 1.25 : 1.0;
  if (any_matches(prepared, exclude_hints)) multiplier *= 0.55;
  return multiplier;
}

double result_quality_multiplier(std::string_view kind, std::string_view path,
                                 std::string_view fqn) {
  const std::string lower_fqn = text::to_ascii_lower(fqn);
  // An import is recognised by its kind or by "::import " in the lowered FQN. Combined with the
  // test penalty below, the factor drops to 0.05 × 0.35 = 0.0175.
  double multiplier =
      kind == "import" || lower_fqn.find("::import ") != std::string::npos ? 0.05 : 1.0;
  const bool test_file = test_path::is_test_code_path(path);
  const bool test_fqn =
      lower_fqn.starts_with("test_") || lower_fqn.find("::test_") != std::string::npos;
  if (test_file || test_fqn) multiplier *= 0.35;
  return multiplier;
}

}  // namespace tw::hybrid
