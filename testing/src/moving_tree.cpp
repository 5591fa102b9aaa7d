/*
 * Builds a small source tree in several languages and a fixed script of moves, renames, edits and
 * deletions to apply to it, so a test can compare what an indexer keeps after each step.
 * write_tree must run first, and the script's steps only make sense applied in order, since later
 * steps move paths that earlier ones created. Each step carries an edge as source, target and
 * file, the form holds() looks for in a list of edges. copy_tree copies a tree while skipping
 * dotted names, and rows_text turns nodes and edges into one sorted text for comparison.
 */
#include "tw/testing/moving_tree.h"

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace tw::testing::moving_tree {
namespace {

namespace fs = std::filesystem;

// applyDiscount calls roundCents in the same file, so the edge between them follows the file
// through the first and third steps.
constexpr std::string_view kPricing =
    "export function roundCents(x: number): number { return Math.round(x * 100) / 100; }\n"
    "export function applyDiscount(price: number, rate: number): number {\n"
    "  return roundCents(price * (1 - rate));\n"
    "}\n";
// Imports by the relative path "./pricing"; the third step rewrites this import when the module
// moves and is renamed.
constexpr std::string_view kCart =
    "import { applyDiscount } from \"./pricing\";\n"
    "export function total(price: number): number { return applyDiscount(price, 0.1); }\n";
// ping calls pong and pong calls ping, so edges run both ways; the folder steps check one
// direction each.
constexpr std::string_view kCycle =
    "package shop\n\n"
    "func ping(n int) int {\n\tif n == 0 {\n\t\treturn 0\n\t}\n\treturn pong(n - 1)\n}\n\n"
    "func pong(n int) int { return ping(n) }\n";
// The only caller of ping from another file; the step that moves the folder back deletes it.
constexpr std::string_view kRun =
    "package shop\n\nimport \"fmt\"\n\nfunc Run() { fmt.Println(ping(3)) }\n";
// parse calls measure; the sixth step renames this file and writes a new lib.rs whose start calls
// parse.
constexpr std::string_view kLib =
    "pub fn parse(s: &str) -> usize { measure(s) }\n"
    "fn measure(s: &str) -> usize { s.len() }\n";
// twice calls add in the same file; the fifth step moves the file and appends thrice, which calls
// both twice and add.
constexpr std::string_view kUtil =
    "#include \"util.h\"\n"
    "int add(int a, int b) { return a + b; }\n"
    "int twice(int x) { return add(x, x); }\n";

// Truncates any earlier content and creates missing parent folders; a failure to open or write
// shows as a bad stream and throws.
void write(const fs::path& root, std::string_view relative, std::string_view content) {
  const fs::path file = root / relative;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Creates the destination's folders first, so a file can move into a folder that does not exist
// yet; fs::rename throws on failure.
void move(const fs::path& root, std::string_view from, std::string_view to) {
  fs::create_directories((root / to).parent_path());
  fs::rename(root / from, root / to);
}

// Quotes present values so that an empty string ('') stays distinct from an absent one (-).
std::string optional_text(const std::optional<std::string>& text) {
  return text ? fmt::format("'{}'", *text) : std::string("-");
}

// Puts every field of a node on one line, so a change to any field shows in the text; each
// parameter is "(name type default)".
std::string node_line(const CodeNode& n) {
  std::string params;
  for (const Parameter& p : n.params) {
    params += fmt::format("({} {} {})", p.name, optional_text(p.type_annotation),
                          optional_text(p.default_value));
  }
  return fmt::format(
      "node {} kind={} name={} file={} lang={} sig='{}' doc={} body={} bytes={}-{} at={}:{}-{}:{} "
      "parent={} exported={} returns={} params=[{}] lines={} complexity={} layer={}\n",
      n.fqn.text, to_string(n.kind), n.name, n.file_path, to_string(n.language), n.signature,
      optional_text(n.docstring), n.body_hash, n.span.start_byte, n.span.end_byte, n.span.start_row,
      n.span.start_col, n.span.end_row, n.span.end_col, optional_text(n.parent_fqn), n.is_exported,
      optional_text(n.return_type), params, n.line_count, n.complexity, optional_text(n.layer));
}

// An edge without a span prints "-" in its place.
std::string edge_line(const CodeEdge& e) {
  const std::string span =
      e.span ? fmt::format("{}-{} at={}:{}-{}:{}", e.span->start_byte, e.span->end_byte,
                           e.span->start_row, e.span->start_col, e.span->end_row, e.span->end_col)
             : std::string("-");
  return fmt::format("edge {} -> {} kind={} file={} span={}\n", e.source.text, e.target.text,
                     to_string(e.kind), e.file_path, span);
}

}  // namespace

// Writes the starting tree into `root`.
void write_tree(const fs::path& root) {
  write(root, "ts/pricing.ts", kPricing);
  write(root, "ts/cart.ts", kCart);
  // ts/a/m.ts and ts/b/m.ts share the stem m; b imports fa from a and also calls it at top level.
  write(root, "ts/a/m.ts", "export function fa(): number { return 1; }\n");
  write(root, "ts/b/m.ts",
        "import { fa } from \"../a/m\";\nexport function fb(): number { return 2; }\nfa();\n");
  write(root, "go/cycle.go", kCycle);
  write(root, "go/run.go", kRun);
  write(root, "rs/lib.rs", kLib);
  // No file defines report until the step that writes rs/report.rs.
  write(root, "rs/main.rs", "fn main() { report(parse(\"x\")); }\n");
  write(root, "c/util.c", kUtil);
  // The tree's only Python file, deleted in the fifth step.
  write(root, "py/app.py", "def main():\n    return 1\n");
}

// A function-local static built on first call, so every caller shares one list.
const std::vector<Step>& script() {
  static const std::vector<Step> steps = {
      {"move a file into a new folder",
       [](const fs::path& root) { move(root, "ts/pricing.ts", "ts/lib/pricing.ts"); },
       {"pricing::applyDiscount", "pricing::roundCents", "ts/lib/pricing.ts"}},
      {"rename a folder",
       [](const fs::path& root) { move(root, "go", "golang"); },
       {"cycle::pong", "cycle::ping", "golang/cycle.go"}},
      {"rename a file and edit its importer",
       [](const fs::path& root) {
         // Renames the module and rewrites the importer to the new path; the discount also changes
         // from 0.1 to 0.2, so the body changes as well.
         move(root, "ts/lib/pricing.ts", "ts/lib/prices.ts");
         write(root, "ts/cart.ts",
               "import { applyDiscount } from \"./lib/prices\";\n"
               "export function total(price: number): number { return applyDiscount(price, 0.2); "
               "}\n");
       },
       {"cart::total", "prices::applyDiscount", "ts/cart.ts"}},
      // The top-level call's edge is made by both files now: the first in walk order keeps it.
      {"edit two files of one stem",
       [](const fs::path& root) {
         // a/m.ts now makes the same top-level call to fa that b/m.ts makes; fb returning 3
         // changes b/m.ts too.
         write(root, "ts/a/m.ts", "export function fa(): number { return 1; }\nfa();\n");
         write(
             root, "ts/b/m.ts",
             "import { fa } from \"../a/m\";\nexport function fb(): number { return 3; }\nfa();\n");
       },
       {"m::__top_level__", "m::fa", "ts/a/m.ts"}},
      {"move and edit a file, delete another",
       [](const fs::path& root) {
         // The file is moved and then overwritten at its new path, so one step both moves and
         // edits it.
         move(root, "c/util.c", "native/util.c");
         write(root, "native/util.c",
               std::string(kUtil) + "int thrice(int x) { return add(twice(x), x); }\n");
         // Deletes a file in the same step as the move.
         fs::remove(root / "py/app.py");
       },
       {"util::thrice", "util::twice", "native/util.c"}},
      {"rename a file and write a new one in its place",
       [](const fs::path& root) {
         // After the rename the old path is reused: lib::start calls parse, which now lives in
         // rs/text.rs.
         move(root, "rs/lib.rs", "rs/text.rs");
         write(root, "rs/lib.rs", "pub fn start() -> usize { parse(\"x\") }\n");
       },
       {"lib::start", "text::parse", "rs/lib.rs"}},
      {"move a folder back and delete a file in it",
       [](const fs::path& root) {
         // Undoes the second step's folder rename, then deletes run.go inside the restored folder.
         move(root, "golang", "go");
         fs::remove(root / "go/run.go");
       },
       {"cycle::ping", "cycle::pong", "go/cycle.go"}},
      // The files below calling into the changed ones are left as they are.
      // The caller's import still names the old module: its call reaches no other file's
      // namesake.
      {"rename a file whose caller is not edited",
       [](const fs::path& root) { move(root, "ts/lib/prices.ts", "ts/lib/cost.ts"); },
       {"cart::total", "prices::applyDiscount", "ts/cart.ts"}},
      {"define a name that a call found nowhere",
       [](const fs::path& root) { write(root, "rs/report.rs", "pub fn report(n: usize) {}\n"); },
       {"main::main", "report::report", "rs/main.rs"}},
      {"delete the definition a call found",
       [](const fs::path& root) { fs::remove(root / "rs/report.rs"); },
       {"main::main", "report", "rs/main.rs"}},
      // A top-level call that two files of one stem make is stored once, under the first of them
      // in walk order that makes it.
      {"drop a shared call from the file holding it",
       [](const fs::path& root) {
         // Removes a/m.ts's top-level call, leaving ts/b/m.ts as the only file that makes it.
         write(root, "ts/a/m.ts", "export function fa(): number { return 1; }\n");
       },
       {"m::__top_level__", "m::fa", "ts/b/m.ts"}},
      {"make a shared call again in an earlier file",
       [](const fs::path& root) {
         // Restores a/m.ts's call; a/m.ts again comes first of the two files in walk order.
         write(root, "ts/a/m.ts", "export function fa(): number { return 1; }\nfa();\n");
       },
       {"m::__top_level__", "m::fa", "ts/a/m.ts"}},
      {"move the file holding a shared call past the other",
       [](const fs::path& root) { move(root, "ts/a/m.ts", "ts/c/m.ts"); },
       {"m::__top_level__", "m::fa", "ts/b/m.ts"}},
  };
  // Returns a reference to the static list, which lives until the program ends.
  return steps;
}

// Copies regular content from `from` into `to`, overwriting files that exist; files in `to` that
// are absent from `from` stay.
void copy_tree(const fs::path& from, const fs::path& to) {
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator();
       ++it) {
    // A dotted name, such as a version-control folder, is skipped along with everything below it;
    // for a dotted file, disabling recursion has no effect.
    if (it->path().filename().string().starts_with(".")) {
      it.disable_recursion_pending();
      continue;
    }
    // Keeps the file's path relative to `from`, so "from/ts/cart.ts" becomes "to/ts/cart.ts".
    const fs::path target = to / fs::relative(it->path(), from);
    if (it->is_directory()) {
      fs::create_directories(target);
    } else {
      fs::create_directories(target.parent_path());
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
    }
  }
}

// Sorting makes the text independent of the order of the input lists; duplicate lines are kept.
// Since 'e' sorts before 'n', all edge lines come before all node lines.
std::string rows_text(const std::vector<CodeNode>& nodes, const std::vector<CodeEdge>& edges) {
  std::vector<std::string> lines;
  for (const CodeNode& n : nodes) lines.push_back(node_line(n));
  for (const CodeEdge& e : edges) lines.push_back(edge_line(e));
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// Matches on source text, target text and file only, so an edge with a different kind or span
// still counts.
bool holds(const std::vector<CodeEdge>& edges, const KeptEdge& edge) {
  return std::any_of(edges.begin(), edges.end(), [&](const CodeEdge& e) {
    return e.source.text == edge.source && e.target.text == edge.target &&
           e.file_path == edge.file_path;
  });
}

}  // namespace tw::testing::moving_tree
