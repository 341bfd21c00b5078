#pragma once
// A Kaiser-windowed sinc, tabulated: zeroCrossings zero crossings on each side of its centre,
// stepsPerCrossing values a zero crossing, linearly interpolated between. The playback
// resampler and the movie track converter weigh their frames with it, each with its own
// length and window shape.
//
// The constructor makes the table (it allocates); value() and weights() allocate nothing and
// lock nothing, so they may run on a render thread, on any number of threads at once.

#include <vector>

class WindowedSincKernel {
public:
    WindowedSincKernel(int zeroCrossings, int stepsPerCrossing, double kaiserBeta);

    int zeroCrossings() const { return zeroCrossings_; }
    // The kernel |x| zero crossings from its centre; 0 from the last zero crossing on.
    float value(double x) const;
    // The weights of the taps frames around a position that lies fraction (0 <= fraction < 1)
    // of a frame past frame taps / 2 - 1 of them, the kernel stretched to scale zero
    // crossings a frame (below 1 for a filter that cuts below the frames' Nyquist
    // frequency), scaled so that they sum to 1 (the filter's gain is 1 whatever the
    // fraction); all 0 where the kernel sums to 0.
    void weights(double fraction, double scale, long taps, float* weights) const;

private:
    int zeroCrossings_;
    int steps_;
    std::vector<float> table_;
};
