#pragma once
// A benchmark figure taken over several rounds: the median, the lowest and highest, and the spread
// (highest less lowest, as a share of the median), so that a change can be told from the noise.
#include <algorithm>
#include <vector>

namespace bench {

struct Figure {
    double median = 0;
    double low = 0;
    double high = 0;
    double spread = 0; // high less low, as a share of the median
};

inline Figure Summary(std::vector<double> values) {
    Figure figure;
    if (values.empty())
        return figure;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    figure.median = n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    figure.low = values.front();
    figure.high = values.back();
    figure.spread = figure.median > 0 ? (figure.high - figure.low) / figure.median : 0;
    return figure;
}

} // namespace bench
