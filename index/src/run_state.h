// What the parse and write steps of one index run share: the store, the found and read files,
// the plan, the compiled layers and the run's counts. Used on the caller's thread only.
#pragma once

#include "tw/core/rules.h"
#include "tw/index/indexer.h"
#include "tw/store/db.h"

#include "read_step.h"
#include "run_plan.h"
#include "walk_step.h"

#include <vector>

namespace tw::index::run {

struct RunState {
  Database& db;
  int64_t repo_id;
  const Found& found;
  std::vector<FileToIndex>& files;
  const RunPlan& plan;
  const CompiledLayers& layers;
  IndexStats& stats;
};

}  // namespace tw::index::run
