#!/usr/bin/env bash
# Runs the official MCP TypeScript SDK client against the built server. The SDK is installed
# with `npm ci` from the checked-in lock file into DIR (a folder of the build tree), again only
# when the lock file changed.
# Usage: run.sh DIR TARN_WICK_MCP [SCRIPT] (SCRIPT defaults to client_test.mjs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
exe=$2
mkdir -p "$dir"
cp "$here/package.json" "$here/package-lock.json" "$here"/*.mjs "$dir/"
stamp="$dir/node_modules/.tarn-wick-lock"
if ! cmp -s "$here/package-lock.json" "$stamp" 2>/dev/null; then
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >&2)
  cp "$here/package-lock.json" "$stamp"
fi
exec node "$dir/${3:-client_test.mjs}" "$exe"
