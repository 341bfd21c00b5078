// One frame of the editor view, drawn whole and for the needle alone, on a waveform 1600 by
// 400 points with 20 deleted regions (closed and open cuts with fades, silences, both crop
// regions) and a selection: the saturation passes of the shaded regions included.
#include "audio/editor/ZEPAudioFileEditor.h"
#include "audio/files/ZEPAudioFileWriter.h"
#include "editor/sheet/CKEditorController.h"
#include "editor/view/ZEPAudioEditorView.h"
#include "editor/view/ZEPAudioEditorViewRegion.h"
#include "editor/waveform/ZEPPainterCanvas.h"
#include "bench/support/ShortRun.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// One minute at 44.1 kHz, 2,646,000 frames; every region position below is a frame index that has
// to stay under this.
constexpr long long kFrames = 44100 * 60;
// The view adds the two sliders and their gaps to W, 48.5 points to its height.
const QRect kViewFrame(0, 0, 1600 + 2 * 30 + 1, 449);

// Writes the test sound block by block as interleaved stereo floats and returns the path reported
// by the writer's file, which callers should use rather than the argument.
QString minuteOfSound(const QString& path)
{
    AudioStreamBasicDescription format;
    format.mSampleRate = 44100;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
    // Two channels of 4-byte floats make 8 bytes a frame. The byte count passed to writeBytes and
    // the two slots per frame in the block rely on the same layout.
    format.mBytesPerPacket = format.mBytesPerFrame = 8;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = 2;
    format.mBitsPerChannel = 32;
    auto writer = ZEPAudioFileWriter::initWithPath(path, kAudioFileWAVEType, format);
    std::vector<float> block(2 * 4096);
    for (long long start = 0; start < kFrames; start += 4096) {
        // The length is no multiple of 4096, so the last block is cut short: after 645 full
        // blocks, 4080 frames remain.
        const long long count = std::min<long long>(4096, kFrames - start);
        // A tone of about 218 Hz under a slow sine envelope that falls to zero every 104,720
        // frames or so, which makes the waveform's height vary across the view instead of forming
        // a solid bar.
        for (long long i = 0; i < count; ++i)
            block[size_t(2 * i)] = block[size_t(2 * i + 1)] =
                float(0.6 * std::sin(double(start + i) * 0.031) * std::sin(double(start + i) * 0.00003));
        writer->writeBytes(block.data(), UInt32(count * 8), UInt32(count), nullptr, 0);
    }
    writer->endWritingSession();
    return writer->file()->path();
}

struct FrameSetup {
    QTemporaryDir folder;
    std::unique_ptr<ZEPAudioFileEditor> model;
    std::unique_ptr<ZEPAudioEditorView> view;

