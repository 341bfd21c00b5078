#pragma once
// How the model takes a number from outside (a remote, a document, a preference file, a MIDI
// or system-exclusive command, the interface): a finite value is clamped to its setting's
// range, NaN and infinities are refused. Any thread; no state.

#include <algorithm>
#include <cmath>
#include <optional>

template <typename T>
std::optional<T> clampedFinite(T value, T minimum, T maximum)
{
    if (!std::isfinite(value))
        return std::nullopt;
    return std::clamp(value, minimum, maximum);
}
