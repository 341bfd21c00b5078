#pragma once
// The value below which the share (0..1) of the measurements lies: 1.0 is the largest; 0
// for none.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace clipdeck::bench {

template <class T>
double percentile(std::vector<T> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return double(values[std::min(values.size() - 1, std::size_t(share * double(values.size())))]);
}

} // namespace clipdeck::bench
