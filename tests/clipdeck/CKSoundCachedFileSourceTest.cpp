// The cached file sound: its file names, its element, older documents' files taken over,
// which files it converts to the lossless cache format (and that it does so once), a
// conversion cancelled or cut short by the sound's deletion, moves and copies with its files,
// deletion, and a new uuid.
#include "clipdeck/CKSoundCachedFileSource.h"
#include "clipdeck/CKStrayFiles.h"

#include "BoardTestSupport.h"
#include "audio/editor/EditorFixtures.h"
#include "audio/editor/CKAudioFileEditor.h"
#include "audio/editor/CKFeedRingPool.h"
#include "platform/PropertyList.h"
#include "platform/codecs/AudioFixtures.h"
#include "support/SettleEventLoop.h"
#include "support/SpecialFiles.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace clipdeck::test;

namespace {

const QString kUuid = QStringLiteral("A0000000-0000-4000-8000-00000000000A");

std::shared_ptr<CKSoundCachedFileSource> elementSound(CKClipdeck* board, const QList<QPair<QString, QString>>& attributes)
{
    XMLElement element("sound");
    for (const auto& [name, value] : attributes)
        element.setAttribute(name, value);
    return CKSoundCachedFileSource::initWithXMLElement(element, board);
}

// A document sound of uuid kUuid whose cache file is "<kUuid>-<file>".
std::shared_ptr<CKSoundCachedFileSource> cachedSound(CKClipdeck* board, const QString& name, const QString& file)
{
    return elementSound(board, {{"name", name}, {"uuid", kUuid}, {"path", "Cache/" + kUuid + "-" + file}});
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList cacheFiles(const CKClipdeck& board)
{
    return QDir(board.cachedPath()).entryList(QDir::Files, QDir::Name);
}

// Two boards of the shell's list, saved once.
struct TwoBoards {
    TwoBoards()
    {
        shell.clipdecks << from << to;
        from->save();
        to->save();
    }
    BoardsFolder folder;
    TestShell shell;
    std::shared_ptr<CKClipdeck> from = std::make_shared<CKClipdeck>();
    std::shared_ptr<CKClipdeck> to = std::make_shared<CKClipdeck>();
};

} // namespace

TEST(CKSoundCachedFileSourceNames, followTheUuidAndTheCleanedFileName)
{
    const struct {
        QString fileName;
        QString cachePath;
    } cases[] = {
        {"drum.aif", "Cache/" + kUuid + "-drum.aif"},
        {"a:b.wav", "Cache/" + kUuid + "-a-b.wav"},
        {"folder/b.wav", "Cache/" + kUuid + "-folder-b.wav"},
        {kUuid + "-drum.aif", "Cache/" + kUuid + "-drum.aif"},
        {"", "Cache/" + kUuid},
    };
    SavedBoard saved;
    for (const auto& row : cases) {
        const auto sound = elementSound(saved.board.get(), {{"name", "n"}, {"uuid", kUuid}, {"path", "Cache/x"}});
        sound->setFileName(row.fileName);
        EXPECT_EQ(sound->cachePath(), row.cachePath) << qPrintable(row.fileName);
        saved.board->addSound(sound, 0, false);
        const QString full = CKClipdeck::pathForBundleAtIndex(0) + "/" + row.cachePath;
        EXPECT_EQ(sound->fullCachePath(), full);
        EXPECT_EQ(sound->settingsPath(), full + ".settings");
        EXPECT_EQ(sound->sampleCachePath(), full + ".samples");
    }
    const auto sound = elementSound(saved.board.get(), {{"uuid", kUuid}, {"path", "Cache/" + kUuid + "-drum.aif"}});
    EXPECT_EQ(sound->losslessCachePath(), saved.board->cachedPath() + "/" + kUuid + "-drum.m4a");
    EXPECT_EQ(sound->conversionOutputPath(), saved.board->cachedPath() + "/" + kUuid + "-drum_export.m4a");
}

TEST(CKSoundCachedFileSourceNames, aNewSoundsLongFileNameIsCutSoThatEveryNameMadeFromItFits)
{
    const QString kana(80, QChar(0x3042)); // three bytes each
    const QString noExtension = QString(40, u'e') + "." + QString(200, u'x');
    const struct {
        QString file;
        QString fitting;
    } cases[] = {
        {"drum.wav", "drum.wav"},
        {QString(194, u'a') + ".wav", QString(194, u'a') + ".wav"}, // the longest kept whole
        {QString(195, u'a') + ".wav", QString(194, u'a') + ".wav"},
        {"n" + kana + ".aiff", "n" + kana.left(64) + ".aiff"}, // 193 bytes: no letter split
        {noExtension, noExtension.left(194)},                   // too long to be kept as an extension
    };
    SavedBoard saved;
    const auto bytes = [](const QString& path) { return QFile::encodeName(QFileInfo(path).fileName()).size(); };
    for (const auto& row : cases) {
        EXPECT_EQ(CKSoundCachedFileSource::fittingFileName(row.file), row.fitting) << qPrintable(row.file);
        const auto sound = elementSound(saved.board.get(), {{"uuid", kUuid}, {"path", "Cache/x"}});
        saved.board->addSound(sound, 0, false);
        sound->setFileName(row.fitting);
        for (const QString& path : {sound->fullCachePath() + ".settings-skipped-99", sound->conversionOutputPath(),
                                    sound->losslessCachePath() + ".settings-skipped-99"}) {
            EXPECT_LE(bytes(path), 255) << qPrintable(path);
        }
    }
    // Made from a file, a sound takes the fitting name at once; read from a document, its
    // stored name as it is (its file is there under that name).
    TempFolder files;
    const QString source = files.file(QString(230, u'd') + ".wav");
    BoardsFolder::touch(source);
    const auto made = CKSoundCachedFileSource::initWithPath(source, saved.board.get());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->fileName(), QString(194, u'd') + ".wav");
    EXPECT_EQ(made->name(), QString(230, u'd'));
    const auto stored = cachedSound(saved.board.get(), "Long", QString(214, u'd') + ".m4a");
    EXPECT_EQ(stored->fileName(), QString(214, u'd') + ".m4a");
}

