// Token budget arithmetic shared by the capsule, the task context and the pipeline: products
// computed in double precision and brought back to a count with saturation. Pure, any thread.
#pragma once

#include <cstdint>

namespace tw::search {

/// floor(value), 0 for a negative value or NaN, the largest count for a value beyond it.
uint64_t saturating_floor(double value);

/// floor(budget × fraction), computed in double precision (0.35 × 180 gives 62).
inline uint64_t budget_share(uint64_t budget, double fraction) {
  return saturating_floor(static_cast<double>(budget) * fraction);
}

}  // namespace tw::search
