/*
 * Gives the picture functions a bounded wait on the event loop, a grab of a shown window and a
 * synthetic stereo sound on disk. The two window helpers wait through processEventsUntil() and
 * ignore its answer, so after a timeout they carry on with the state as it is. The sound is
 * computed in blocks and handed to a writer; a failure reported at any step gives an empty path.
 */
#include "Screenshots.h"

#include "app/shell/AppController.h"
#include "app/grid/CKClipdeckView.h"
#include "app/shell/CKClipdeckWindow.h"
#include "audio/files/ZEPAudioFileWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWindow>

#include <cmath>

bool processEventsUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Asked once more, so a state reached in the last pass still counts; done must bear repeated
    // calls.
    return done();
}

QImage pictureOfWindow(QWidget& window)
{
    window.show();
    window.raise();
    // Wait for the window system to show it.
    processEventsUntil([&window] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    QCoreApplication::processEvents();
    return window.grab().toImage();
}

void waitForShownBoard(const AppController& controller)
{
    const CKClipdeckView* grid = controller.mainWindow()->clipdeckView();
    processEventsUntil([&] { return grid->clipdeck() == controller.shownClipdeck(); });
}

QString writeSamplePhrase(const QString& path, long long frames)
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
    for (long long start = 0; start < frames; start += 4096) {
        // The last block is shorter: 264600 frames make 64 full blocks and one of 2456.
        const long long count = std::min<long long>(4096, frames - start);
        for (long long i = 0; i < count; ++i) {
            const double t = double(start + i) / 44100.0;
            // The square keeps the envelope between 0 and 0.9, and the tone's weights add up to 1,
            // so no sample exceeds 0.9.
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

