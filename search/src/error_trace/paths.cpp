// Paths and query text taken from a pasted trace.
#include "tw/core/repo_path.h"
#include "tw/core/text.h"
#include "tw/search/error_trace.h"
#include "tw/store/search.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <unordered_set>

namespace tw::error_trace {

// Folding goes through repo_path::fold so trace paths and stored paths compare in the same folded
// form.
std::string normalize_path_str(std::string_view path) { return repo_path::fold(path); }

// Returns the path part of a matched file token. Everything up to the last "(" goes, then any
// leading brackets or quotes and any trailing brackets, quotes, "," or ";". For example
// "(/app/x.js" gives "/app/x.js", and "com.acme.Foo.bar(Foo.java" gives "Foo.java".
std::string_view trace_file_path(std::string_view file) {
  if (const size_t paren = file.rfind('('); paren != std::string_view::npos) {
    file.remove_prefix(paren + 1);
  }
  constexpr std::string_view kOpening = "([{<\"'`";
  constexpr std::string_view kClosing = ")]}>\"'`,;";
  while (!file.empty() && kOpening.find(file.front()) != std::string_view::npos) {
    file.remove_prefix(1);
  }
  while (!file.empty() && kClosing.find(file.back()) != std::string_view::npos) {
    file.remove_suffix(1);
  }
  return file;
}

std::string written_reference(const ResolvedLocation& location) {
  const std::string_view file = location.file;
  const size_t open = file.rfind('(');
  const bool closes = open != std::string_view::npos && file.find(')', open) == std::string::npos;
  return fmt::format("{}:{}{}", file, location.line, closes ? ")" : "");
}

namespace {

bool is_java_name_char(char c) {
  return c == '.' || c == '_' || c == '$' || c == '<' || c == '>' ||
         static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The package folders of a Java frame's class, "/"-terminated: the dotted name before the file's
// "(" without its last two parts (class and method) and without what precedes it (a module
// "java.base/" or a loader "app//"). Empty for a frame of the default package.
std::string java_package_folders(std::string_view file) {
  const size_t paren = file.rfind('(');
  if (paren == std::string_view::npos) return {};
  // The scan goes left from the "(" over name characters, so a module or loader prefix ending in
  // "/" is not included.
  size_t begin = paren;
  while (begin > 0 && is_java_name_char(file[begin - 1])) --begin;
  std::string_view package = file.substr(begin, paren - begin);
  // Two parts are dropped, the method and then the class. "com.acme.Foo.bar" becomes "com.acme"
  // and then "com/acme/", while "Foo.bar" runs out of dots and yields no folders.
  for (int part = 0; part < 2; ++part) {
    const size_t dot = package.rfind('.');
    if (dot == std::string_view::npos) return {};
    package = package.substr(0, dot);
  }
  // A name made only of dots yields no folders.
  if (package.find_first_not_of('.') == std::string_view::npos) return {};
  std::string folders(package);
  std::replace(folders.begin(), folders.end(), '.', '/');
  return folders + '/';
}

}  // namespace

FrameFile frame_file(std::string_view file) {
  const std::string_view path = trace_file_path(file);
  const bool bare = path.find_first_of("/\\") == std::string_view::npos;
  // Only a bare ".java" name gets package folders. The packaged flag then makes named_file require
  // that every one of those folders matches.
  const std::string package =
      bare && path.ends_with(".java") ? java_package_folders(file) : std::string();
  return {normalize_path_str(package + std::string(path)), !package.empty()};
}

namespace {

// Whether `longer` ends with "/" followed by `shorter`.
bool ends_with_component(std::string_view longer, std::string_view shorter) {
  // The "/" before the shorter path is required, so "src/xfoo.js" does not match "foo.js".
  return longer.size() > shorter.size() && longer.ends_with(shorter) &&
         longer[longer.size() - shorter.size() - 1] == '/';
}

}  // namespace

bool paths_match(std::string_view a, std::string_view b) {
  // The test is symmetric: either side may be the longer path.
  return a == b || ends_with_component(a, b) || ends_with_component(b, a);
}

std::string full_text_query(std::string_view text, size_t max_terms) {
  std::unordered_set<std::string> seen;
  bool over = false;
  std::string out;
  std::string piece;
  // Each finished word is kept once, unless it is a stop word. Characters that are neither white
  // space nor "_" or alphanumeric are dropped inside a word, so "foo.bar" becomes "foobar".
  const auto finish = [&] {
    if (!piece.empty() && !store::search::is_fts_stop_word(text::to_ascii_lower(piece)) &&
        !seen.contains(piece)) {
      // A new distinct word arriving after max_terms words are kept ends the scan.
      if (seen.size() == max_terms) {
        over = true;
      } else {
        seen.insert(piece);
        if (!out.empty()) out += ' ';
        out += piece;
      }
    }
    piece.clear();
  };
  size_t pos = 0;
  while (pos < text.size() && !over) {
    const size_t start = pos;
    const char32_t c = text::next_scalar(text, pos);
    if (text::is_white_space(c)) {
      finish();
    } else if (c == U'_' || text::is_alphanumeric(c)) {
      piece.append(text.substr(start, pos - start));
    }
  }
  finish();
  // The shortened query is used only when the text holds more distinct words than max_terms;
  // otherwise the text is returned unchanged.
  return over ? out : std::string(text);
}

}  // namespace tw::error_trace
