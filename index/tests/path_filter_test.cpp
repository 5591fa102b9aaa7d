/*
 * Tests PathFilter's decisions on paths. These cover the secret rules on and off, the forms a
 * pattern can take, normalize_path, how patterns are cleaned and deduplicated, how from_repo
 * gathers root ignore files, and covers_subtree. Most checks go through expect_cases, which runs
 * should_ignore on each path and labels any failure with that path.
 */
#include "tw/index/path_filter.h"

#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

namespace tw::index {
namespace {

// One path and whether should_ignore must return true for it.
struct Case {
  const char* path;
  bool ignored;
};

void expect_cases(const PathFilter& filter, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    // Many cases share one EXPECT_EQ, so the trace tells which path failed.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(filter.should_ignore(c.path), c.ignored);
  }
}

TEST(PathFilter, SecretRulesWhenOn) {
  // Case of letters does not matter here (".ENV.Local", "server.PEM"), and the .example and
  // .sample forms of .env pass. A secret word in a name does not always match: api_token.txt and
  // api_token.cjs are ignored, but src/token.ts and tokenizer.py are not.
  const PathFilter filter({}, /*filter_secrets=*/true);
  expect_cases(
      filter,
      {
          {".env", true},          {"config/.ENV.Local", true}, {"certs/server.PEM", true},
          {"deploy/id_rsa", true}, {"api_token.txt", true},     {"my-password", true},
          {"api_token.cjs", true}, {"secrets", true},           {"token", true},
          {"a/Credentials", true}, {"deploy.key", true},        {".pem", true},
          {"db_passwd", true},     {".env.example", false},     {".ENV.Sample", false},
          {"src/token.ts", false}, {"tokenizer.py", false},     {"src/secrets/handler.ts", false},
          {"README.md", false},
      });
}

// Every word of the secret list matches, in the singular and the plural, and "private-key" in
// each of its spellings; a folder so named is refused with all it holds.
TEST(PathFilter, SecretWordsInEverySpelling) {
  // "private" and "key" may be joined by "-", by "_" or by nothing. A double underscore, a space
  // or an extra word between them breaks the match, and so does either word on its own.
  const PathFilter filter({}, /*filter_secrets=*/true);
  expect_cases(filter, {
                           {"password", true},
                           {"passwords", true},
                           {"config/passwords", true},
                           {"lib/passwords.txt", true},
                           {"passwd", true},
                           {"my_passwds", true},
                           {"token", true},
                           {"tokens", true},
                           {"api-tokens.json", true},
                           {"secret", true},
                           {"secrets", true},
                           {"credential", true},
                           {"Credentials", true},
                           {"private-key", true},
                           {"private-keys", true},
                           {"private_key", true},
                           {"deploy/private_keys", true},
                           {"private_key.txt", true},
                           {"PRIVATE-KEY.bak", true},
                           {"privatekey", true},
                           {"PrivateKeys", true},
                           {"old.private_key", true},
                           {"src/tokens.ts", false},
                           {"private-key.ts", false},
                           {"tokenizer", false},
                           {"passwordless", false},
                           {"private", false},
                           {"keys", false},
                           {"private__key", false},
                           {"private key", false},
                           {"private-api-key", false},
                           {"public-keys", false},
                       });
}

TEST(PathFilter, SecretRulesWhenOff) {
  // With the flag off and no patterns, nothing is ignored, so every secret match depends on
  // filter_secrets alone.
  const PathFilter filter({}, /*filter_secrets=*/false);
  expect_cases(filter,
               {{".env", false}, {"id_rsa", false}, {"api_token.txt", false}, {"a.pem", false}});
}

TEST(PathFilter, PatternForms) {
  const PathFilter filter({"node_modules", "dist/**", "src/gen", "*.log", "*.min.js", "*"},
                          /*filter_secrets=*/false);
  expect_cases(filter, {
                           {"node_modules", true},
                           {"web/node_modules", true},
                           {"web/node_modules/x/y.js", true},
                           {"lib/node_modules", true},
                           {"node_modules_old/a.js", false},
                           {"dist", true},
                           {"dist/a.js", true},
                           {"src/dist/a.js", false},
                           {"src/gen", true},
                           {"src/gen/a.ts", true},
                           {"app/src/gen/a.ts", true},
                           {"app/src/gen", false},
                           {"src/generated", false},
                           {"logs/debug.log", true},
                           {"debug.LOG", false},
                           {"debug.log.txt", false},
                           {"web/app.min.js", true},
                           {"*", true},
                           {"a/*/b.ts", true},
                           {"star.ts", false},
                       });
}

TEST(PathFilter, PathNormalisation) {
  struct NormCase {
    const char* in;
    const char* out;
  };
  // Leading "./" is removed repeatedly, along with surrounding spaces, one leading "/" and a
  // trailing "/" or "\". Backslashes become "/", but an inner "//" stays, so "./src//a.ts" becomes
  // "src//a.ts".
  constexpr NormCase kCases[] = {
      {"./build/", "build"},
      {"build\\", "build"},
      {"././a/b", "a/b"},
      {"./src//a.ts", "src//a.ts"},
      {"./", ""},
      {"  /x/  ", "x"},
      {"", ""},
      {"a\\b\\c.ts", "a/b/c.ts"},
  };
  for (const NormCase& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_path(c.in), c.out);
  }
  const PathFilter filter({"src"}, /*filter_secrets=*/true);
  // The lookup normalises its argument first, so "./src//a.ts" matches "src". Empty, "./" and "//"
  // are never ignored.
  expect_cases(filter, {{"./src//a.ts", true}, {"", false}, {"./", false}, {"//", false}});
}

