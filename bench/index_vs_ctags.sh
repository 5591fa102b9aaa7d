#!/usr/bin/env bash
# Index speed on a real source tree: the raw tree-sitter parse floor, Universal Ctags, and
# `tarn-wick-mcp index` cold, warm (nothing changed) and after touching one file.
# Prints wall seconds, CPU seconds and peak RSS for each, and the ratios.
# Usage: bench/index_vs_ctags.sh SOURCE_DIR   (needs universal-ctags and GNU time)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
src=$(cd "${1:?usage: index_vs_ctags.sh SOURCE_DIR}" && pwd)
bin="${TW_BIN_DIR:-$top/build/release}"
[[ -n "${TW_BIN_DIR:-}" ]] || "$top/scripts/build" release tarn-wick-mcp parse_floor >&2
command -v ctags >/dev/null || { echo "install universal-ctags" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "install time (GNU time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The index lives inside the repository, so index a copy of the tree.
cp -r "$src" "$work/repo"
repo="$work/repo"
chmod -R u+w "$repo"

# measure NAME COMMAND...: appends "NAME wall cpu rss_kb" to $work/results.
measure() {
  local name=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >"$work/$name.out" 2>"$work/$name.err"
  read -r wall user sys rss <"$work/time"
  echo "$name $wall $(echo "$user + $sys" | bc) $rss" >>"$work/results"
}

sync
measure floor "$bin/bench/parse_floor" "$repo" 8
measure ctags ctags -R -f "$work/tags" "$repo"
measure cold env NO_COLOR=1 "$bin/mcp/tarn-wick-mcp" index --repo "$repo"
measure warm env NO_COLOR=1 "$bin/mcp/tarn-wick-mcp" index --repo "$repo"
one=$(find "$repo" -type f \( -name '*.java' -o -name '*.go' -o -name '*.py' -o -name '*.c' -o -name '*.ts' \) | sort | sed -n 1p)
echo "// touched" >>"$one"
measure onefile env NO_COLOR=1 "$bin/mcp/tarn-wick-mcp" index --repo "$repo"

bytes=$(du -sb "$src" | cut -f1)
echo "tree: $src ($bytes bytes)"
grep -E "Nodes extracted|Edges extracted" "$work/cold.out" || true
echo "floor: $(cat "$work/floor.out")"
printf '%-8s %8s %8s %10s\n' step wall_s cpu_s peak_rss_mb
while read -r name wall cpu rss; do
  printf '%-8s %8.2f %8.2f %10.1f\n' "$name" "$wall" "$cpu" "$(echo "$rss / 1024" | bc -l)"
done <"$work/results"
wall_of() { awk -v n="$1" '$1 == n {print $2}' "$work/results"; }
ratio() { echo "scale=3; $(wall_of "$1") / $(wall_of "$2")" | bc; }
echo "cold/ctags=$(ratio cold ctags) cold/floor=$(ratio cold floor) warm/cold=$(ratio warm cold) onefile/cold=$(ratio onefile cold)"