TEST(CKSoundCachedFileSourceElement, readsItsFileNameAndWritesItsAttributesAfterTheCommonOnes)
{
    SavedBoard saved;
    const auto drum = cachedSound(saved.board.get(), "Drum", "drum.aif");
    EXPECT_EQ(drum->fileName(), "drum.aif");
    EXPECT_EQ(drum->cachePath(), "Cache/" + kUuid + "-drum.aif");
    const auto bare = elementSound(saved.board.get(), {{"name", "Bare"}, {"uuid", kUuid}, {"path", "Cache/" + kUuid + "-"}});
    EXPECT_EQ(bare->fileName(), "Bare");

    drum->setPrerenderedPath("Prerendered/drum.m4a");
    const std::optional<XMLElement> element = drum->saveAndReturnXMLElement();
    ASSERT_TRUE(element);
    const auto attributes = element->attributes();
    ASSERT_GE(attributes.size(), 3);
    EXPECT_EQ(attributes.mid(attributes.size() - 3),
              (QList<QPair<QString, QString>>{{"path", "Cache/" + kUuid + "-drum.aif"},
                                              {"type", "cachedFileSound"},
                                              {"prerenderedPath", "Prerendered/drum.m4a"}}));

    // Settings go to the side file as the element is made.
    drum->setEditorSettings({{"Gain", 0.25}});
    drum->saveAndReturnXMLElement();
    EXPECT_EQ(PropertyList::readFromFile(drum->settingsPath())->toMap().value("Gain").toDouble(), 0.25);
    // Settings the file already holds are not written again (each write makes a new file).
    const auto fileIdentity = [&drum] {
        struct stat info {};
        ::stat(QFile::encodeName(drum->settingsPath()).constData(), &info);
        return info.st_ino;
    };
    const ino_t written = fileIdentity();
    drum->saveAndReturnXMLElement();
    EXPECT_EQ(fileIdentity(), written);
    drum->setEditorSettings({{"Gain", 0.5}});
    drum->saveAndReturnXMLElement();
    EXPECT_EQ(PropertyList::readFromFile(drum->settingsPath())->toMap().value("Gain").toDouble(), 0.5);

    // A sound whose audio is not in the cache yet has no element.
    TempFolder files;
    const auto fresh = CKSoundCachedFileSource::initWithPath(makeWAV(files, "fresh.wav"), saved.board.get());
    EXPECT_TRUE(fresh->firstLoadPending());
    EXPECT_EQ(fresh->name(), "fresh");
    EXPECT_FALSE(fresh->saveAndReturnXMLElement());
    EXPECT_FALSE(CKSoundCachedFileSource::initWithPath(files.file("missing.wav"), saved.board.get()));
}

TEST(CKSoundCachedFileSourceElement, filesOfOlderDocumentsTakeTheUuidName)
{
    BoardsFolder folder;
    // A sound without uuid whose file has its plain name, and one whose file carries an
    // older prefix of its own.
    folder.writeBoard(0, contentsXML("old", {"0|drum||Cache/drum.wav", "1|bell||Cache/bell.wav"}));
    const QString cache = CKClipdeck::pathForBundleAtIndex(0) + "/Cache/";
    BoardsFolder::touch(cache + "drum.wav", "drum");
    BoardsFolder::touch(cache + "drum.wav.settings", "settings");
    BoardsFolder::touch(cache + "drum.wav.samples", "samples");
    BoardsFolder::touch(cache + "OLD-bell.wav", "bell");

    const std::shared_ptr<CKClipdeck> board = CKClipdeck::initByLoadingIndex(0);
    ASSERT_TRUE(board);
    auto* drum = static_cast<CKSoundCachedFileSource*>(board->soundAtIndex(0).get());
    auto* bell = static_cast<CKSoundCachedFileSource*>(board->soundAtIndex(1).get());
    EXPECT_EQ(fileBytes(drum->fullCachePath()), "drum");
    EXPECT_EQ(fileBytes(drum->settingsPath()), "settings");
    EXPECT_EQ(fileBytes(drum->sampleCachePath()), "samples");
    EXPECT_EQ(fileBytes(bell->fullCachePath()), "bell");
    EXPECT_EQ(QFileInfo(drum->fullCachePath()).fileName(), drum->uuid() + "-drum.wav");
    // The older copy of the bell belongs to no sound now.
    CKStrayFiles::waitUntilDone();
    EXPECT_EQ(trashedNames(), QStringList({"OLD-bell.wav"}));
}

