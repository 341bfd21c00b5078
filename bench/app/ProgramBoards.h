#pragma once
// What the benchmarks of the whole program share: boards folders of real lossless sounds
// written as the program stores them, a wait on the event loop, the program's controller
// launched and ended as a run of the program, and a main that runs the program's own
// application object offscreen in a home of the benchmark's own.

#include "app/shell/AppController.h"
#include "app/shell/CKSheetPresenter.h"
#include "app/shell/ClipdeckApplication.h"
#include "app/shell/ClipdeckDefaults.h"
#include "app/windows/ZEPSplashScreen.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKSoundSource.h"
#include "platform/FoundationExtensions.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

namespace clipdeck::bench {

// seconds of a stereo 440 Hz tone, Apple Lossless in an MPEG-4 file.
inline bool makeLosslessFile(const QString& path, double seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds), "-ac", "2", "-c:a",
                  "alac", path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// boards boards of soundsPerBoard sounds each (4 rows of 8 cells), every sound a copy of
// audio in its board's cache, in the boards folder of XDG_DATA_HOME.
inline bool writeBoards(int boards, int soundsPerBoard, const QString& audio)
{
    for (int b = 0; b < boards; ++b) {
        const QString folder = CKClipdeck::pathForBundleAtIndex(std::size_t(b));
        QDir().mkpath(folder + "/Cache");
        QString xml = QStringLiteral("<clipdeck formatVersion=\"2\" name=\"Board %1\"><rows>4</rows><columns>8</columns>"
                                     "<sounds prerendered=\"false\">")
                          .arg(b);
        for (int s = 0; s < soundsPerBoard; ++s) {
            const QString uuid = stringWithNewUUID();
            const QString file = QStringLiteral("%1-Sound %2.m4a").arg(uuid).arg(s);
            xml += QStringLiteral("<sound name=\"Sound %1\" uuid=\"%2\" path=\"Cache/%3\" type=\"cachedFileSound\" "
                                  "index=\"%1\"/>")
                       .arg(s)
                       .arg(uuid, file);
            if (!QFile::copy(audio, folder + "/Cache/" + file))
                return false;
        }
        xml += QStringLiteral("</sounds></clipdeck>");
        QFile contents(folder + "/Contents.xml");
        if (!contents.open(QIODevice::WriteOnly) || contents.write(xml.toUtf8()) < 0)
            return false;
    }
    return true;
}

// Runs the event loop until done() or the time-out; false on time-out.
template <class Done>
bool runUntil(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Whether the board shown by controller has every sound's feed loaded.
inline bool shownBoardLoaded(const AppController& controller)
{
    const std::shared_ptr<CKClipdeck> shown = controller.shownClipdeck();
    if (!shown)
        return false;
    for (const std::shared_ptr<CKSoundSource>& sound : shown->sounds())
        if (sound && !sound->isEditorLoaded())
            return false;
    return true;
}

// The program's controller, made and launched as main makes it. The application launches once
// in a process: a later controller ends its own launching.
inline std::unique_ptr<AppController> launchProgram(ClipdeckApplication& application)
{
    auto controller = std::make_unique<AppController>();
    application.setDelegate(controller.get());
    controller->awakeFromNib();
    static bool launchedOnce = false;
    if (std::exchange(launchedOnce, true))
        controller->finishLaunching();
    else
        application.finishLaunching();
    return controller;
}

// The end of a run of the program: the sheets still standing close, and the controller goes.
inline void endProgram(ClipdeckApplication& application, std::unique_ptr<AppController> controller)
{
    while (QDialog* sheet = CKSheetPresenter::shared().currentSheet())
        sheet->done(0);
    application.setDelegate(nullptr);
    controller.reset();
    QCoreApplication::processEvents();
}

// The benchmarks' main: offscreen unless a platform is named, settings, logs and the Trash
// in a home of the benchmark's own (a fresh one, or the folder CLIPDECK_BENCH_HOME names, kept
// across runs), the program's defaults and application object.
inline int runProgramBenchmarks(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir fresh;
    const QByteArray home = qEnvironmentVariableIsSet("CLIPDECK_BENCH_HOME") ? qgetenv("CLIPDECK_BENCH_HOME")
                                                                            : fresh.path().toLocal8Bit();
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home + "/" + variable);
    ClipdeckRegisterDefaults();
    UserDefaults::standardUserDefaults().setBool(true, ZEPSplashScreen::OnStartupKey);
    ClipdeckApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Clipdeck"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace clipdeck::bench
