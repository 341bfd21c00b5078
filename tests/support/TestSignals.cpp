/*
 * Measures tones in a block of samples by correlating it with sines, either over a band to find
 * the strongest or at one given frequency. Nothing is kept between calls.
 */
#include "support/TestSignals.h"

#include <algorithm>
#include <cstddef>

namespace clipdeck::test {

double spectralPeak(const float* samples, size_t count, double sampleRate, double low, double high)
{
    // Starting below any possible power lets the first frequency win, so silence gives low; on a
    // tie the lower frequency stays.
    double best = low, bestPower = -1;
    for (double frequency = low; frequency <= high; frequency += 1.0) {
        double re = 0, im = 0;
        const double step = 2.0 * M_PI * frequency / sampleRate;
        for (size_t i = 0; i < count; ++i) {
            re += samples[i] * std::cos(step * double(i));
            im += samples[i] * std::sin(step * double(i));
        }
        const double power = re * re + im * im;
        if (power > bestPower) {
            bestPower = power;
            best = frequency;
        }
    }
    return best;
}

double toneAmplitude(const float* samples, size_t count, double frequency, double sampleRate)
{
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / sampleRate);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s0 = double(samples[i]) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can push a power near zero slightly negative, and the square root would then be
    // NaN.
    const double power = std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2);
    // A sine of amplitude A over whole cycles gives a root of A x count / 2: for 0.5 over 44100
    // samples that is 11025, and 2 x 11025 / 44100 is 0.5 again.
    return count ? 2.0 * std::sqrt(power) / double(count) : 0.0;
}

} // namespace clipdeck::test
