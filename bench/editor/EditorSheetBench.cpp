// The editor sheet on a ten-minute stereo sound of a board (Apple Lossless in an MPEG-4 file,
// the board's cache format, made once per run by the ffmpeg tool), in a boards folder of the
// run's own:
//  - open to a drawn waveform without ".samples" (the peak analysis runs), and with it (the
//    stored waveform is read back): from the request to the sheet's first full drawing;
//  - OK to the board playing again: from OK until board playback is back on and the sound
//    is playable with its new settings.
// Wall time (the machine is shared); the event loop runs as the program's does meanwhile.
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKClipdeckHost.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "editor/sheet/CKAudioEditorView.h"
#include "editor/sheet/CKEditorController.h"
#include "editor/sheet/CKEditorWindow.h"
#include "editor/waveform/ZEPWaveformPeakCache.h"
#include "platform/UserDefaults.h"
#include "bench/support/ShortRun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr double kSeconds = 600;

// The board's position for its saves.
class BenchShell : public CKClipdeckHost {
public:
    std::size_t indexOfClipdeck(const CKClipdeck* clipdeck) const override
    {
        return board && clipdeck == board.get() ? 0 : CKClipdeck::kNotFound;
    }
    std::shared_ptr<CKClipdeck> clipdeckAtIndex(std::size_t index) const override { return index == 0 ? board : nullptr; }
    QString nameForNewClipdeck() const override { return QStringLiteral("Bench"); }
    QString pathForNewClipdeck() const override { return CKClipdeck::pathForBundleAtIndex(0); }
    void setLoadingEditors(bool) override {}
    void presentError(const Error&) override {}
    void beep() override {}
    std::shared_ptr<CKClipdeck> board;
};

bool runEventsUntil(const std::function<bool()>& done, int timeoutMs = 600000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Setup {
    Setup()
    {
        CKClipdeckHost::install(&shell);
        const QString source = files.filePath("ten.m4a");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                QStringLiteral("aevalsrc=0.4*sin(2*PI*220*t)+0.01*(random(0)-0.5)|0.3*sin(2*PI*330*t)"
                                               ":s=44100:d=%1")
                                    .arg(kSeconds),
                                "-c:a", "alac", source});
        if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
            return;
        shell.board = std::make_shared<CKClipdeck>();
        shell.board->save();
        sound = CKSoundCachedFileSource::initWithPath(source, shell.board.get());
        if (!sound)
            return;
        shell.board->addSound(sound, 0, false);
        sound->editor();
        if (!runEventsUntil([&] { return sound->isEditorLoaded() && sound->isPlayable() && !sound->isAdopting(); }))
            sound.reset();
        controller = std::make_unique<CKEditorController>(UserDefaults::standardUserDefaults());
        CKEditorController::Host host;
        host.beginSheet = [](QDialog* sheet, QWidget*) { sheet->show(); };
        host.setCanPlay = [this](bool can) { canPlay = can; };
        controller->setHost(host);
    }

    QTemporaryDir files;
    BenchShell shell;
    std::shared_ptr<CKSoundCachedFileSource> sound;
    std::unique_ptr<CKEditorController> controller;
    bool canPlay = true;
};

Setup& setup()
{
    static Setup made;
    return made;
}

// Opens the sheet and waits for its first drawing with the whole waveform; false on failure.
bool openToDrawnWaveform(Setup& s, QImage& image)
{
    s.controller->editSoundSource(s.sound);
    if (!runEventsUntil([&] { return s.controller->isShowing() && s.controller->isPlayable(); }))
        return false;
    CKAudioEditorView* view = s.controller->window()->editorView();
    image.fill(Qt::white);
    view->render(&image);
    return view->peakCache().isComplete();
}

// range(0): 1 with ".samples" beside the cache file, 0 without.
void openToDrawnWaveform(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.sound) {
        state.SkipWithError("the ffmpeg tool could not make the sound, or it did not load");
        return;
    }
    const bool stored = state.range(0) == 1;
    QImage image(s.controller->window()->editorView()->size(), QImage::Format_ARGB32_Premultiplied);
    if (stored && !QFile::exists(s.sound->sampleCachePath())) {
        if (!openToDrawnWaveform(s, image)) {
            state.SkipWithError("the first analysis failed");
            return;
        }
        s.controller->cancelClicked();
    }
    for (auto _ : state) {
        if (!stored)
            QFile::remove(s.sound->sampleCachePath());
        QElapsedTimer timer;
        timer.start();
        if (!openToDrawnWaveform(s, image)) {
            state.SkipWithError("the sheet did not show the waveform");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        s.controller->cancelClicked();
    }
}

void okToBoardPlaying(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.sound) {
        state.SkipWithError("the ffmpeg tool could not make the sound, or it did not load");
        return;
    }
    QImage image(s.controller->window()->editorView()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        if (!openToDrawnWaveform(s, image)) {
            state.SkipWithError("the sheet did not open");
            return;
        }
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        s.controller->okClicked();
        if (!runEventsUntil([&] { return s.canPlay && s.sound->isPlayable() && s.sound->isEditorLoaded(); })) {
            state.SkipWithError("the board did not come back");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

} // namespace

BENCHMARK(openToDrawnWaveform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()
    ->Iterations(clipdeck::bench::iterations(3));
BENCHMARK(okToBoardPlaying)->Unit(benchmark::kMillisecond)->UseManualTime()
    ->Iterations(clipdeck::bench::iterations(10));

int main(int argc, char** argv)
{
    // The boards and settings of the run stay in a folder of its own.
    QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qputenv(variable, home.filePath(QString::fromLatin1(variable)).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setup().controller.reset();
    CKClipdeckHost::install(nullptr);
    return 0;
}
