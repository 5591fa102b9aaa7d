// Latency of `skeleton::generate_skeleton` per detail level on synthetic TypeScript and Python
// files of about 10 KB, 100 KB and 1 MB, made by repeating a block of ordinary-looking code.
#include "tw/parser/skeleton.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace {

// Each '@' marks where `synthesize` writes the copy number. This gives every repeated class,
// function and constant its own name.
constexpr std::string_view kTypeScriptBlock = R"(import { Request, Response } from './http';
import { logger } from '../util/logger';

/** Caches users by id. Entries expire after a minute. */
export class UserCache@ extends BaseCache {
  private readonly entries = new Map<string, User>();

  get(id: string): User | undefined {
    const hit = this.entries.get(id);
    if (!hit) {
      logger.debug('miss', id);
      return undefined;
    }
    return hit;
  }

  set(id: string, user: User): void {
    this.entries.set(id, user);
  }
}

// Loads a user from the store.
export async function loadUser@(req: Request, res: Response): Promise<void> {
  const id = req.params.id;
  const user = await store.find(id);
  if (!user) {
    res.status(404).send('not found');
    return;
  }
  res.json(user);
}

const defaults@ = {
  retries: 3,
  timeout: 1000,
};
)";

// The same '@' markers as the TypeScript block: copy 3 yields UserCache3 and load_user3.
constexpr std::string_view kPythonBlock = R"(import os
from typing import Optional

# Caches users by id.
@dataclass
class UserCache@(BaseCache):
    """Caches users by id."""

    def get(self, user_id: str) -> Optional[User]:
        hit = self.entries.get(user_id)
        if hit is None:
            logger.debug("miss %s", user_id)
            return None
        return hit

    def set(self, user_id: str, user: User) -> None:
        self.entries[user_id] = user


def load_user@(store, user_id):
    user = store.find(user_id)
    if user is None:
        raise KeyError(user_id)
    return user
)";

// Repeats the block, numbering each copy, until the text reaches `size` bytes.
std::string synthesize(std::string_view block, size_t size) {
  // Room is reserved for the target size plus one block, because the loop stops only after the
  // copy that reaches `size` has been appended.
  std::string out;
  out.reserve(size + block.size());
  for (size_t copy = 0; out.size() < size; ++copy) {
    std::string text(block);
    const std::string number = std::to_string(copy);
    // The scan resumes at the replaced position. The number holds no '@', so each marker is
    // replaced exactly once per copy; copy 12 turns UserCache@ into UserCache12.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
      text.replace(at, 1, number);
    }
    out += text;
  }
  return out;
}

void run(benchmark::State& state, tw::Language language, std::string_view block) {
  // range(0) is the target size in bytes and range(1) the detail level 0 to 3, cast to
  // SkeletonDetail. The source is built before the loop, so only skeleton generation is timed.
  const std::string source = synthesize(block, static_cast<size_t>(state.range(0)));
  const auto detail = static_cast<tw::SkeletonDetail>(state.range(1));
  size_t out_bytes = 0;
  for (auto _ : state) {
    std::string skeleton = tw::skeleton::generate_skeleton(source, language, detail);
    out_bytes = skeleton.size();
    benchmark::DoNotOptimize(skeleton);
  }
  // Throughput counts input bytes per iteration. `out_bytes` keeps the size of the last skeleton
  // produced.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(source.size()));
  state.counters["out_bytes"] = static_cast<double>(out_bytes);
  state.SetLabel(std::string(tw::to_string(detail)));
}

void BM_SkeletonTypeScript(benchmark::State& state) {
  run(state, tw::Language::TypeScript, kTypeScriptBlock);
}
void BM_SkeletonPython(benchmark::State& state) { run(state, tw::Language::Python, kPythonBlock); }

// Three sizes (10 KiB, 100 KiB, 1 MiB) times four levels give 12 runs per language, all reported
// in milliseconds.
void sizes_and_levels(benchmark::internal::Benchmark* bench) {
  for (int64_t size : {10 << 10, 100 << 10, 1 << 20}) {
    for (int64_t level = 0; level < 4; ++level) bench->Args({size, level});
  }
  bench->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SkeletonTypeScript)->Apply(sizes_and_levels);
BENCHMARK(BM_SkeletonPython)->Apply(sizes_and_levels);

}  // namespace

BENCHMARK_MAIN();
