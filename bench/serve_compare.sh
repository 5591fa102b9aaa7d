#!/usr/bin/env bash
# What opening an existing index costs, beside another build of the executable, in one run: for
# each TREE, each executable indexes its own copy (cold), then in interleaved rounds: `status`,
# `search`, `dead-code`, a warm `index` with nothing changed, a one-file edit (a comment appended
# to FILE, then `index`, with the number of files it parsed) and `serve` answering `initialize`
# on the warm index. Each figure is the median of the rounds, wall seconds and peak RSS in MB
# (from /usr/bin/time -v), printed as one Markdown table per tree with the ratio new/base.
# Usage: bench/serve_compare.sh --base EXE [--exe EXE] [--edit FILE]... [--rounds N] TREE...
#   --base EXE   the executable to compare with (another checkout's release build)
#   --exe EXE    the executable to measure (default: build/release's, built first)
#   --edit FILE  the file, relative to the tree, that the edit appends a comment to; given more
#                than once, each tree takes the first of them it holds (default: the first
#                java/util/ArrayList.java found in the tree)
#   --rounds N   rounds of every figure (default 3)
#   TW_WORK=<folder> holds the copies (/tmp by default).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

exe=
base=
edits=()
rounds=3
while [[ $# -gt 0 ]]; do
  case "$1" in
    --exe) exe=$(realpath "$2"); shift 2 ;;
    --base) base=$(realpath "$2"); shift 2 ;;
    --edit) edits+=("$2"); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[[ -n "$base" ]] || { echo "--base EXE is required" >&2; exit 2; }
if [[ -z "$exe" ]]; then
  "$top/scripts/build" release tarn-wick-mcp >&2
  exe="$top/build/release/mcp/tarn-wick-mcp"
fi
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time (GNU time) is needed" >&2; exit 2; }

work=$(mktemp -d "${TW_WORK:-/tmp}/serve-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
export NO_COLOR=1
initialize='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}'

# timed LABEL WHICH COMMAND...: runs COMMAND under /usr/bin/time -v, appends "LABEL WHICH seconds
# MB" to the results; its standard output goes to $work/out.
timed() {
  local label=$1 which=$2
  shift 2
  /usr/bin/time -v -o "$work/time" "$@" >"$work/out" 2>"$work/err" </dev/null ||
    { echo "$label ($which) failed:" >&2; cat "$work/err" >&2; exit 1; }
  awk -v label="$label" -v which="$which" '
    /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
    /Maximum resident set size/ { kb = $NF }
    END { printf "%s %s %.3f %.0f\n", label, which, s, kb / 1024 }' "$work/time" >>"$work/results"
}

# served WHICH EXE COPY: `serve` answering `initialize` on the warm index, then ending at the end
# of its input.
served() {
  local which=$1 binary=$2 copy=$3
  /usr/bin/time -v -o "$work/time" bash -c 'printf "%s\n" "$0" | "$1" serve --repo "$2"' \
    "$initialize" "$binary" "$copy" >"$work/out" 2>"$work/err" ||
    { echo "serve ($which) failed:" >&2; cat "$work/err" >&2; exit 1; }
  grep -q '"serverInfo"' "$work/out" || { echo "serve ($which): no answer" >&2; exit 1; }
  awk -v which="$which" '
    /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
    /Maximum resident set size/ { kb = $NF }
    END { printf "initialize %s %.3f %.0f\n", which, s, kb / 1024 }' "$work/time" >>"$work/results"
}

# round WHICH EXE COPY QUERY FILE: one round of every figure for one executable.
round() {
  local which=$1 binary=$2 copy=$3 query=$4 file=$5
  timed status "$which" "$binary" status --repo "$copy"
  timed search "$which" "$binary" search "$query" --repo "$copy"
  timed dead-code "$which" "$binary" dead-code --repo "$copy"
  timed "index (warm)" "$which" "$binary" index --repo "$copy"
  printf '// edited %s\n' "$RANDOM" >>"$copy/$file"
  timed "index (one edit)" "$which" "$binary" index --repo "$copy"
  local parsed
  parsed=$(awk '/Files indexed:/ { print $NF }' "$work/out")
  echo "files parsed by the edit $which $parsed 0" >>"$work/results"
  served "$which" "$binary" "$copy"
}

for tree in "$@"; do
  [[ -d "$tree" ]] || { echo "skipped $tree: no such folder" >&2; continue; }
  name=$(basename "$(realpath "$tree")")
  file=
  for candidate in "${edits[@]}"; do
    if [[ -f "$tree/$candidate" ]]; then
      file=$candidate
      break
    fi
  done
  if [[ -z "$file" ]]; then
    file=$(cd "$tree" && find . -path '*/java/util/ArrayList.java' -print -quit | sed 's|^\./||')
  fi
  [[ -n "$file" && -f "$tree/$file" ]] || { echo "skipped $tree: no file to edit" >&2; continue; }
  rm -f "$work/results"
  for which in new base; do
    binary=$exe
    [[ "$which" == base ]] && binary=$base
    rm -rf "$work/$which"
    cp -a "$tree" "$work/$which"
    rm -rf "$work/$which/.tarn-wick"
    printf 'watch = true\n' >"$work/$which/.tarn-wick.toml"
    timed "index (cold)" "$which" "$binary" index --repo "$work/$which"
  done
  for ((r = 0; r < rounds; r++)); do
    round new "$exe" "$work/new" "HashMap" "$file"
    round base "$base" "$work/base" "HashMap" "$file"
  done
  echo "## $name (edit: $file; median of $rounds rounds, cold index once)"
  echo
  echo "| Figure | new s | base s | new/base | new MB | base MB |"
  echo "|---|---|---|---|---|---|"
  python3 - "$work/results" <<'EOF'
import statistics, sys
rows = {}
order = []
for line in open(sys.argv[1]):
    *label, which, seconds, mb = line.split()
    label = " ".join(label)
    if label not in rows:
        rows[label] = {"new": [], "base": []}
        order.append(label)
    rows[label][which].append((float(seconds), float(mb)))
for label in order:
    new = rows[label]["new"]
    old = rows[label]["base"]
    ns = statistics.median(s for s, _ in new)
    bs = statistics.median(s for s, _ in old)
    if label.startswith("files parsed"):
        print(f"| {label} | {ns:.0f} | {bs:.0f} | | | |")
        continue
    nm = statistics.median(m for _, m in new)
    bm = statistics.median(m for _, m in old)
    ratio = f"{ns / bs:.2f}" if bs > 0 else "-"
    print(f"| {label} | {ns:.2f} | {bs:.2f} | {ratio} | {nm:.0f} | {bm:.0f} |")
EOF
  echo
  rm -rf "$work/new" "$work/base"
done
