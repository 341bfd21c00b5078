// The editor view's zoom, scroll value and visible span, without a widget.
#include "editor/view/ZEPAudioEditorViewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(EditorViewport, anyZoomGivesASpanInsideTheTimeline)
{
    // NaN compares false with everything, so a plain range check could let it through; the checks
    // on zoomLevel below fail for it.
    const float zooms[] = {-0.5f, 0.0f, 0.5f, 1.0f, 1.7f, std::numeric_limits<float>::quiet_NaN()};
    struct Sound {
        SInt64 length;
        // The empty sound and the view of width 0 are there for the divisions: neither may put a
        // NaN or an infinity into the knob's proportion.
        double width;
    } const sounds[] = {{100000, 1600}, {1000, 1600}, {1, 1600}, {0, 1600}, {100000, 0}};
    const float scrolls[] = {0.0f, 0.3f, 1.0f};
    for (const Sound& sound : sounds)
        for (float zoom : zooms)
            for (float scroll : scrolls) {
                // A fresh viewport for each combination, as zoom, scroll value and point of
                // interest are state that later calls build on.
                ZEPAudioEditorViewport viewport;
                viewport.setPointOfInterest(sound.length / 2, 0.5);
                viewport.setZoomLevel(zoom, sound.length, sound.width);
                viewport.setScrollValue(scroll);
                // The location is one past the last frame, and the line step after it goes further
                // right still, so both must stop at the end.
                viewport.scrollToLocation(sound.length, sound.length, sound.width);
                viewport.scrollLine(1, sound.length, sound.width);
                const auto span = viewport.visibleSpan(sound.length, sound.width);
                const std::string what = "length " + std::to_string(sound.length) + " zoom " + std::to_string(zoom);
                EXPECT_TRUE(viewport.zoomLevel() >= 0.0f && viewport.zoomLevel() <= 1.0f) << what;
                EXPECT_TRUE(viewport.scrollValue() >= 0.0f && viewport.scrollValue() <= 1.0f) << what;
                EXPECT_GE(span.start, 0) << what;
                // The span is a start and a length, so its exclusive end may equal the sound's
                // length but not pass it. For an empty sound this leaves 0 and 0.
                EXPECT_LE(span.start + span.length, sound.length) << what;
                EXPECT_TRUE(std::isfinite(viewport.knobProportion(sound.length, sound.width))) << what;
            }
}

TEST(EditorViewport, zoomEndsAndTheWaveformWidthAtZoomOne)
{
    ZEPAudioEditorViewport viewport;
    viewport.setZoomLevel(-0.5f, 100000, 1600);
    EXPECT_EQ(viewport.zoomLevel(), 0.0f);
    // Zoom 0 fits the whole sound into the width; zoom 1 shows one frame per point, hence 1600
    // below.
    EXPECT_EQ(viewport.visibleSpan(100000, 1600).length, 100000);
    viewport.setZoomLevel(1.7f, 100000, 1600);
    EXPECT_TRUE(viewport.zoomIsOne());
    EXPECT_EQ(viewport.visibleSpan(100000, 1600).length, 1600);
    // A sound shorter than the view shows whole, from its start.
    viewport.setScrollValue(1.0f);
    // The sound's length and the width are passed on each call and not kept, so the same viewport
    // can be asked about a shorter sound. With 1000 frames on 1600 points there is nothing to
    // scroll, and the scroll value of 1 must not move the start.
    const auto span = viewport.visibleSpan(1000, 1600);
    EXPECT_EQ(span.start, 0);
    EXPECT_EQ(span.length, 1000);
}

TEST(EditorViewport, zoomKeepsThePointOfInterestInPlace)
{
    ZEPAudioEditorViewport viewport;
    // Frame 50000 is to stay a quarter of the way across the view, whatever the zoom.
    viewport.setPointOfInterest(50000, 0.25);
    viewport.setZoomLevel(0.9f, 100000, 1000);
    const auto span = viewport.visibleSpan(100000, 1000);
    // The tolerance leaves room for a start and length in whole frames.
    EXPECT_NEAR(double(50000 - span.start) / double(span.length), 0.25, 0.001);

    // A scroll step clears the point: the next zoom keeps the scroll value.
    viewport.scrollLine(1, 100000, 1000);
    const float scrolled = viewport.scrollValue();
    viewport.setZoomLevel(0.5f, 100000, 1000);
    // -1 is the value for no point of interest.
    EXPECT_EQ(viewport.pointOfInterest(), -1);
    EXPECT_EQ(viewport.scrollValue(), scrolled);
}

TEST(EditorViewport, scrollStepsStopAtTheEnds)
{
    // At zoom 0.5 a page moves the scroll value by 0.5 and a line by a fiftieth of that, 0.01. So
    // 0.995 + 0.01 is held at 1, and 0.01 - 0.5 at 0.
    struct StepCase {
        const char* name;
        float from;
        bool page;
        int direction;
        float to;
    } const cases[] = {
        {"a line right near the end", 0.995f, false, 1, 1.0f},
        {"a page left near the start", 0.01f, true, -1, 0.0f},
        {"a line right: a fiftieth of the visible part", 0.0f, false, 1, 0.5f / 50.0f},
        {"a page right: the visible part", 0.0f, true, 1, 0.5f},
    };
    for (const StepCase& c : cases) {
        ZEPAudioEditorViewport viewport;
        viewport.setZoomLevel(0.5f, 100000, 1000);
        viewport.setScrollValue(c.from);
        if (c.page)
            viewport.scrollPage(c.direction, 100000, 1000);
        else
            viewport.scrollLine(c.direction, 100000, 1000);
        EXPECT_FLOAT_EQ(viewport.scrollValue(), c.to) << c.name;
    }

    ZEPAudioEditorViewport viewport;
    viewport.setZoomLevel(0.5f, 100000, 1000);
    viewport.scrollToLocation(99000, 100000, 1000);
    EXPECT_EQ(viewport.scrollValue(), 1.0f);
    viewport.setZoomLevel(0.0f, 100000, 1000);
    // At zoom 0 everything is visible and there is no way to scroll, so a location inside the
    // sound still gives 0.
    viewport.scrollToLocation(500, 100000, 1000);
    EXPECT_EQ(viewport.scrollValue(), 0.0f);
}
