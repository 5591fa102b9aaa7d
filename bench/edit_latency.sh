#!/usr/bin/env bash
# Edit latency through the real executable: `serve` on a copy of a source tree with a warm index,
# one file edited (a new function), one tool call; the time from the edit's write to the answer,
# with the wait before the re-index apart (the request sent 20 ms after the write, then the
# debounce interval), the server's split (walk and hash, filter, parse, database write, changed
# graph rows read, graph build, PageRank), its resident memory at start and its peak during the
# edit (with its anonymous and file-backed parts before the edit and after the answer: the
# file-backed pages are the index's map and the executable, the kernel's page cache), and the
# same call without an edit. Goals on the JDK sources: write to answer without the
# wait at most the no-change run plus 300 ms and under 1 s; peak RSS at most the start plus 10%.
# Usage: bench/edit_latency.sh [TREE FILE]...   (default: the JDK and Go trees of
#        /tmp/graph-trees, indexed already; TW_BIN_DIR=<build dir> to use an existing build;
#        TW_WORK=<folder> for the copies, /tmp by default)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="${TW_BIN_DIR:-$top/build/release}"
[[ -n "${TW_BIN_DIR:-}" ]] || "$top/scripts/build" release tarn-wick-mcp serve_bench >&2
exe="$bin/mcp/tarn-wick-mcp"
args=("$@")
[[ ${#args[@]} -gt 0 ]] || args=(/tmp/graph-trees/jdk java.base/java/util/ArrayList.java
                                 /tmp/graph-trees/go strings/strings.go)

work=$(mktemp -d "${TW_WORK:-/tmp}/edit-latency.XXXXXX")
trap 'rm -rf "$work"' EXIT
export NO_COLOR=1

for ((i = 0; i + 1 < ${#args[@]}; i += 2)); do
  tree=${args[i]}
  file=${args[i + 1]}
  [[ -f "$tree/.tarn-wick/index.db" ]] || { echo "skipped $tree: no index" >&2; continue; }
  # The server writes its data folder and the edit changes a file: work on a copy, warm.
  copy="$work/$(basename "$tree")"
  cp -a "$tree" "$copy"
  "$exe" index --repo "$copy" >/dev/null 2>&1
  "$bin/bench/serve_bench" edit "$exe" "$copy" "$file" "$work/serve.log" "${TW_EDITS:-3}"
  rm -rf "$copy"
done
