/*
 * Tabulates one half of a Kaiser-windowed sinc and reads it back by linear interpolation to make
 * filter weights. The constructor fills the table once; weights calls value for each tap.
 */
#include "platform/audiounits/WindowedSincKernel.h"

#include <cmath>

namespace {

// Sums the power series of the Bessel function I0, building each term from the last, until terms
// no longer matter.
double besselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 100 && term > 1e-14 * sum; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

} // namespace

WindowedSincKernel::WindowedSincKernel(int zeroCrossings, int stepsPerCrossing, double kaiserBeta)
    : zeroCrossings_(zeroCrossings), steps_(stepsPerCrossing),
      // One value past the last zero crossing: the interpolation next to it reads it.
      table_(size_t(zeroCrossings) * size_t(stepsPerCrossing) + 2, 0.0f)
{
    const double window = besselI0(kaiserBeta);
    for (size_t i = 0; i < size_t(zeroCrossings) * size_t(stepsPerCrossing); ++i) {
        const double u = double(i) / steps_;
        const double x = u / zeroCrossings_;
        const double sinc = i == 0 ? 1.0 : std::sin(M_PI * u) / (M_PI * u);
        table_[i] = float(sinc * besselI0(kaiserBeta * std::sqrt(1.0 - x * x)) / window);
    }
}

float WindowedSincKernel::value(double x) const
{
    // The kernel is symmetric, so one side is enough.
    const double u = std::fabs(x);
    if (u >= zeroCrossings_)
        return 0.0f;
    const double at = u * steps_;
    const auto i = size_t(at);
    const float t = float(at - double(i));
    return table_[i] + (table_[i + 1] - table_[i]) * t;
}

void WindowedSincKernel::weights(double fraction, double scale, long taps, float* weights) const
{
    const long half = taps / 2;
    double sum = 0;
    for (long k = 0; k < taps; ++k) {
        // With 8 taps the offsets run from -3 to 4, less the fraction.
        weights[k] = value((double(k - half + 1) - fraction) * scale);
        sum += weights[k];
    }
    // Scaling the weights to sum to 1 keeps a constant signal at its level.
    const float gain = sum != 0 ? float(1.0 / sum) : 0.0f;
    for (long k = 0; k < taps; ++k)
        weights[k] *= gain;
}
