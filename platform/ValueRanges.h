#pragma once
// How the model takes a number from outside (a remote, a document, a preference file, a MIDI
// or system-exclusive command, the interface): a finite value is clamped to its setting's
// range, NaN and infinities are refused, and -0 is taken as 0: the two are one number, and a
// setting that kept the sign would write, store and send two forms of it (a remote's mirror
// and checksum among the readers). Any thread; no state.

#include <algorithm>
#include <cmath>
#include <optional>

// value, with -0 taken as 0.
template <typename T>
T withoutNegativeZero(T value)
{
    return value == T(0) ? T(0) : value;
}

template <typename T>
std::optional<T> clampedFinite(T value, T minimum, T maximum)
{
    if (!std::isfinite(value))
        return std::nullopt;
    return withoutNegativeZero(std::clamp(value, minimum, maximum));
}
