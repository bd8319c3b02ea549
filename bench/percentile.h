#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace orv::bench {

// The p-quantile (0 to 1) of the values, interpolated linearly between the two nearest ranks; 0 for none.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(rank);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

} // namespace orv::bench
