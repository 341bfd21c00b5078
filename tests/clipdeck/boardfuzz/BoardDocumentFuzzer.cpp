// Fuzz target: any bytes as the document of a board folder, loaded as the start loads it.
// Whatever they hold, loading must not crash, hang or exhaust the memory: it gives a board or
// a damaged document's error, and a board it gives saves again.
// Built with libFuzzer by build-fuzzer.sh; the corpus replay (tests/support/FuzzCorpusReplayMain.cpp)
// runs the same function over the checked-in corpus in the ordinary build.
#include "clipdeck/CKClipdeck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {

// The data folder of the whole run, in a folder of its own (the boards go to its "Clipdeck").
const QString& sandbox()
{
    static const QString path = [] {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/board-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] { QDir(sandbox()).removeRecursively(); });
        qputenv("XDG_DATA_HOME", pattern);
        return QString::fromLocal8Bit(pattern);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "board-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    (void)application;

    const QString boards = sandbox() + "/Clipdeck";
    QDir(boards).removeRecursively();
    const QString folder = CKClipdeck::pathForBundleAtIndex(0);
    QDir().mkpath(folder + "/Cache");
    {
        QFile document(folder + "/" + CKClipdeck::ContentsFileName);
        if (!document.open(QIODevice::WriteOnly))
            std::abort();
        document.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    Error error;
    if (const std::shared_ptr<CKClipdeck> board = CKClipdeck::initByLoadingIndex(0, &error)) {
        if (!board->saveToPath(folder) || !CKClipdeck::initByLoadingIndex(0))
            __builtin_trap(); // what was read and written again must read again
    } else if (!error) {
        __builtin_trap(); // a refusal always says why
    }
    return 0;
}
