// The runs of a lossless ramp's own frames in a recording: which stretches of the sound were
// heard, in the order heard, so that a test can tell a sound played whole from one stopped,
// cut or started again.
#pragma once

#include "../clipdeck/BoardTestSupport.h"

#include <cstddef>
#include <vector>

namespace clipdeck::test {

// A faded or mixed sample of the ramp never stands for the frame after its neighbour's, so
// only the sound's own frames form runs this long.
constexpr size_t kRampRunFrames = 32;

// File frames first..last of the ramp, heard one after the other, recorded at indices
// at..end (inclusive).
struct Span {
    long long first = 0;
    long long last = -1;
    size_t at = 0;
    size_t end = 0;
};

// The runs of the sound's own frames recorded between two indices, in the order heard. Silence
// is no frame of the sound: a run never starts or goes on at a silent sample (one just before
// the ramp's first frame would pass for the frame before it).
inline std::vector<Span> runsOfTheSound(const std::vector<float>& samples, size_t from, size_t to)
{
    std::vector<Span> runs;
    size_t runStart = from;
    for (size_t i = from + 1; i <= to; ++i) {
        if (i < to && samples[i] != 0.0f && samples[i - 1] != 0.0f
            && losslessRampFrame(samples[i]) == losslessRampFrame(samples[i - 1]) + 1)
            continue;
        if (i - runStart >= kRampRunFrames)
            runs.push_back({losslessRampFrame(samples[runStart]), losslessRampFrame(samples[i - 1]), runStart, i - 1});
        runStart = i;
    }
    return runs;
}

} // namespace clipdeck::test