// The older copy an older document's sound is found under is copied only when it is a regular
// file, opened without waiting: a named pipe there (a writer may never come) leaves the sound
// without a cache file, and the load goes on.
TEST(CKSoundCachedFileSourceElement, anOlderCopyThatIsANamedPipeIsNotWaitedOn)
{
    BoardsFolder folder;
    folder.writeBoard(0, contentsXML("old", {"0|horn||Cache/horn.wav"}));
    const QString cache = CKClipdeck::pathForBundleAtIndex(0) + "/Cache/";
    QDir().mkpath(cache);
    makeSpecialFile(SpecialFile::NamedPipe, cache + "OLD-horn.wav");

    const std::shared_ptr<CKClipdeck> board = CKClipdeck::initByLoadingIndex(0);
    ASSERT_TRUE(board);
    auto* horn = static_cast<CKSoundCachedFileSource*>(board->soundAtIndex(0).get());
    ASSERT_TRUE(horn);
    EXPECT_FALSE(QFileInfo::exists(horn->fullCachePath()));
    CKStrayFiles::waitUntilDone();
}

TEST(CKSoundCachedFileSourceDuration, isRoundedBeforeItIsSplit)
{
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {{0, "0:00"}, {9.4, "0:09"}, {9.6, "0:10"}, {59.4, "0:59"}, {59.6, "1:00"}, {61, "1:01"}, {600.2, "10:00"}};
    for (const auto& row : cases)
        EXPECT_EQ(CKSoundCachedFileSource::formattedDuration(row.seconds), row.expected) << row.seconds;
}

namespace {

// A WAVE file's header as given (16-bit PCM unless told), then a second of zero bytes (or
// as many frames as told).
QByteArray waveWith(quint16 format, quint16 channels, quint32 rate, int frames = -1)
{
    const quint16 blockAlign = quint16(channels * 2);
    QByteArray data((frames >= 0 ? frames : int(rate > 0 ? rate : 1)) * blockAlign, '\0');
    QByteArray wave;
    QDataStream out(&wave, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + data.size());
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << format << channels << rate << quint32(rate * blockAlign) << blockAlign << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(data.size());
    out.writeRawData(data.constData(), int(data.size()));
    return wave;
}

} // namespace

// Each kind of file the board cannot take is refused with its own reason, one a user can
// act on; a sound it can take gives none.
TEST(CKSoundCachedFileSourceFiles, canPlayOnlySoundFilesItCanOpenAndSaysWhyNot)
{
    TempFolder files;
    const QString wav = makeWAV(files, "tone.wav", 441);
    const QString text = files.file("notes.txt");
    QFile::copy(wav, text);
    const QString midi = files.file("song.mid");
    QFile::copy(wav, midi);
    const QString junk = files.file("junk.wav");
    BoardsFolder::touch(junk, "not a sound at all");
    const QString locked = makeSoundFile(files, "locked.m4a",
                                         {"-c:a", "aac", "-encryption_scheme", "cenc-aes-ctr", "-encryption_key",
                                          "76a6c65c5ea762046bd749a2e632ccbb", "-encryption_kid",
                                          "a7e61c373e219033c21091fa607bf3b8"},
                                         4410);
    QDir().mkpath(files.file("bundle"));
    const QString picture = files.file("cover.png");
    QImage cover(16, 16, QImage::Format_RGB32);
    cover.fill(Qt::red);
    ASSERT_TRUE(cover.save(picture, "PNG"));
    const QString choir = files.file("choir.wav");
    BoardsFolder::touch(choir, waveWith(1, 65, 44100));
    const QString hum = files.file("hum.wav");
    BoardsFolder::touch(hum, waveWith(1, 2, 500));
    const QString unknown = files.file("unknown.wav");
    BoardsFolder::touch(unknown, waveWith(0x7e57, 2, 44100));
    const QString empty = files.file("empty.wav");
    BoardsFolder::touch(empty, waveWith(1, 2, 44100, 0));
    const QString cut = files.file("cut.wav");
    BoardsFolder::touch(cut, QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + QByteArray(64, '\x7f'));
    struct Case {
        QString path;
        bool playable;
        QString reason; // empty: playable
    };
    std::vector<Case> cases{
        {wav, true, {}},
        {files.file("bundle"), true, {}},
        {text, false, "it is a text file"},
        {midi, false, "it is a MIDI file, which holds notes, not sound"},
        {junk, false, "it is not a sound or movie file"},
        {locked, false, "it is copy-protected"},
        {files.file("missing.wav"), false, "it no longer exists"},
        {picture, false, "it holds no sound"},
        {choir, false, "it has 65 channels, more than the 64 Clipdeck plays"},
        {hum, false, "its sample rate of 500 Hz is outside the 1000 Hz to 768000 Hz Clipdeck plays"},
        {unknown, false, "its sound is in a codec Clipdeck does not know"},
        {empty, false, "it holds no sound (it is 0 seconds long)"},
        {cut, false, "the file is damaged"},
    };
    // Never opened: an open of a named pipe would wait for a writer.
    for (SpecialFile kind : kSpecialFiles) {
        const QString path = files.file(QStringLiteral("special%1.wav").arg(int(kind)));
        makeSpecialFile(kind, path);
        cases.push_back({path, false, specialFileClause(kind)});
    }
    for (const auto& row : cases) {
        QString whyNot;
        EXPECT_EQ(CKSoundCachedFileSource::canPlayFileAtPath(row.path, &whyNot), row.playable) << qPrintable(row.path);
        EXPECT_EQ(whyNot, row.reason) << qPrintable(row.path);
    }
}

