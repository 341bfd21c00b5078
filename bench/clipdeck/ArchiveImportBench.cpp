// Importing a board archive that holds thousands of stray entries (files in the board's cache
// that no sound names), as the program imports an archive: unpacked by the unarchiver, moved
// in and loaded by the folder importer, its strays moved to the Trash.
//  - ImportArchiveWithStrays: by number of strays, from the import's start until the last
//    stray is in the Trash, with the main thread's event loop running; counter
//    longest_main_pass_ms: the longest the main thread went without a pass of its loop
//    meanwhile (the tests' stall monitor, which leaves out the time it waited for a core),
//    which is how long a key or MIDI press arriving then would have waited.
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKClipdeckFolderImporter.h"
#include "clipdeck/CKStrayFiles.h"
#include "clipdeck/CKZipUnarchiver.h"
#include "zip/ZipFile.h"

#include "bench/support/OwnHomeMain.h"
#include "support/MainThreadStallMonitor.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// Hands each unpacked folder to the folder importer, as the program's archive controller does.
class ImportInto final : public CKZipUnarchiverDelegate {
public:
    explicit ImportInto(CKClipdeckFolderImporter& importer) : importer_(importer) {}
    void zipUnarchiverDidUnarchiveURL(CKZipUnarchiver*, const QUrl& url) override
    {
        importer_.importFolder(url.toLocalFile(), false);
    }
    void zipUnarchiverDidFailToUnarchiveFile(CKZipUnarchiver*, const QString&, const Error& error) override
    {
        failure = error.localizedFailureReason;
    }
    void zipUnarchiverDidCancel(CKZipUnarchiver*) override {}
    void zipUnarchiverDidFinish(CKZipUnarchiver*) override {}
    QString failure;

private:
    CKClipdeckFolderImporter& importer_;
};

// An archive of one board without sounds whose cache holds that many small stray files.
QString writeArchive(const QString& folder, int64_t strays)
{
    const QString path = folder + QStringLiteral("/strays-%1.ckzip").arg(strays);
    ZipFile archive(path, ZipFile::kModeCreate);
    auto document = archive.writeFileInZipWithName("Show.clipdeck/Contents.xml", 0);
    document->writeData("<clipdeck name=\"Show\"><rows>4</rows><columns>8</columns><sounds/></clipdeck>");
    document->finishedWriting();
    for (int64_t i = 0; i < strays; ++i) {
        auto stream = archive.writeFileInZipWithName(QStringLiteral("Show.clipdeck/Cache/stray %1.wav").arg(i), 0);
        stream->writeData(QByteArray(100, char('a' + i % 26)));
        stream->finishedWriting();
    }
    archive.close();
    return path;
}

void ImportArchiveWithStrays(benchmark::State& state)
{
    // Archives unpack in the temporary folder, where any start of the program (a test's,
    // beside this) removes the unpackings it takes for cut short: this one's is its own.
    const QString temporary = clipdeck::test::homeFolder() + "/tmp";
    QDir().mkpath(temporary);
    qputenv("TMPDIR", QFile::encodeName(temporary));
    static clipdeck::test::TempFolder archives;
    const QString archive = writeArchive(archives.path(), state.range(0));
    std::chrono::milliseconds longest{};
    for (auto _ : state) {
        state.PauseTiming();
        QDir(CKClipdeck::clipdecksFolder()).removeRecursively();
        QDir(clipdeck::test::homeFolder() + "/.local/share/Trash").removeRecursively();
        QDir().mkpath(CKClipdeck::clipdecksFolder());
        state.ResumeTiming();

        std::shared_ptr<CKClipdeck> board;
        std::atomic<bool> done{false};
        std::thread waiting;
        CKClipdeckFolderImporter importer(
            [&](const QString&, const std::shared_ptr<CKClipdeck>& imported, const Error&) {
                board = imported;
                // The strays go once the board has loaded.
                waiting = std::thread([&done] {
                    CKStrayFiles::waitUntilDone();
                    done = true;
                });
            },
            {});
        ImportInto delegate(importer);
        CKZipUnarchiver unarchiver;
        unarchiver.setDelegate(&delegate);
        clipdeck::test::MainThreadStallMonitor monitor;
        monitor.measureUntil([&done] { return done.load(); });
        unarchiver.importFile(archive);
        const bool imported = clipdeck::test::waitUntil([&] { return done.load() || !delegate.failure.isEmpty(); }, 600000);
        if (waiting.joinable())
            waiting.join();
        if (!imported || !board) {
            state.SkipWithError(qPrintable("the archive was not imported: " + delegate.failure));
            return;
        }
        longest = std::max(longest, monitor.longestGap());
    }
    state.counters["longest_main_pass_ms"] = double(longest.count());
}
BENCHMARK(ImportArchiveWithStrays)->Arg(10000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return clipdeck::bench::runInOwnHome(argc, argv); }
