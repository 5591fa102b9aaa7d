#!/usr/bin/env bash
# Skeleton reduction at each level for each language on real files (bench/skeleton_reduction.cpp):
# Go, Python, Rust and googletest sources from the system, JDK sources unzipped from the JDK's
# src.zip, a few Linux C files taken out of the kernel source archive, the lodash and rxjs npm
# packages (JavaScript and TypeScript) fetched with `npm pack`, and a small C# file written here
# when no C# sources are given. Prints one Markdown row per language; fails when a language's
# minimal skeleton is not smaller than its standard one.
# Usage: bench/skeleton_reduction.sh [ROOT...]   (default: the trees above). TW_WORK=<folder> for
#        the unpacked trees (/tmp/tw-skeleton by default); TW_MAX_FILES per root (400);
#        TW_BIN_DIR=<build dir> to use an existing build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="${TW_BIN_DIR:-$top/build/release}"
[[ -n "${TW_BIN_DIR:-}" ]] || "$top/scripts/build" release skeleton_reduction >&2
work="${TW_WORK:-/tmp/tw-skeleton}"
mkdir -p "$work"

roots=("$@")
if [[ ${#roots[@]} -eq 0 ]]; then
  for tree in /usr/share/go-1.19/src /usr/lib/python3.11 /usr/lib/rustlib/src/rust/library \
    /usr/src/rustc-1.63.0/library /usr/src/googletest; do
    [[ -d "$tree" ]] && roots+=("$tree")
  done
  src_zip=/usr/lib/jvm/openjdk-17/lib/src.zip
  if [[ -f "$src_zip" ]]; then
    [[ -d "$work/jdk/java.base/java/util" ]] ||
      unzip -q -o "$src_zip" 'java.base/java/util/*' -d "$work/jdk"
    roots+=("$work/jdk/java.base/java/util")
  fi
  linux=/usr/src/linux-source-6.1.tar.xz
  if [[ -f "$linux" ]]; then
    files=(lib/sort.c lib/list_sort.c lib/bsearch.c lib/string.c lib/rbtree.c lib/kstrtox.c
      lib/bitmap.c kernel/sys.c)
    [[ -d "$work/linux" ]] ||
      (mkdir -p "$work/linux" && tar -xJf "$linux" -C "$work/linux" "${files[@]/#/linux-source-6.1/}")
    roots+=("$work/linux")
  fi
  if command -v npm >/dev/null 2>&1; then
    for package in lodash@4.17.21 rxjs@7.8.1; do
      name=${package%@*}
      if [[ ! -d "$work/npm/$name" ]]; then
        mkdir -p "$work/npm/$name"
        (cd "$work/npm" && npm pack --silent "$package" >/dev/null &&
          tar -xzf "$name"-*.tgz -C "$name")
      fi
    done
    roots+=("$work/npm/lodash/package" "$work/npm/rxjs/package/src")
  fi
  mkdir -p "$work/csharp"
  cat >"$work/csharp/Cart.cs" <<'EOF'
using System;
using System.Collections.Generic;

namespace Shop
{
    /// <summary>
    /// A shopping cart. Holds items until checkout.
    /// </summary>
    public class Cart
    {
        private readonly List<int> items = new List<int>();

        /// <summary>The number of items.</summary>
        public int Count => items.Count;

        /// <summary>Adds an item. Duplicates are kept.</summary>
        [Obsolete("use AddRange")]
        public void Add(int item)
        {
            if (item < 0)
            {
                throw new ArgumentException("negative item");
            }
            items.Add(item);
        }

        // Drops every item.
        internal void Clear()
        {
            items.Clear();
        }

        private int Sum()
        {
            var total = 0;
            foreach (var item in items)
            {
                total += item;
            }
            return total;
        }
    }
}
EOF
  roots+=("$work/csharp")
fi
"$bin/bench/skeleton_reduction" --max-files "${TW_MAX_FILES:-400}" "${roots[@]}"