namespace {

// A movie: a picture track and a 16-bit sound track of a stereo tone of `frames` frames.
QString makeMovie(const TempFolder& folder, const QString& name, qint64 frames)
{
    const QString path = folder.file(name);
    EXPECT_TRUE(runFFmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
                           twoToneSource() + ":sample_rate=44100", "-af",
                           QStringLiteral("atrim=end_sample=%1").arg(frames), "-c:v", "mpeg4", "-c:a", "pcm_s16le",
                           path}));
    return path;
}

} // namespace

TEST(CKSoundCachedFileSourceConversion, onlyFilesThatAreNotLosslessOrAACInMPEG4AreConvertedAndOnlyOnce)
{
    const struct {
        const char* what;
        QString fileName;
        QStringList codec; // empty: a movie
        bool converted;
        const char* codecInCache;
        bool lossless; // its cache holds the same samples (16 bits, the cache's own)
    } cases[] = {
        {"WAVE", "tone.wav", {"-c:a", "pcm_s16le"}, true, "alac", true},
        {"MP3", "tone.mp3", {"-c:a", "libmp3lame"}, true, "alac", false},
        {"FLAC", "tone.flac", {"-c:a", "flac", "-sample_fmt", "s16"}, true, "alac", true},
        {"MP3 inside an MPEG-4 file", "mp3.mp4", {"-c:a", "libmp3lame"}, true, "alac", false},
        {"a movie", "clip.mov", {}, true, "alac", true},
        {"Apple Lossless in M4A", "tone.m4a", {"-c:a", "alac"}, false, "alac", true},
        {"AAC in M4A", "aac.m4a", {"-c:a", "aac"}, false, "aac", false},
        {"Apple Lossless in MP4", "lossless.mp4", {"-c:a", "alac"}, false, "alac", true},
    };
    for (const auto& row : cases) {
        SavedBoard saved;
        TempFolder files;
        const QString source =
            row.codec.isEmpty() ? makeMovie(files, row.fileName, 22050) : makeSoundFile(files, row.fileName, row.codec);
        const QByteArray sourceBytes = fileBytes(source);
        const auto sound = CKSoundCachedFileSource::initWithPath(source, saved.board.get());
        ConversionCounter conversions(sound);
        saved.board->addSound(sound, 3, false);
        ASSERT_TRUE(loadFeed(*sound)) << row.what;
        EXPECT_EQ(conversions.starts, row.converted ? 1 : 0) << row.what;

        // Converted files take the extension "m4a"; the others keep theirs.
        const QFileInfo info(row.fileName);
        const QString cacheName = sound->uuid() + "-" + info.completeBaseName() + "." + (row.converted ? "m4a" : info.suffix());
        EXPECT_EQ(cacheFiles(*saved.board), QStringList({cacheName})) << row.what;
        EXPECT_EQ(sound->fullCachePath(), saved.board->cachedPath() + "/" + cacheName);
        EXPECT_EQ(probeAudio(sound->fullCachePath()).codec, row.codecInCache) << row.what;
        if (!row.converted) {
            EXPECT_EQ(fileBytes(sound->fullCachePath()), sourceBytes) << row.what;
        }
        // The cache holds every frame the file was made of, the same samples where it is
        // lossless, and the sound plays every frame of its cache.
        EXPECT_EQ(sound->editor()->totalSampleCount(), 22050) << row.what;
        if (row.lossless) {
            const StereoAudio original = decodeWithFFmpeg(source);
            const StereoAudio cached = decodeWithFFmpeg(sound->fullCachePath());
            EXPECT_TRUE(cached.left == original.left && cached.right == original.right) << row.what;
        }
        EXPECT_EQ(sound->editor()->totalLengthVisible(false), 22050) << row.what;
        EXPECT_EQ(fileBytes(source), sourceBytes) << row.what << ": the source is left alone";
        EXPECT_FALSE(sound->firstLoadPending());
        EXPECT_TRUE(sound->isEditorLoaded());

        // Loaded again, it plays from its cache without converting.
        sound->unloadEditor();
        ASSERT_TRUE(loadFeed(*sound)) << row.what;
        EXPECT_EQ(conversions.starts, row.converted ? 1 : 0) << row.what;
        EXPECT_EQ(sound->editor()->audioFile()->path(), sound->fullCachePath());

        ASSERT_TRUE(saved.board->save());
        const std::shared_ptr<CKClipdeck> reloaded = CKClipdeck::initByLoadingIndex(0);
        ASSERT_TRUE(reloaded && reloaded->soundExistsAtIndex(3)) << row.what;
        EXPECT_EQ(static_cast<CKSoundCachedFileSource*>(reloaded->soundAtIndex(3).get())->cachePath(), sound->cachePath());
        EXPECT_TRUE(trashedNames().isEmpty()) << row.what;
    }
}

