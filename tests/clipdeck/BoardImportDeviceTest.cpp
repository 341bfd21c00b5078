// Files dropped on a board end to end: an MP3 and a WAVE dropped on cell 5 (cell 6 taken)
// land in cells 5 and 7, are converted to Apple Lossless in the board's cache, the board's
// document names them, and both play on a JACK server of the test's own.
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundImporter.h"

#include "BoardTestSupport.h"
#include "PlaybackTestSupport.h"
#include "platform/FoundationExtensions.h"
#include "platform/codecs/AudioFixtures.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

using namespace clipdeck::test;

namespace {

class BoardImportOnDevice : public PlaybackOnDevice {
protected:
    BoardsFolder folder;
    TestShell shell;
};

// The loudest sample of both channels from index from on.
float peakFrom(const JackRecorder& recorder, size_t from)
{
    float peak = 0;
    for (int channel = 0; channel < 2; ++channel) {
        const std::vector<float>& samples = recorder.channel(channel);
        for (size_t i = from; i < recorder.frames(); ++i)
            peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
}

} // namespace

TEST_F(BoardImportOnDevice, droppedFilesAreConvertedIntoTheCacheAndPlay)
{
    auto board = std::make_shared<CKClipdeck>();
    shell.clipdecks << board;
    host.shown = board.get();
    board->save();
    XMLElement taken("sound");
    taken.setAttribute("uuid", stringWithNewUUID());
    taken.setAttribute("path", "Cache/taken.m4a");
    board->addSound(CKSoundCachedFileSource::initWithXMLElement(taken, board.get()), 6, false);

    TempFolder drop;
    const QString mp3 = makeMP3(drop, "Thunder.mp3", 44100);
    const QString wav = makeWAV(drop, "Applause.wav", 44100);
    CKSoundImporter::importFiles({mp3, wav}, 5, board, CKSoundImporter::kFileImportMode);
    ASSERT_TRUE(waitUntil([this] { return shell.loadingEditors.size() == 2; }));

    const auto thunder = std::dynamic_pointer_cast<CKSoundCachedFileSource>(board->soundAtIndex(5));
    const auto applause = std::dynamic_pointer_cast<CKSoundCachedFileSource>(board->soundAtIndex(7));
    ASSERT_TRUE(thunder && applause);
    QByteArray document;
    for (const auto& [sound, name] : {std::pair{thunder, QString("Thunder")}, std::pair{applause, QString("Applause")}}) {
        // What the shell's preloading does for the board it shows.
        ASSERT_TRUE(loadFeed(*sound)) << qPrintable(name);
        const QString cachePath = "Cache/" + sound->uuid() + "-" + name + ".m4a";
        EXPECT_EQ(sound->cachePath(), cachePath);
        EXPECT_EQ(probeAudio(board->path() + "/" + cachePath).codec, "alac") << qPrintable(name);
        QFile contents(board->path() + "/Contents.xml");
        ASSERT_TRUE(contents.open(QIODevice::ReadOnly));
        document = contents.readAll();
        EXPECT_TRUE(document.contains(("path=\"" + cachePath + "\"").toUtf8())) << qPrintable(name);
    }
    EXPECT_TRUE(document.contains("index=\"5\""));
    EXPECT_TRUE(document.contains("index=\"7\""));

    record();
    for (const auto& sound : {thunder, applause}) {
        const size_t from = recorder->frames();
        sound->play();
        EXPECT_TRUE(sound->isPlaying()) << qPrintable(sound->name());
        ASSERT_TRUE(recordMore(22050));
        EXPECT_GT(peakFrom(*recorder, from), 0.2f) << qPrintable(sound->name()) << " is heard";
        sound->stopImmediately();
        ASSERT_TRUE(waitUntil([this] { return controller->numberOfPlayingSounds() == 0; }));
    }
}

// Sounds whose file names are long (the file system's limit is 255 bytes a name) are taken
// in and play: their cache names are cut at a character boundary where the names made from
// them (the conversion's output, the side files) would be past the limit, and a board read
// back from its document finds them.
TEST_F(BoardImportOnDevice, soundsOfLongFileNamesAreTakenInAndPlay)
{
    auto board = std::make_shared<CKClipdeck>();
    shell.clipdecks << board;
    host.shown = board.get();
    board->save();

    // A stem of `bytes` bytes: ASCII, or three-byte letters after one or two ASCII ones (so
    // that no cut falls on a letter's edge by chance).
    const auto stem = [](int bytes, bool multiByte) {
        if (!multiByte)
            return QString(bytes, u'n');
        return QString(bytes % 3, u'n') + QString(bytes / 3, QChar(0x3042));
    };
    TempFolder drop;
    QStringList files;
    for (const bool multiByte : {false, true}) {
        for (const int bytes : {200, 207, 214, 251}) // 251: a whole name of 255 bytes with ".wav"
            files << makeWAV(drop, stem(bytes, multiByte) + ".wav", 4410);
    }
    // A lossless file is copied in as it is, under a name made from the sound's name.
    files << makeAppleLossless(drop, stem(251, true) + ".m4a", 4410);
    CKSoundImporter::importFiles(files, 0, board, CKSoundImporter::kFileImportMode);
    ASSERT_TRUE(waitUntil([this] { return shell.loadingEditors.size() == 2; }));
    ASSERT_EQ(board->numberOfSounds(), std::size_t(files.size()));

    record();
    for (std::size_t cell = 0; cell < std::size_t(files.size()); ++cell) {
        const auto sound = std::dynamic_pointer_cast<CKSoundCachedFileSource>(board->soundAtIndex(cell));
        ASSERT_TRUE(sound);
        const QString file = QFileInfo(files[qsizetype(cell)]).fileName();
        EXPECT_EQ(sound->name(), QFileInfo(file).completeBaseName()) << "the name is the file's, whole";
        ASSERT_TRUE(loadFeed(*sound)) << qPrintable(file);
        const QString cached = QFileInfo(sound->fullCachePath()).fileName();
        EXPECT_TRUE(cached.endsWith(".m4a")) << qPrintable(cached);
        EXPECT_LE(QFile::encodeName(cached + ".settings-skipped").size(), 255) << qPrintable(cached);
        EXPECT_TRUE(QFileInfo::exists(sound->fullCachePath()));
        // Its edits can be kept beside it.
        sound->setEditorSettings({{"Gain", 0.5}});
        EXPECT_EQ(sound->saveEditorSettings(), 0) << qPrintable(cached);

        const size_t from = recorder->frames();
        sound->play();
        ASSERT_TRUE(recordMore(8820));
        EXPECT_GT(peakFrom(*recorder, from), 0.2f) << qPrintable(file) << " is heard";
        sound->stopImmediately();
        ASSERT_TRUE(waitUntil([this] { return controller->numberOfPlayingSounds() == 0; }));
    }
    EXPECT_TRUE(shell.errors.empty());
    EXPECT_TRUE(host.errors.empty());

    // Read back from its document, the board finds every sound where it is.
    Error error;
    ASSERT_TRUE(board->save(&error)) << qPrintable(error.description());
    const std::shared_ptr<CKClipdeck> copy = CKClipdeck::loadCopyOfIndex(0, &error);
    ASSERT_TRUE(copy) << qPrintable(error.description());
    ASSERT_EQ(copy->numberOfSounds(), std::size_t(files.size()));
    for (std::size_t cell = 0; cell < std::size_t(files.size()); ++cell) {
        const auto sound = std::dynamic_pointer_cast<CKSoundCachedFileSource>(copy->soundAtIndex(cell));
        ASSERT_TRUE(sound);
        EXPECT_TRUE(QFileInfo::exists(sound->fullCachePath())) << qPrintable(sound->cachePath());
    }
}
