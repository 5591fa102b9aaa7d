// The log target and step timing shared by the steps of an index run.
#pragma once

#include "tw/core/elapsed.h"

#include "log_targets.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace tw::index::run {

inline constexpr std::string_view kTarget = log_targets::index::kIndexer;

using Clock = std::chrono::steady_clock;

using tw::elapsed_ms;

}  // namespace tw::index::run
