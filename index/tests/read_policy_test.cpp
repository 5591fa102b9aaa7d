#include "tw/index/read_policy.h"

#include "tw/index/indexer.h"
#include "tw/store/db.h"
#include "tw/store/files.h"
#include "tw/store/repos.h"
#include "tw/store/search.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tw::index {
namespace {

namespace fs = std::filesystem;

// A git working tree with a secret folder, a secret file, ignored files of every kind and links
// leading to each of them under innocent names.
class ReadPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(repo_.path(".git"));
    fs::create_symlink("secrets/vault_keys.py", repo_.path("vault_alias.py"));
    fs::create_symlink("../scratch/draft.ts", repo_.path("src/draft_alias.ts"));
    fs::create_symlink("secrets", repo_.path("vault"));
    fs::create_symlink(".env", repo_.path("env_alias.py"));
    ASSERT_EQ(::mkfifo(repo_.path("src/pipe.py").c_str(), 0644), 0);
  }

  ReadPolicy policy(std::vector<std::string> patterns = {"generated"}) const {
    Result<ReadPolicy> opened = ReadPolicy::open(repo_.root(), patterns, true);
    EXPECT_TRUE(opened) << opened.error();
    return std::move(*opened);
  }

  testing::TempRepo repo_{{".env", "API_KEY=env-marker\n"},
                          {".gitignore", "scratch/\n*.log.py\n"},
                          {".ignore", "local_only.py\n"},
                          {"secrets/vault_keys.py", "vault_master_key = 'k'\n"},
                          {"scratch/draft.ts", "export const draftMarker = 1;\n"},
                          {"src/main.py", "def main():\n    pass\n"},
                          {"src/run.log.py", "log_marker = 1\n"},
                          {"src/local_only.py", "local_marker = 1\n"},
                          {"src/generated/out.py", "gen_marker = 1\n"},
                          {"src/.hidden/x.py", "hidden_marker = 1\n"},
                          {"lib/api_token.txt", "t\n"}};
};

struct RefusalCase {
  const char* rel;
  /// The reason, or "" when the path may be read.
  std::string_view expected;
};

constexpr RefusalCase kRefusalCases[] = {
    {"src/main.py", ""},
    {"src/pipe.py", ""},  // the read refuses what is no regular file
    {"src/missing.py", ""},
    {".env", kSecretFile},
    {"secrets/vault_keys.py", kSecretFile},
    {"lib/api_token.txt", kSecretFile},
    {"vault_alias.py", kSecretFile},
    {"vault/vault_keys.py", kSecretFile},
    {"env_alias.py", kSecretFile},
    {"scratch/draft.ts", kIgnored},
    {"src/draft_alias.ts", kIgnored},
    {"src/run.log.py", kIgnored},
    {"src/local_only.py", kIgnored},
    {"src/generated/out.py", kIgnored},
    {"src/.hidden/x.py", kIgnored},
    {".gitignore", kIgnored},
    {"src/../.env", kSecretFile},
    {"src/../scratch/draft.ts", kIgnored},
    {"src/../src/main.py", ""},
    {"../outside.py", ""},  // the read refuses it as leaving the root
};

TEST_F(ReadPolicyTest, RefusesWhatTheWalkLeavesOut) {
  const ReadPolicy read_policy = policy();
  for (const RefusalCase& c : kRefusalCases) {
    SCOPED_TRACE(c.rel);
    EXPECT_EQ(read_policy.refusal(c.rel).value_or(""), c.expected);
  }
}

// The index run and the policy agree on every file of the fixture: what the run stores may be
// read, and nothing it leaves out may, links to secret or ignored files included.
TEST_F(ReadPolicyTest, AgreesWithTheIndexRun) {
  auto data = testing::TempRepo();
  Database db = Database::open(data.path("index.db")).value();
  const int64_t repo_id = store::repos::upsert_repo(db, "repo", repo_.root().string()).value();
  IndexOptions options;
  options.ignore_patterns = {"generated"};
  ASSERT_TRUE(Indexer(options).index_repo(db, repo_id, repo_.root()));
  const std::vector<FileEntry> files = store::files::get_all_files(db, repo_id).value();
  std::vector<std::string> stored;
  for (const FileEntry& file : files) stored.push_back(file.path);
  EXPECT_EQ(stored, (std::vector<std::string>{"src/main.py"}));
  EXPECT_TRUE(store::search::fts_search(db, "vault_master_key", repo_id, 10).value().empty());

  const ReadPolicy read_policy = policy();
  for (const RefusalCase& c : kRefusalCases) {
    SCOPED_TRACE(c.rel);
    const bool indexed = std::find(stored.begin(), stored.end(), c.rel) != stored.end();
    if (indexed) {
      EXPECT_FALSE(read_policy.refusal(c.rel));
    }
    if (!c.expected.empty()) {
      EXPECT_FALSE(indexed);
    }
  }
}

// The gate that readers ask gives the policy's reasons under the configured patterns; a root that
// cannot be opened refuses every path with the reason it could not be opened.
TEST_F(ReadPolicyTest, GateGivesThePolicysReasons) {
  Config config;
  config.ignore_patterns = {"generated"};
  const ReadGate gate = read_gate(repo_.root(), config);
  for (const RefusalCase& c : kRefusalCases) {
    SCOPED_TRACE(c.rel);
    EXPECT_EQ(gate(c.rel).value_or(""), c.expected);
  }
  const fs::path missing = repo_.path("missing");
  const Result<ReadPolicy> unopened = ReadPolicy::open(missing, {}, true);
  ASSERT_FALSE(unopened);
  const ReadGate closed = read_gate(missing, config);
  for (const char* rel : {"src/main.py", ""}) {
    EXPECT_EQ(closed(rel), unopened.error().message) << rel;
  }
}

TEST_F(ReadPolicyTest, SecretRulesOffLeaveOnlyTheIgnoreDecision) {
  Result<ReadPolicy> opened = ReadPolicy::open(repo_.root(), {}, false);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_FALSE(opened->refusal("secrets/vault_keys.py"));
  EXPECT_FALSE(opened->refusal("vault_alias.py"));
  EXPECT_EQ(opened->refusal("src/draft_alias.ts").value_or(""), kIgnored);
}

// A file hundreds of folders deep: one read decides each folder on the way once, and later reads
// below the same folders decide none again, with an ignore file half way down still in force.
TEST(ReadPolicyCost, EachFolderIsDecidedOncePerPolicy) {
  constexpr size_t kDepth = 300;
  std::string dir;
  for (size_t i = 0; i < kDepth; ++i) dir += (i == 0 ? "d" : "/d") + std::to_string(i);
  std::string half;
  for (size_t i = 0; i < kDepth / 2; ++i) half += (i == 0 ? "d" : "/d") + std::to_string(i);
  testing::TempRepo repo({{dir + "/a.py", "a = 1\n"},
                          {dir + "/b.tmp.py", "b = 1\n"},
                          {half + "/.gitignore", "*.tmp.py\n"}});
  fs::create_directory(repo.path(".git"));
  Result<ReadPolicy> policy = ReadPolicy::open(repo.root(), {}, true);
  ASSERT_TRUE(policy) << policy.error();
  EXPECT_FALSE(policy->refusal(dir + "/a.py"));
  EXPECT_EQ(policy->folders_examined(), kDepth);
  EXPECT_EQ(policy->refusal(dir + "/b.tmp.py").value_or(""), kIgnored);
  EXPECT_FALSE(policy->refusal(dir + "/a.py"));
  EXPECT_EQ(policy->folders_examined(), kDepth);
}

}  // namespace
}  // namespace tw::index
