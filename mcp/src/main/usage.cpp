/*
 * Builds the command-line help as one string literal, so nothing is assembled at run time.
 */
#include "tw/mcp/cli.h"

namespace tw::cli {

// The view points into a string literal with static storage, so it stays valid for the whole run
// and callers may keep it.
std::string_view usage_text() {
  // Adjacent literals join at compile time, so TW_VERSION must expand to a string literal. The raw
  // string keeps the JSON example's quotes and braces and every line break as written, and it ends
  // with a newline before the closing delimiter. The defaults shown (depth 10, limit 20, threshold
  // 0.8) are plain text: nothing here ties them to the values the commands really use, so they
  // must be edited by hand.
  return "tarn-wick " TW_VERSION R"( - Local-First Graph-RAG Context Engine for AI Coding Agents

USAGE:
    tarn-wick-mcp <COMMAND> [OPTIONS]

COMMANDS:
    serve, mcp     Start MCP server (stdio transport for Claude Code)
    index           Index a repository
    status          Show index status
    search <query>  Search code context
    skeleton <file> Show skeleton of a file
    init            Generate default .tarn-wick.toml config
    stats           Show comprehensive codebase analytics
    gain            Show token savings analytics
    trace <a> <b>   Find execution path between two symbols
    dead-code       List potentially dead code (0 incoming deps)
    hot-spots       Show most important/connected symbols (PageRank)
    discover        Analyze Claude Code usage for missed opportunities
    duplicates      Find duplicate/similar functions
    analyze         Auto-detect rules and suggest .tarn-wick.toml config
    doctor          Diagnose install, repo index, and agent configs
    bench           Run a local index benchmark
    update          Re-run the public installer for latest or requested version
    setup-agents    Configure Claude, Cursor, VS Code, Windsurf, and Zed
    version         Show version
    help            Show this help

OPTIONS:
    --repo <path>          Repository path (default: current directory)
    --detail <level>       Skeleton detail: minimal, standard, detailed
    --depth <n>            Max depth for trace (default: 10)
    --limit <n>            Limit for hot-spots (default: 20)
    --include-exported     Include exported symbols in dead-code
    --threshold <f>        Similarity threshold for duplicates (default: 0.8)
    --json                 Emit JSON for supported commands

EXAMPLES:
    tarn-wick-mcp serve --repo /path/to/project
    tarn-wick-mcp index --repo .
    tarn-wick-mcp search "how does authentication work?"
    tarn-wick-mcp skeleton src/auth.ts --detail minimal
    tarn-wick-mcp stats --repo /path/to/project
    tarn-wick-mcp trace handleAuth validateToken
    tarn-wick-mcp dead-code --repo .
    tarn-wick-mcp hot-spots --limit 10
    tarn-wick-mcp discover
    tarn-wick-mcp init
    tarn-wick-mcp doctor --json
    tarn-wick-mcp bench --repo .
    tarn-wick-mcp update --version v0.1.0
    tarn-wick-mcp setup-agents --all --repo .

CLAUDE CODE INTEGRATION:
    Add to ~/.claude/settings.json:
    {
        "mcpServers": {
            "tarn-wick": {
                "command": "tarn-wick-mcp",
                "args": ["serve", "--repo", "/path/to/project"]
            }
        }
    }
)";
}

}  // namespace tw::cli
