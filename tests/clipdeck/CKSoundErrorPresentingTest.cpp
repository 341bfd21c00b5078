// A board sound whose cache file is missing or damaged: the first press of any kind shows
// its error, naming the file, through the host's non-blocking path; later presses show
// nothing more until the error changes, and the sound never becomes playable.
#include "clipdeck/CKPlaybackHost.h"
#include "clipdeck/CKSoundCachedFileSource.h"

#include "BoardTestSupport.h"
#include "support/SettleEventLoop.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

const QString kUuid = QStringLiteral("B0000000-0000-4000-8000-00000000000B");

// The window: shows the board under test; writes down which path each error took.
class RecordingHost : public CKPlaybackHost {
public:
    RecordingHost() { CKPlaybackHost::install(this); }
    ~RecordingHost() override { CKPlaybackHost::install(nullptr); }
    const CKSoundParent* selectedClipdeck() const override { return shown; }
    bool isTogglingLooping() const override { return false; }
    bool isTogglingStopOnLift() const override { return false; }
    bool isTogglingRestartOnPress() const override { return false; }
    void presentError(const Error& error) override { blocking.push_back(error); }
    void presentSoundError(const Error& error) override { shownBeside.push_back(error); }

    const CKSoundParent* shown = nullptr;
    std::vector<Error> blocking, shownBeside;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray headOf(const QString& path, qint64 bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

} // namespace

TEST(CKSoundErrorPresenting, aSoundWithAMissingOrDamagedFileSaysWhyOnceWhicheverWayItIsPressed)
{
    TempFolder sources;
    const QByteArray lossless = headOf(makeAppleLossless(sources, "tone.m4a"), 1 << 20);
    ASSERT_GT(lossless.size(), 400);
    const struct {
        const char* what;
        std::optional<QByteArray> contents; // none: no file at all
        const char* says;
    } cases[] = {
        {"missing", std::nullopt, "is missing"},
        {"not audio at all", QByteArray("this is no sound", 16), "is damaged"},
        {"an MPEG-4 file cut after its first atoms", lossless.left(300), "is damaged"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        BoardsFolder folder;
        TestShell shell;
        RecordingHost host;
        const auto board = std::make_shared<CKClipdeck>();
        shell.clipdecks << board;
        ASSERT_TRUE(board->save());
        XMLElement element("sound");
        element.setAttribute("name", "Drum");
        element.setAttribute("uuid", kUuid);
        element.setAttribute("path", "Cache/" + kUuid + "-drum.m4a");
        const auto sound = CKSoundCachedFileSource::initWithXMLElement(element, board.get());
        board->addSound(sound, 0, false);
        host.shown = board.get();
        if (row.contents)
            writeFile(sound->fullCachePath(), *row.contents);

        // The first press finds the file's trouble (at once, or when its load fails).
        sound->play();
        ASSERT_TRUE(waitUntil([&] { return !host.shownBeside.empty(); }));
        ASSERT_TRUE(sound->error());
        sound->play();
        sound->handleMIDIPress();
        sound->handleSysExAction(2, 0, 0);
        settleEventLoop();
        ASSERT_EQ(host.shownBeside.size(), 1u);
        EXPECT_TRUE(host.blocking.empty()) << "a press never waits on an answer";
        const QString reason = host.shownBeside.front().localizedFailureReason;
        // The file named as the board's load names it, from the board's folder.
        EXPECT_TRUE(reason.contains(u'\u201c' + sound->cachePath() + u'\u201d')) << qPrintable(reason);
        EXPECT_TRUE(reason.contains(row.says)) << qPrintable(reason);
        EXPECT_FALSE(sound->isPlayable());
        EXPECT_FALSE(sound->isPlaying());

        // The same error again is no news; another one is shown at the next press.
        sound->setError(*sound->error());
        sound->handleMIDIPress();
        EXPECT_EQ(host.shownBeside.size(), 1u);
        sound->setError(Error(CKSoundSource::ImportErrorDomain, 5, "Could not import the sound"));
        sound->play();
        sound->play();
        ASSERT_EQ(host.shownBeside.size(), 2u);
        EXPECT_EQ(host.shownBeside.back().code, 5);
    }
}