TEST(PathFilter, PatternsAreCleanedAndKeptOnce) {
  const PathFilter filter({"./build/", "build\\", "  # comment", "  ", "/", "out", "build"},
                          /*filter_secrets=*/false);
  // "./build/" and "build\\" both become "build", and the later "build" is dropped. Comment and
  // blank entries vanish, but "/" is kept once as an empty pattern.
  EXPECT_EQ(filter.patterns(), (std::vector<std::string>{"build", "", "out"}));
  // A pattern that normalises to nothing never matches.
  expect_cases(filter, {{"x.ts", false}, {"build/a.ts", true}});
}

TEST(PathFilter, FromRepoReadsRootIgnoreFilesInOrder) {
  testing::TempRepo repo({
      {".tarn-wickignore", "# generated\r\ngen\r\n\r\n  vendor  \n"},
      {".tarnwickignore", "build\n"},
      {".quibignore", "extra\n"},
      {".quib_ignore", "gen\nlast\n"},
      {"sub/.tarn-wickignore", "nested\n"},
  });
  // Given patterns come first, then the four root files in a fixed order. CRLF endings, padding,
  // comments and blanks are removed, repeats such as "gen" keep their first place, and
  // sub/.tarn-wickignore is not read.
  const PathFilter filter = PathFilter::from_repo(repo.root(), {"build", "first"}, true);
  EXPECT_EQ(filter.patterns(),
            (std::vector<std::string>{"build", "first", "gen", "vendor", "extra", "last"}));
  EXPECT_TRUE(filter.filter_secrets());
}

TEST(PathFilter, FromRepoSkipsFilesThatAreNotUtf8) {
  testing::TempRepo repo({{".tarn-wickignore", "bad\xff\n"}, {".quibignore", "good\n"}});
  // The non-UTF-8 file adds nothing at all, and the files after it are still read.
  const PathFilter filter = PathFilter::from_repo(repo.root(), {}, false);
  EXPECT_EQ(filter.patterns(), (std::vector<std::string>{"good"}));
}

TEST(PathFilter, CoversSubtreeOnlyWhereEveryPathBelowIsIgnored) {
  const PathFilter filter({"node_modules", "dist/**", "src/gen", "*.d"}, /*filter_secrets=*/true);
  struct TreeCase {
    const char* dir;
    bool covered;
  };
  constexpr TreeCase kCases[] = {
      {"web/node_modules", true}, {"dist", true},     {"a/src/gen/x", true},
      {"types.d", false},         {"secrets", false}, {"src", false},
  };
  for (const TreeCase& c : kCases) {
    SCOPED_TRACE(c.dir);
    // "types.d" matches "*.d" itself, yet paths below it would not, so it is not covered. The same
    // holds for "secrets" and "src".
    EXPECT_EQ(filter.covers_subtree(c.dir), c.covered);
    if (c.covered) {
      // Each covered folder is tied to should_ignore by a path two levels below it.
      EXPECT_TRUE(filter.should_ignore(std::string(c.dir) + "/below/x.ts"));
    }
  }
}

}  // namespace
}  // namespace tw::index
