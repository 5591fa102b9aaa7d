#!/usr/bin/env bash
# Every public tool and router action through the real executable over stdio, as an agent calls
# them. For each TREE: a copy of it made warm by one `index` run of the executable, the watch on
# with a 200 ms debounce (a .tarn-wick.toml written in the copy), then `serve_bench tools`: start
# to `initialize` answered, the first call and the median of 5 later calls of each tool and
# action, then for each of them one edit of one file followed by the call (write to answer, the
# wait before the re-index excluded), and the server's peak RSS (VmHWM); one Markdown table per
# tree on standard output. First a small fixture: this repository's core/ folder as of a fixed
# commit (the same input whatever the checkout), run the same way.
# Usage: bench/serve_tools.sh [--exe PATH] [--answers DIR] TREE...
#   --exe PATH     the executable to measure (default: build/release's, built first)
#   --answers DIR  save each first answer's text, normalised, to DIR/fixture/ and DIR/<tree>/
#                  (<tree>: the folder's name less a "-src" ending) for `diff -r` between binaries;
#                  normalised: the copy's folder -> <repo>, dates and times -> <time>, session ids
#                  -> <session>, durations ("12ms") -> <n>ms; nothing else varies between runs
#   TW_BIN_DIR=<build dir> takes serve_bench from an existing build; TW_WORK=<folder> holds the
#   copies (/tmp by default; a copy of the 55,000-file C tree with its index takes 3 GB).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="${TW_BIN_DIR:-$top/build/release}"
fixture_commit=9967ca8bea30b66ebee406e9d5c99edd5897b035

exe=
answers=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --exe) exe=$(realpath "$2"); shift 2 ;;
    --answers) answers=$(realpath -m "$2"); shift 2 ;;
    --) shift; break ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [[ -z "${TW_BIN_DIR:-}" ]]; then
  if [[ -n "$exe" ]]; then "$top/scripts/build" release serve_bench >&2
  else "$top/scripts/build" release tarn-wick-mcp serve_bench >&2; fi
fi
[[ -n "$exe" ]] || exe="$bin/mcp/tarn-wick-mcp"

work=$(mktemp -d "${TW_WORK:-/tmp}/serve-tools.XXXXXX")
trap 'rm -rf "$work"' EXIT
export NO_COLOR=1

# measure NAME SOURCE: copies SOURCE to the work folder, indexes it and serves it.
measure() {
  local name=$1 source=$2
  local copy="$work/$name"
  rm -rf "$copy"
  cp -a "$source" "$copy"
  printf 'watch = true\nwatch_debounce_ms = 200\n' >"$copy/.tarn-wick.toml"
  local start=$SECONDS
  "$exe" index --repo "$copy" >"$work/index.log" 2>&1 || { cat "$work/index.log" >&2; exit 1; }
  echo "$name: indexed in $((SECONDS - start)) s" >&2
  start=$SECONDS
  "$bin/bench/serve_bench" tools "$exe" "$copy" "$work/serve.log" \
    ${answers:+"$answers/$name"}
  echo "$name: served and measured in $((SECONDS - start)) s" >&2
  rm -rf "$copy"
}

mkdir -p "$work/fixture-source"
git -C "$top" archive "$fixture_commit" core | tar -x -C "$work/fixture-source"
measure fixture "$work/fixture-source"
for tree in "$@"; do
  [[ -d "$tree" ]] || { echo "skipped $tree: no such folder" >&2; continue; }
  base=$(basename "$(realpath "$tree")")
  measure "${base%-src}" "$tree"
done