    FrameSetup()
    {
        model = ZEPAudioFileEditor::initWithPath(minuteOfSound(folder.filePath("minute.wav")), false);
        view = std::make_unique<ZEPAudioEditorView>(kViewFrame);
        view->colors().loadEditorSettings(CKEditorController::defaultEditorColors());
        view->setAudioEditor(model.get());
        view->updateWaveformColors();
        const ZEPAudioRegionClass cls = ZEPAudioRegionClass::of<ZEPAudioEditorViewRegion>();
        ZEPAudioRegionList regions;
        const auto add = [&](SInt64 index, SInt64 end, bool open, bool both, bool crop, UInt32 type) {
            ZEPAudioRegionRef r = cls.regionAtIndex(index, end);
            r->setFadeLength(20000);
            r->setFadeEnabled(true);
            r->setFadeType(7);
            r->setVisible(open);
            r->setShowBoth(both);
            r->setEndRegion(crop);
            r->setType(type);
            regions.append(r);
        };
        add(0, 30000, false, true, true, kZEPAudioRegionCut);
        // The remainder of i by 3 picks the kind: 1 gives an open cut, 2 a silence with both sides
        // shown, 0 a closed cut, six of each. Starts are 140,000 frames apart and each region is
        // 30,000 long, so none overlap; the last ends at 2,550,000, before the closing crop at
        // 2,606,000.
        for (int i = 1; i <= 18; ++i) {
            const SInt64 at = SInt64(i) * 140000;
            add(at, at + 30000, i % 3 == 1, i % 3 == 2, false, i % 3 == 2 ? kZEPAudioRegionSilence : kZEPAudioRegionCut);
        }
        add(kFrames - 40000, kFrames - 1, false, true, true, kZEPAudioRegionCut);
        model->setSkippedRegions(regions);
        bool built = false;
        struct Done : ZEPAudioEditorViewSampleUpdateDelegate {
            explicit Done(bool& flag) : flag(flag) {}
            void editorViewDidFinishSampleUpdate(ZEPAudioEditorView*) override { flag = true; }
            bool& flag;
        } done(built);
        view->updateHighLevelSamplesWithDelegate(&done);
        // Events are run here until the delegate sets the flag. The delegate and its flag live on
        // this stack frame, so the constructor must not go on before the call has come.
        while (!built)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        view->setZoomLevel(0.0f); // as the sheet shows a sound: whole, its waveform cached
        // The selection covers the regions at 560,000, 700,000 and 840,000 whole, one of each
        // kind; the needle, at 1,300,000, stands between two regions.
        view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(500000, 900000));
        model->setPlaybackLocation(1300000);
    }
    // The view lets go of the model while both still exist; the members are destroyed only after
    // this body.
    ~FrameSetup() { view->setAudioEditor(nullptr); }
};

// Built on the first call rather than at program start, because the view is a widget and needs the
// QApplication made in main. Repeated runs and all three benchmarks share it.
FrameSetup& setup()
{
    static FrameSetup shared;
    return shared;
}

void fullFrame(benchmark::State& state)
{
    FrameSetup& s = setup();
    QImage target(kViewFrame.size(), QImage::Format_ARGB32_Premultiplied);
    s.view->render(&target); // the waveform's cached image made once, as on screen
    for (auto _ : state) {
        s.view->render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
}

void needleFrame(benchmark::State& state)
{
    FrameSetup& s = setup();
    QImage target(kViewFrame.size(), QImage::Format_ARGB32_Premultiplied);
    s.view->render(&target);
    // The union with the waveform stretches the needle's rectangle to the waveform's extent, and
    // the intersection then cuts it to a strip at most 20 points wide, starting 4 points left of
    // the needle.
    const QRectF needle = s.view->convertRectToQt(s.view->playbackIndicatorRect())
                              .united(s.view->convertRectToQt(s.view->waveformRect()).adjusted(0, 0, 0, 0))
                              .intersected(QRectF(s.view->playbackIndicatorRect().x() - 4, 0, 20, kViewFrame.height()));
    // Rounds outwards to whole pixels, so partly covered edges are redrawn too.
    const QRegion dirty(needle.toAlignedRect());
    s.view->render(&target, QPoint(), dirty);
    for (auto _ : state) {
        s.view->render(&target, QPoint(), dirty);
        benchmark::DoNotOptimize(target.bits());
    }
}

// What is drawn over the waveform alone, into a frame image, whole.
void overlayOnly(benchmark::State& state)
{
    FrameSetup& s = setup();
    QImage frame(kViewFrame.size(), QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::white);
    for (auto _ : state) {
        // The canvas is made anew on each pass, so its setup counts in the time; the white fill
        // does not.
        ZEPPainterCanvas canvas(frame);
        s.view->drawFrameOverlay(canvas);
        benchmark::DoNotOptimize(frame.bits());
    }
}

} // namespace

BENCHMARK(overlayOnly)->Unit(benchmark::kMillisecond)->MinTime(clipdeck::bench::minTime(1.0));
BENCHMARK(fullFrame)->Unit(benchmark::kMillisecond)->MinTime(clipdeck::bench::minTime(1.0));
BENCHMARK(needleFrame)->Unit(benchmark::kMillisecond)->MinTime(clipdeck::bench::minTime(1.0));

int main(int argc, char** argv)
{
    // A platform already set in the environment wins; unset or empty falls back to offscreen,
    // which needs no display. This must come before the QApplication, which reads the variable
    // when constructed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
