// The waveform editor view over a generated sound, with every kind of deleted region,
// markers, a selection and the playback needle.
#include "Screenshots.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "audio/files/ZEPAudioFileWriter.h"
#include "editor/CKEditorController.h"
#include "editor/ZEPAudioEditorView.h"
#include "editor/ZEPAudioEditorViewRegion.h"

#include <QTemporaryDir>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr long long kFrames = 44100 * 6;

// A spoken-phrase-like stereo sound: bursts of a tone under a slow envelope.
QString writeSampleSound(const QString& path)
{
    AudioStreamBasicDescription format;
    format.mSampleRate = 44100;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
    format.mBytesPerPacket = format.mBytesPerFrame = 8;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = 2;
    format.mBitsPerChannel = 32;
    std::unique_ptr<ZEPAudioFileWriting> writer = ZEPAudioFileWriter::initWithPath(path, kAudioFileWAVEType, format);
    if (!writer)
        return {};
    std::vector<float> block(2 * 4096);
    for (long long start = 0; start < kFrames; start += 4096) {
        const long long count = std::min<long long>(4096, kFrames - start);
        for (long long i = 0; i < count; ++i) {
            const double t = double(start + i) / 44100.0;
            const double envelope = std::pow(std::sin(t * 2.1) * std::sin(t * 0.53 + 0.4), 2) * 0.9;
            const double tone = std::sin(t * 2 * M_PI * 220) * 0.7 + std::sin(t * 2 * M_PI * 331) * 0.3;
            block[size_t(2 * i)] = float(envelope * tone);
            block[size_t(2 * i + 1)] = float(envelope * tone * 0.7);
        }
        if (writer->writeBytes(block.data(), UInt32(count * 8), UInt32(count), nullptr, 0) != noErr)
            return {};
    }
    if (writer->endWritingSession() != noErr)
        return {};
    return writer->file()->path();
}

ZEPAudioRegionRef region(SInt64 index, SInt64 end, SInt32 fade, SInt32 fadeType)
{
    ZEPAudioRegionRef r = ZEPAudioRegionClass::of<ZEPAudioEditorViewRegion>().regionAtIndex(index, end);
    r->setFadeLength(fade);
    r->setFadeEnabled(true);
    r->setFadeType(fadeType);
    return r;
}

} // namespace

QImage editorViewScreenshot()
{
    QTemporaryDir folder;
    const QString path = writeSampleSound(folder.filePath(QStringLiteral("phrase.wav")));
    std::unique_ptr<ZEPAudioFileEditor> model = ZEPAudioFileEditor::initWithPath(path, false);
    if (!model)
        return {};
    QImage picture;
    {
        ZEPAudioEditorView view(QRect(0, 0, 900, 260));
        view.setWindowTitle(QStringLiteral("Editor"));
        view.colors().loadEditorSettings(CKEditorController::defaultEditorColors());
        view.setAudioEditor(model.get());
        view.updateWaveformColors();

        ZEPAudioRegionRef startCrop = region(0, 13000, 6000, kZEPFadeLinear);
        startCrop->setShowBoth(true);
        startCrop->setEndRegion(true);
        ZEPAudioRegionRef closedCut = region(60000, 75000, 9000, kZEPFadeLinear);
        ZEPAudioRegionRef openCut = region(110000, 130000, 4000, kZEPFadeLog);
        openCut->setVisible(true);
        ZEPAudioRegionRef silence = region(165000, 180000, 5000, kZEPFadeNone);
        silence->setType(kZEPAudioRegionSilence);
        silence->setShowBoth(true);
        ZEPAudioRegionRef endCrop = region(kFrames - 20000, kFrames - 1, 7000, kZEPFadeLinear);
        endCrop->setShowBoth(true);
        endCrop->setEndRegion(true);
        model->setSkippedRegions({startCrop, closedCut, openCut, silence, endCrop});
        model->addMarker(ZEPAudioMarker::markerWithName(QStringLiteral("Cue"), 40000));
        ZEPAudioMarkerRef chorus = ZEPAudioMarker::markerWithName(QStringLiteral("Applause"), 200000);
        chorus->setSelected(true);
        model->addMarker(chorus);
        model->setPlaybackLocation(150000);

        bool built = false;
        struct Done : ZEPAudioEditorViewSampleUpdateDelegate {
            explicit Done(bool& flag) : flag(flag) {}
            void editorViewDidFinishSampleUpdate(ZEPAudioEditorView*) override { flag = true; }
            bool& flag;
        } done(built);
        view.updateHighLevelSamplesWithDelegate(&done);
        processEventsUntil([&] { return built; });
        view.setSelectedRegion(ZEPAudioRegion::regionAtIndex(view.relativeIndexWithAbsoluteIndex(85000),
                                                             view.relativeIndexWithAbsoluteIndex(100000)));
        view.show();
        view.activateWindow();
        processEventsUntil([&] { return view.isActiveWindow(); });
        // The open cut under the pointer, so its healer shows.
        view.regionEntered(model->skippedRegions()[2]);
        processEventsUntil([&] { return view.mouseOverRegions().front().animation->currentTime() >= 250; });
        picture = pictureOfWindow(view);

        view.setAudioEditor(nullptr);
    }
    return picture;
}
