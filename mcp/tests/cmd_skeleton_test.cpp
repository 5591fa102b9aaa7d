// The console `skeleton` reads a file as the server's reading tools do: only inside the
// repository, never a secret or ignored file, never one over the configured size.
#include "console_fixture.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::cli::console_test {
namespace {

// Sets up a repository with a 1024-byte size limit, an ignore file naming ignored.py, a file under
// a folder named secrets, and an oversized file. The out folder sits beside the repository,
// outside it.
class SkeletonReadGate : public Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    dir_.write("repo/.tarn-wick.toml", "max_file_size = 1024\n");
    dir_.write("repo/.ignore", "ignored.py\n");
    dir_.write("repo/ts/cart.ts", "export function total() { return 1; }\n");
    dir_.write("repo/secrets/vault_keys.py", "def vault_key():\n    return 'k'\n");
    dir_.write("repo/ignored.py", "def hidden_away():\n    return 1\n");
    std::string big;
    while (big.size() <= 2048) big += "def padding():\n    return 1\n\n";
    dir_.write("repo/big.py", big);
    dir_.write("out/x.ts", "export function outside() { return 1; }\n");
    // This file is both outside the repository and under a secrets folder. Its case expects the
    // "outside" reason, which is therefore the one reported.
    dir_.write("out/secrets/s.ts", "export function outsideSecret() { return 1; }\n");
  }
};

TEST_F(SkeletonReadGate, RefusesWhatTheServerWouldNotRead) {
  struct Case {
    std::string file;
    std::string reason;  // part of the error
  };
  const std::string out = dir_.path("out").string();
  const std::string inside = repo().string();
  // Outside paths are spelled as absolute paths, as ".." going up from the repository, and as a
  // climb out after entering ts. Relative spellings inside the repository get errors that name the
  // relative path.
  const Case cases[] = {
      {out + "/x.ts", "leads outside the repository"},
      {out + "/secrets/s.ts", "leads outside the repository"},
      {inside + "/../out/x.ts", "leads outside the repository"},
      {"../out/x.ts", "leads outside the repository"},
      {"ts/../../out/x.ts", "leads outside the repository"},
      {"/usr/lib/python3.11/os.py", "leads outside the repository"},
      {"secrets/vault_keys.py", "Skipped secrets/vault_keys.py: secret file"},
      {inside + "/secrets/vault_keys.py", "secret file"},
      {"ignored.py", "Skipped ignored.py: ignored"},
      {"big.py", "larger than 1024 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Every refusal exits with 1, prints nothing on stdout, and starts its message with "Error: ".
    const ProcessResult result = run({"skeleton", c.file, "--repo", inside});
    EXPECT_EQ(result.exit_code, 1) << describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("Error: ")) << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
  }
}

TEST_F(SkeletonReadGate, ReadsARepositoryFileInEverySpelling) {
  // A plain relative path, one with "./" and a doubled slash, and an absolute path all name the
  // same allowed file.
  for (const std::string& file :
       {std::string("ts/cart.ts"), std::string("./ts//cart.ts"), repo().string() + "/ts/cart.ts"}) {
    SCOPED_TRACE(file);
    const ProcessResult result = run({"skeleton", file, "--repo", repo().string()});
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_NE(result.out.find("export function total()"), std::string::npos) << result.out;
  }
}

}  // namespace
}  // namespace tw::cli::console_test
