#!/usr/bin/env bash
# The server through the real executable over pipes: round-trip latency of tools/list and of a
# small tool call on a small repository, then, for each source tree (default: the JDK and Go trees
# of /tmp/graph-trees, indexed already), the time from start to the answer of `initialize` on the
# warm index with its split and the serving process's peak RSS. Goals: round trip < 1 ms,
# initialize < 1 s on the warm JDK index, RSS < 400 MB.
# Usage: bench/serve.sh [TREE...]   (TW_BIN_DIR=<build dir> to use an existing release build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="${TW_BIN_DIR:-$top/build/release}"
[[ -n "${TW_BIN_DIR:-}" ]] || "$top/scripts/build" release tarn-wick-mcp serve_bench >&2
exe="$bin/mcp/tarn-wick-mcp"
trees=("$@")
[[ ${#trees[@]} -gt 0 ]] || trees=(/tmp/graph-trees/jdk /tmp/graph-trees/go)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NO_COLOR=1

mkdir -p "$work/small/src"
printf 'def add(a, b):\n    return a + b\n\n\ndef sub(a, b):\n    return add(a, -b)\n' \
  >"$work/small/src/small.py"
"$exe" index --repo "$work/small" >/dev/null 2>&1
"$bin/bench/serve_bench" roundtrip "$exe" "$work/small"

for tree in "${trees[@]}"; do
  [[ -f "$tree/.tarn-wick/index.db" ]] || { echo "skipped $tree: no index" >&2; continue; }
  # The server writes its data folder: serve a copy, warm (its index is up to date).
  copy="$work/$(basename "$tree")"
  cp -a "$tree" "$copy"
  "$exe" index --repo "$copy" >/dev/null 2>&1
  "$bin/bench/serve_bench" startup "$exe" "$copy"
  "$bin/bench/serve_bench" roundtrip "$exe" "$copy" 200
  rm -rf "$copy"
done