namespace {

// The left channel the feed plays over `slices` slices of 512 frames, rendered on a thread of
// its own as the board mixer does; each slice waits (a second at most) for the loader to have
// it ready, and a slice answered with silence (a loader behind, whose frames come later) is
// left out.
std::vector<float> playedLeft(CKAudioFileEditor& feed, int slices)
{
    std::vector<float> played;
    if (feed.ringPool())
        feed.ringPool()->waitForKeeper(); // the press's loader starts on the pool's keeper
    std::thread render([&] {
        std::vector<float> left(512), right(512);
        for (int slice = 0; slice < slices; ++slice) {
            if (ZEPAudioLocklessPullRingBuffer* ring = feed.ringBuffer()) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                while (ring->amountFrames() < 512 && ring->isRunning() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            AudioUnitRenderActionFlags flags = 0;
            renderSlice(feed, left, right, &flags);
            if (!(flags & kAudioUnitRenderAction_OutputIsSilence))
                played.insert(played.end(), left.begin(), left.end());
        }
    });
    render.join();
    return played;
}

} // namespace

// A sound made to loop seamlessly (1200 whole cycles of a 1200 Hz sine in one second), taken
// onto a board and played looping: every turn goes from its last frame to its first, with no
// step between two frames larger than the sine's own.
TEST(CKSoundCachedFileSourceConversion, aSeamlessLoopTurnsWithoutAJump)
{
    SavedBoard saved;
    TempFolder files;
    const QString source = files.file("bed.wav");
    ASSERT_TRUE(makeFixture(source, "aevalsrc=exprs=0.5*sin(2*PI*1200*t)|0.5*sin(2*PI*1200*t)", 44100, 2,
                            {"-c:a", "pcm_s16le"}));
    const auto sound = CKSoundCachedFileSource::initWithPath(source, saved.board.get());
    saved.board->addSound(sound, 0, false);
    ASSERT_TRUE(loadFeed(*sound));
    CKAudioFileEditor* feed = sound->editor();
    EXPECT_EQ(feed->totalLengthVisible(false), 44100);
    feed->setForceLoop(true);
    feed->restartPlaybackAndContinue();
    feed->prepareForPlayback();
    const std::vector<float> played = playedLeft(*feed, 3 * 44100 / 512 + 2);
    feed->restartPlaybackAtBeginning();
    feed->giveBackRing();
    ASSERT_GE(played.size(), size_t(3 * 44100));
    // The sine's largest step, and a 16-bit step for its rounding.
    const double sineStep = 2 * 0.5 * std::sin(M_PI * 1200 / 44100) + 2.0 / 32768;
    double largest = 0;
    size_t at = 0;
    for (size_t i = 1; i < played.size(); ++i) {
        const double step = std::fabs(double(played[i]) - double(played[i - 1]));
        if (step > largest) {
            largest = step;
            at = i;
        }
    }
    EXPECT_LE(largest, sineStep) << "at frame " << at;
}

TEST(CKSoundCachedFileSourceConversion, aDocumentSoundWhoseCacheFileIsNotLosslessIsConvertedInPlace)
{
    SavedBoard saved;
    TempFolder files;
    const QString cached = saved.board->cachedPath() + "/" + kUuid + "-loop.wav";
    QFile::copy(makeWAV(files, "loop.wav"), cached);
    BoardsFolder::touch(cached + ".samples", "old overview");
    const auto sound = cachedSound(saved.board.get(), "loop", "loop.wav");
    sound->setEditorSettings({{"GraphSettings", QVariantList{}}, {"Kept", 1}});
    saved.board->addSound(sound, 0, false);
    ASSERT_TRUE(loadFeed(*sound));
    EXPECT_EQ(cacheFiles(*saved.board), QStringList({kUuid + "-loop.m4a", kUuid + "-loop.m4a.settings"}));
    EXPECT_EQ(sound->cachePath(), "Cache/" + kUuid + "-loop.m4a");
    EXPECT_FALSE(sound->editorSettings().contains("GraphSettings"));
    EXPECT_TRUE(sound->editorSettings().contains("Kept"));
}

// An older board's sound whose cache file has a long name (212 characters, which leave the
// conversion's names no room) is converted all the same, into a file of the name a new sound
// of that file would take; the document names it, and the next load converts nothing.
TEST(CKSoundCachedFileSourceConversion, aStoredSoundOfALongFileNameIsConvertedUnderItsFittingName)
{
    BoardsFolder folder;
    TestShell shell;
    TempFolder files;
    const QString longName = QString(208, u'n') + ".wav";
    const QString stored = kUuid + "-" + longName;
    folder.writeBoard(0, contentsXML("older", {"0|long|" + kUuid + "|Cache/" + stored}));
    ASSERT_TRUE(QFile::copy(makeWAV(files, "tone.wav"), CKClipdeck::pathForBundleAtIndex(0) + "/Cache/" + stored));
    std::shared_ptr<CKClipdeck> board;
    CKSoundCachedFileSource* sound = nullptr;
    // Loads the stored board, as a start does, and its sound's feed; answers the conversions
    // that started (-1 when the sound did not load).
    const auto loadStored = [&] {
        shell.clipdecks.clear();
        board = CKClipdeck::initByLoadingIndex(0);
        if (!board || !board->soundExistsAtIndex(0))
            return -1;
        shell.clipdecks << board;
        sound = static_cast<CKSoundCachedFileSource*>(board->soundAtIndex(0).get());
        ConversionCounter conversions(board->soundAtIndex(0));
        return loadFeed(*sound) ? conversions.starts : -1;
    };
    ASSERT_EQ(loadStored(), 1);
    EXPECT_FALSE(sound->error());

    const QString converted = QFileInfo(CKSoundCachedFileSource::fittingFileName(longName)).completeBaseName() + ".m4a";
    ASSERT_LT(converted.size(), longName.size());
    EXPECT_EQ(sound->fileName(), converted);
    EXPECT_EQ(cacheFiles(*board), QStringList({kUuid + "-" + converted}));
    EXPECT_EQ(probeAudio(sound->fullCachePath()).codec, "alac");

    ASSERT_TRUE(board->save());
    ASSERT_EQ(loadStored(), 0);
    EXPECT_EQ(sound->cachePath(), "Cache/" + kUuid + "-" + converted);
}

// The files the document on disk names stay until a save names the converted file. A
// conversion whose board is not saved after it (as when the program ends between the
// converted file's rename and the save) leaves the next load the sound as it was, with its
// edits, and the converted file whole beside it: that load takes the file and converts
// nothing. A converted file that is not whole (a power cut before its data was on the disk)
// is converted again, over it.
TEST(CKSoundCachedFileSourceConversion, aConvertedFileTheDocumentDoesNotNameYetIsTakenWhenWholeAndMadeAgainOtherwise)
{
    const struct {
        const char* what;
        bool whole;
    } cases[] = {{"whole", true}, {"cut short", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoardsFolder folder;
        TestShell shell;
        TempFolder files;
        const QString stored = kUuid + "-tone.wav";
        const QString converted = kUuid + "-tone.m4a";
        const QString cache = CKClipdeck::pathForBundleAtIndex(0) + "/Cache/";
        folder.writeBoard(0, contentsXML("older", {"0|tone|" + kUuid + "|Cache/" + stored}));
        ASSERT_TRUE(QFile::copy(makeWAV(files, "tone.wav"), cache + stored));
        ASSERT_TRUE(PropertyList::writeToFile(QVariantMap{{"Kept", 1}}, cache + stored + ".settings",
                                              PropertyList::Format::XML));
        std::shared_ptr<CKClipdeck> board;
        CKSoundCachedFileSource* sound = nullptr;
        // Loads the stored board and its sound's feed; answers the conversions that started.
        const auto loadStored = [&](bool saving) {
            shell.clipdecks.clear();
            board = CKClipdeck::initByLoadingIndex(0);
            if (!board || !board->soundExistsAtIndex(0))
                return -1;
            board->setSavingDisabled(!saving);
            shell.clipdecks << board;
            // What the last load left unnamed goes before this one converts.
            CKStrayFiles::waitUntilDone();
            sound = static_cast<CKSoundCachedFileSource*>(board->soundAtIndex(0).get());
            ConversionCounter conversions(board->soundAtIndex(0));
            return loadFeed(*sound) ? conversions.starts : -1;
        };
        ASSERT_EQ(loadStored(false), 1);
        EXPECT_EQ(sound->fileName(), "tone.m4a");
        EXPECT_TRUE(QFileInfo::exists(cache + stored));
        EXPECT_TRUE(QFileInfo::exists(cache + stored + ".settings"));
        const QByteArray whole = fileBytes(cache + converted);
        ASSERT_FALSE(whole.isEmpty());
        if (!c.whole) {
            QFile file(cache + converted);
            ASSERT_TRUE(file.resize(whole.size() / 3));
        }

        ASSERT_EQ(loadStored(true), c.whole ? 0 : 1);
        EXPECT_FALSE(sound->error());
        EXPECT_EQ(sound->fileName(), "tone.m4a");
        EXPECT_TRUE(sound->editorSettings().contains("Kept"));
        EXPECT_EQ(fileBytes(cache + converted).size(), whole.size());
        EXPECT_EQ(probeAudio(cache + converted).codec, "alac");
        EXPECT_EQ(cacheFiles(*board), QStringList({converted, converted + ".settings"}));
        EXPECT_TRUE(trashedNames().isEmpty()) << trashedNames().join(", ").toStdString();
        ASSERT_EQ(loadStored(true), 0);
        EXPECT_EQ(sound->cachePath(), "Cache/" + converted);
    }
}

TEST(CKSoundCachedFileSourceConversion, aCancelledConversionEndsQuietlyAndADeletedSoundEndsItsOwn)
{
    SavedBoard saved;
    TempFolder files;
    // Five minutes (at a low rate, so the file stays small): the conversion is still running
    // when the test acts on it.
    const QString source = files.file("long.wav");
    ASSERT_TRUE(makeFixture(source, "sine=frequency=440", 8000 * 300, 1, {"-c:a", "pcm_s16le"}, 8000));
    for (const bool deleteSound : {false, true}) {
        auto sound = CKSoundCachedFileSource::initWithPath(source, saved.board.get());
        saved.board->addSound(sound, 0, false);
        sound->editor();
        ASSERT_TRUE(waitUntil([&sound] { return sound->isImporting(); }, 60000));
        if (deleteSound) {
            saved.board->deleteSoundAtIndex(0);
            const std::weak_ptr<CKSoundSource> gone = sound;
            sound.reset();
            EXPECT_TRUE(gone.expired());
            EXPECT_TRUE(CKSoundCachedFileSource::sharedSoundConverter().currentConversions().isEmpty());
            EXPECT_TRUE(CKSoundCachedFileSource::sharedSoundConverter().soundsToBeConverted().isEmpty());
        } else {
            sound->cancelImport();
            ASSERT_TRUE(waitUntil([&sound] { return !sound->isImporting(); }, 60000));
            EXPECT_FALSE(sound->error());
            saved.board->removeSoundAtIndex(0, false);
        }
        settleEventLoop();
        EXPECT_TRUE(QDir(saved.board->cachedPath()).entryList(QDir::Files).filter("_export").isEmpty());
    }
}

TEST(CKSoundCachedFileSourceMoves, refuseACellOutsideTheTargetOrAFullTargetBeforeTouchingAFile)
{
    TwoBoards boards;
    const std::shared_ptr<CKClipdeck>& from = boards.from;
    const std::shared_ptr<CKClipdeck>& to = boards.to;
    const auto sound = cachedSound(from.get(), "drum", "drum.m4a");
    from->addSound(sound, 0, false);
    BoardsFolder::touch(sound->fullCachePath(), "drum");
    BoardsFolder::touch(sound->settingsPath(), "settings");
    const QStringList before = cacheFiles(*from);

    for (const bool copy : {false, true}) {
        Error error;
        EXPECT_FALSE(copy ? sound->copyToClipdeck(to.get(), 32, &error) : sound->moveToClipdeck(to.get(), 32, &error));
        EXPECT_EQ(error.domain, "CKSoundCachedFileSource");
        EXPECT_EQ(error.code, 100);
        EXPECT_EQ(error.localizedDescription, "Sound cannot be imported at 32");
    }
    for (std::size_t cell = 0; cell < to->numberOfCells(); ++cell)
        to->addSound(elementSound(to.get(), {{"name", "x"}, {"path", "Cache/x"}}), cell, false);
    for (const bool copy : {false, true}) {
        Error error;
        EXPECT_FALSE(copy ? sound->copyToClipdeck(to.get(), &error) : sound->moveToClipdeck(to.get(), &error));
        EXPECT_EQ(error.code, 101);
    }
    EXPECT_EQ(cacheFiles(*from), before);
    EXPECT_TRUE(cacheFiles(*to).isEmpty());
    EXPECT_EQ(from->soundAtIndex(0), sound);
}

// A copy to another board opens the sound's file only as a regular file: a named pipe in its
// place (whose open would hold the main thread until a writer came) fails the copy at once,
// and nothing of it is left on the target.
TEST(CKSoundCachedFileSourceMoves, aCopyOfASoundWhoseFileIsANamedPipeFailsAtOnce)
{
    TwoBoards boards;
    const auto sound = cachedSound(boards.from.get(), "drum", "drum.m4a");
    boards.from->addSound(sound, 0, false);
    QDir().mkpath(boards.from->cachedPath());
    makeSpecialFile(SpecialFile::NamedPipe, sound->fullCachePath());
    Error error;
    EXPECT_FALSE(sound->copyToClipdeck(boards.to.get(), 0, &error));
    EXPECT_EQ(error.domain, Error::POSIXDomain);
    EXPECT_EQ(error.code, EINVAL);
    EXPECT_TRUE(cacheFiles(*boards.to).isEmpty());
    EXPECT_FALSE(boards.to->soundExistsAtIndex(0));
}

TEST(CKSoundCachedFileSourceMoves, aMovedSoundTakesItsFilesAndACopyGetsFilesOfItsOwn)
{
    TwoBoards boards;
    const std::shared_ptr<CKClipdeck>& from = boards.from;
    const std::shared_ptr<CKClipdeck>& to = boards.to;
    TempFolder files;
    const auto sound = from->createSoundFromPath(makeAppleLossless(files, "drum.m4a"), 0);
    ASSERT_TRUE(loadFeed(*sound));
    sound->setLoops(true);
    sound->setPlaybackVolume(0.5f);
    sound->setEditorSettings({{"Kept", 7}});
    BoardsFolder::touch(sound->sampleCachePath(), "overview");
    sound->saveEditorSettings();
    const QByteArray audio = fileBytes(sound->fullCachePath());

    Error error;
    ASSERT_TRUE(sound->copyToClipdeck(to.get(), 4, &error)) << qPrintable(error.description());
    const auto copy = std::dynamic_pointer_cast<CKSoundCachedFileSource>(to->soundAtIndex(4));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->uuid(), sound->uuid());
    EXPECT_EQ(cacheFiles(*to), QStringList({copy->uuid() + "-drum.m4a", copy->uuid() + "-drum.m4a.samples",
                                            copy->uuid() + "-drum.m4a.settings"}));
    EXPECT_EQ(fileBytes(copy->fullCachePath()), audio);
    EXPECT_TRUE(copy->loops());
    EXPECT_FLOAT_EQ(copy->playbackVolume(), 0.5f);
    EXPECT_EQ(copy->editorSettings().value("Kept").toInt(), 7);
    EXPECT_EQ(from->soundAtIndex(0), sound) << "the source stays";
    // The copy's audio is in the cache: it is in the target's document at once.
    ASSERT_TRUE(to->save());
    EXPECT_TRUE(fileBytes(to->path() + "/Contents.xml").contains(copy->uuid().toUtf8()));
    ASSERT_TRUE(loadFeed(*copy));

    const QString uuid = sound->uuid();
    ASSERT_TRUE(sound->moveToClipdeck(to.get(), 4, &error)) << qPrintable(error.description());
    EXPECT_EQ(to->soundAtIndex(5), sound) << "the next free cell from 4";
    EXPECT_FALSE(from->soundExistsAtIndex(0));
    EXPECT_EQ(sound->parentClipdeck(), to.get());
    EXPECT_TRUE(cacheFiles(*from).isEmpty());
    EXPECT_TRUE(cacheFiles(*to).contains(uuid + "-drum.m4a.settings"));
    EXPECT_EQ(fileBytes(sound->fullCachePath()), audio);
    EXPECT_TRUE(from->needsSave() && to->needsSave());
    ASSERT_TRUE(loadFeed(*sound));
    EXPECT_EQ(sound->editor()->audioFile()->path(), sound->fullCachePath());
}

TEST(CKSoundCachedFileSourceFiles, aDeletedSoundsFilesGoToTheTrashAndANewUuidTakesTheCacheFileAlong)
{
    SavedBoard saved;
    const auto sound = cachedSound(saved.board.get(), "drum", "drum.m4a");
    saved.board->addSound(sound, 0, false);
    BoardsFolder::touch(sound->fullCachePath(), "drum");
    ASSERT_TRUE(saved.board->updateUUIDs());
    EXPECT_NE(sound->uuid(), kUuid);
    // The old name stays until a document naming the new one is on disk.
    QStringList bothNames{sound->uuid() + "-drum.m4a", kUuid + "-drum.m4a"};
    bothNames.sort();
    EXPECT_EQ(cacheFiles(*saved.board), bothNames);
    saved.board->finishUpdatingUUIDs(true);
    EXPECT_EQ(cacheFiles(*saved.board), QStringList({sound->uuid() + "-drum.m4a"}));

    BoardsFolder::touch(sound->settingsPath(), "settings");
    BoardsFolder::touch(sound->sampleCachePath(), "samples");
    saved.board->deleteSoundAtIndex(0);
    EXPECT_TRUE(cacheFiles(*saved.board).isEmpty());
    EXPECT_EQ(trashedNames().size(), 3);
}
