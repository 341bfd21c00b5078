// Exports of an edited sound to real files, read back by ffmpeg and compared with the
// edited read the export pulls.
#include "audio/editor/ZEPAudioEditorExport.h"

#include "EditorFixtures.h"
#include "ExportFixtures.h"
#include "audio/editor/ZEPAudioFileEditor.h"
#include "audio/files/ZEPAudioFile.h"
#include "audio/files/ZEPAudioFileWriter.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

// -1 when the two are equal, else the first frame where they differ (or the shorter length).
long long firstDifference(const StereoAudio& a, const StereoAudio& b)
{
    // Samples are compared with no tolerance, so a test first brings its expected side to 16-bit
    // steps with quantized16. When one sound is a prefix of the other the answer is the shorter
    // length: 20000 frames against 19000 equal ones gives 19000, not -1.
    const size_t common = std::min(a.frames(), b.frames());
    for (size_t i = 0; i < common; ++i) {
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
            return (long long)i;
    }
    return a.frames() == b.frames() ? -1 : (long long)common;
}

// Names come sorted and without subfolders, so two listings taken at different times can be
// compared with == to show that a folder is unchanged.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Each test gets its own folder and delegate. The editor is a local of the test body, so it is
// destroyed before the delegate it reports to and before the folder that holds its source file.
class ExportTest : public testing::Test {
protected:
    // A step sound with a cut (and the fades of its edges) and a silence.
    std::unique_ptr<ZEPAudioFileEditor> editedSound(long long frames, const QString& name = "steps.wav")
    {
        std::unique_ptr<ZEPAudioFileEditor> editor = openStepEditor(folder.path(), frames, name);
        if (editor) {
            // Region ends are inclusive, so + 19999 cuts 20000 frames. A sound of 176400 frames
            // loses 58800 to 78799 and is silent from 117600 to 127599. At 60000 frames the
            // silence begins right after the cut; at 50000 the two would overlap.
            editor->removeRegion(ZEPAudioRegion::regionAtIndex(frames / 3, frames / 3 + 19999));
            editor->silenceRegion(ZEPAudioRegion::regionAtIndex(2 * frames / 3, 2 * frames / 3 + 9999));
        }
        return editor;
    }

    TempFolder folder;
    RecordingExportDelegate delegate;
};

} // namespace

TEST_F(ExportTest, anEditedSoundExportsToAppleLosslessExactlyAsTheEditedReadGivesIt)
{
    // Lossless output allows an exact check: whatever the edited read yields, fades included, must
    // come back sample for sample once it is rounded to 16 bits.
    std::unique_ptr<ZEPAudioFileEditor> editor = editedSound(176400);
    ASSERT_TRUE(editor);
    editor->setEncodeSettings(appleLosslessSettings(kAudioFileM4AType));
    std::optional<ZEPFileRef> file;
    // A null region exports the whole edited sound and nullopt keeps the editor's own settings.
    // The next values are the byte limit, the duration limit in seconds, both 0 for none, and
    // whether reaching the duration starts a further file.
    ASSERT_EQ(editor->exportRegion(nullptr, folder.file("Clip.m4a"), std::nullopt, 0, 0.0, false, &delegate, &file),
              noErr);
    // The call only starts the export, so this has to be checked before waitForEnd; the result is
    // known when the delegate gets its end message.
    EXPECT_TRUE(editor->isExporting());
    ASSERT_TRUE(waitForEnd(delegate));

    EXPECT_EQ(delegate.ends, 1);
    EXPECT_EQ(delegate.lastReturnCode, 0);
    EXPECT_EQ(delegate.lastEditor, editor.get());
    EXPECT_FALSE(editor->isExporting());
    ASSERT_TRUE(file);
    EXPECT_EQ(delegate.paths(), QStringList{file->path()});
    // An M4A file can hold AAC as well, so the suffix alone does not show that the lossless
    // encoder was used.
    EXPECT_EQ(probeAudio(file->path()).codec, "alac");

    const StereoAudio expected = quantized16(editedAudio(*editor));
    // About 156400 frames are expected, 176400 less the 20000 of the cut. Without this guard an
    // empty read and an empty file would compare as equal.
    ASSERT_GT(expected.frames(), 150000u);
    const StereoAudio written = decodeWithFFmpeg(file->path());
    EXPECT_EQ(written.frames(), expected.frames());
    EXPECT_EQ(firstDifference(written, expected), -1);
    // The program's own reader agrees.
    std::unique_ptr<ZEPAudioFile> reread = ZEPAudioFile::initWithPath(file->path(), 0, false);
    ASSERT_TRUE(reread);
    // The reader counts one packet per sample frame even for a compressed file, so its packet
    // count can be compared with a frame count directly.
    EXPECT_EQ(reread->packetCount(), SInt64(expected.frames()));
}

// The cut and the silence are those of a 16-bit WAVE export too, and a region exports only
// its own frames.
TEST_F(ExportTest, aRegionExportsItsEditedFrames)
{
    // With 90000 frames the cut covers 30000 to 49999. The region below has 40000 frames and ends
    // on the last frame of the cut, which leaves 10000 to 29999 to export.
    std::unique_ptr<ZEPAudioFileEditor> editor = editedSound(90000);
    ASSERT_TRUE(editor);
    editor->setEncodeSettings(pcm16Settings(kAudioFileWAVEType));
    // The expected samples are a slice of the whole edited read, not of the source, so the fade
    // leading into the cut is part of the comparison.
    const StereoAudio whole = quantized16(editedAudio(*editor));
    ZEPAudioRegionRef region = ZEPAudioRegion::regionAtIndex(10000, 49999); // across the cut at 30000
    std::optional<ZEPFileRef> file;
    ASSERT_EQ(editor->exportRegion(region, folder.file("Part.wav"), std::nullopt, 0, 0.0, false, &delegate, &file),
              noErr);
    ASSERT_TRUE(waitForEnd(delegate));
    const StereoAudio written = decodeWithFFmpeg(file->path());
    // Relative positions: the region starts at 10000 (the start region leaves nothing out)
    // and loses the 20000 frames of the cut.
    ASSERT_EQ(written.frames(), 20000u);
    StereoAudio expected;
    expected.left.assign(whole.left.begin() + 10000, whole.left.begin() + 10000 + 20000);
    expected.right.assign(whole.right.begin() + 10000, whole.right.begin() + 10000 + 20000);
    EXPECT_EQ(firstDifference(written, expected), -1);
}

TEST_F(ExportTest, aByteLimitSplitsIntoNumberedFilesThatConcatenateToTheWhole)
{
    std::unique_ptr<ZEPAudioFileEditor> editor = editedSound(176400);
    ASSERT_TRUE(editor);
    editor->setEncodeSettings(appleLosslessSettings(kAudioFileM4AType));
    constexpr UInt32 kLimit = 150000;
    std::optional<ZEPFileRef> file;
    // This overload has no duration or split argument: a byte limit by itself makes the export go
    // on in further files.
    ASSERT_EQ(editor->exportRegion(nullptr, folder.file("Clip.m4a"), std::nullopt, kLimit, &delegate, &file), noErr);
    ASSERT_TRUE(waitForEnd(delegate));
    EXPECT_EQ(delegate.lastReturnCode, 0);

    const QStringList paths = delegate.paths();
    // The edited sound is about 625600 bytes as 16-bit stereo, so even at half that size it needs
    // three files of 150000. Three are also needed to see the numbering go past its first number.
    ASSERT_GE(paths.size(), 3);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // The first file keeps the requested name and numbering starts at 0 with the second:
        // Clip.m4a, Clip0.m4a, Clip1.m4a.
        const QString expectedName = i == 0 ? QStringLiteral("Clip.m4a") : QStringLiteral("Clip%1.m4a").arg(i - 1);
        EXPECT_EQ(QFileInfo(paths[i]).fileName(), expectedName);
        // A file ends with the packet that takes it past the limit (and the file's own header).
        EXPECT_LT(QFileInfo(paths[i]).size(), kLimit + 40000) << paths[i].toStdString();
    }
    const StereoAudio expected = quantized16(editedAudio(*editor));
    // Joining the decoded files in the order of the delegate's writers shows that no frame is lost
    // or repeated where one file ends and the next begins.
    const StereoAudio written = concatenated(paths);
    EXPECT_EQ(written.frames(), expected.frames());
    EXPECT_EQ(firstDifference(written, expected), -1);
}

// A split looks for the first free number; trailing digits of the name are dropped first.
TEST_F(ExportTest, splitFilesTakeTheFirstFreeNumber)
{
    struct Case {
        QString name;
        QString existing;
        QStringList expected;
    };
    // In the first case Clip0.wav is taken, so the second file becomes Clip1.wav. In the second,
    // Take12.wav keeps its name for the first file, but the later ones drop the 12 and count from
    // 0 instead of going on with Take120 or Take13.
    const std::vector<Case> cases = {
        {"Clip.wav", "Clip0.wav", {"Clip.wav", "Clip1.wav", "Clip2.wav"}},
        {"Take12.wav", "", {"Take12.wav", "Take0.wav", "Take1.wav"}},
    };
    for (const Case& c : cases) {
        // Each case needs a folder of its own, since files left by an earlier case would take up
        // numbers.
        TempFolder place;
        std::unique_ptr<ZEPAudioFileEditor> editor = openStepEditor(place.path(), 20000);
        ASSERT_TRUE(editor);
        editor->setEncodeSettings(pcm16Settings(kAudioFileWAVEType));
        if (!c.existing.isEmpty()) {
            // Opening for writing creates an empty file, which is enough to make its number count
            // as taken.
            QFile existing(place.file(c.existing));
            ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        }
        RecordingExportDelegate ended;
        // 16-bit stereo: 32768 bytes is 8192 frames, so 20000 frames make three files.
        ASSERT_EQ(editor->exportRegion(nullptr, place.file(c.name), std::nullopt, 32768, &ended, nullptr), noErr);
        ASSERT_TRUE(waitForEnd(ended));
        QStringList names;
        for (const QString& path : ended.paths())
            names.append(QFileInfo(path).fileName());
        EXPECT_EQ(names, c.expected) << c.name.toStdString();
    }
}

TEST_F(ExportTest, aDurationLimitEndsTheExportOrSplitsIt)
{
    for (const bool split : {false, true}) {
        TempFolder place;
        // The limit of 1.0 s is 44100 frames here, so the 110250 frames split into 44100, 44100
        // and 22050.
        std::unique_ptr<ZEPAudioFileEditor> editor = openStepEditor(place.path(), 110250); // 2.5 s
        ASSERT_TRUE(editor);
        // In PCM a packet is a single frame, so a file can stop at exactly 44100 frames; a codec
        // with larger packets could not be held to that count.
        editor->setEncodeSettings(pcm16Settings(kAudioFileWAVEType));
        RecordingExportDelegate ended;
        ASSERT_EQ(editor->exportRegion(nullptr, place.file("Clip.wav"), std::nullopt, 0, 1.0, split, &ended, nullptr),
                  noErr);
        ASSERT_TRUE(waitForEnd(ended)) << "split " << split;
        const QStringList paths = ended.paths();
        if (!split) {
            ASSERT_EQ(paths.size(), 1);
            EXPECT_EQ(decodeWithFFmpeg(paths[0]).frames(), 44100u);
        } else {
            // 1 s, 1 s and the rest; the export ends with the sound.
            ASSERT_EQ(paths.size(), 3);
            EXPECT_EQ(decodeWithFFmpeg(paths[0]).frames(), 44100u);
            EXPECT_EQ(decodeWithFFmpeg(paths[1]).frames(), 44100u);
            // The length of the last file is checked through the sum: together the three must hold
            // as many frames as the edited read.
            EXPECT_EQ(concatenated(paths).frames(), editedAudio(*editor).frames());
        }
    }
}

TEST_F(ExportTest, aCancelledExportDeletesEveryFileItMadeAndEndsOnce)
{
    // 30 s are 5292000 bytes of 16-bit stereo, or about 130 files at the limit of 40000, so the
    // export is still far from its end when three files have appeared.
    std::unique_ptr<ZEPAudioFileEditor> editor = openStepEditor(folder.path(), 44100 * 30);
    ASSERT_TRUE(editor);
    editor->setEncodeSettings(pcm16Settings(kAudioFileWAVEType));
    // Taken after the editor is opened, because its source sound lies in the same folder and must
    // survive the cancel.
    const QStringList before = filesIn(folder.path());
    ASSERT_EQ(editor->exportRegion(nullptr, folder.file("Clip.wav"), std::nullopt, 40000, &delegate, nullptr), noErr);
    // Cancel once split files exist.
    ASSERT_TRUE(waitUntil([&] { return filesIn(folder.path()).size() >= before.size() + 3; }, 60000));
    editor->cancelExport();
    ASSERT_TRUE(waitForEnd(delegate));
    // The return code tells the two endings apart: 1 after a cancel, 0 after an export that ran to
    // its end.
    EXPECT_EQ(delegate.lastReturnCode, 1);
    // The delegate is still handed the writers of the files made so far, although the files
    // themselves are gone by then.
    EXPECT_GE(delegate.lastWriters.size(), 3u);
    EXPECT_FALSE(editor->isExporting());
    EXPECT_EQ(filesIn(folder.path()), before);
    // The end came once.
    waitUntil([] { return false; }, 300);
    // The wait before this has a condition that never holds, so it lasts its full 300 ms and gives
    // a second end message time to arrive.
    EXPECT_EQ(delegate.ends, 1);
}

// Mono output takes both channels of the edit, each at full gain, to its last frame.
TEST_F(ExportTest, aMonoExportMixesBothChannelsDown)
{
    // Both signals are whole multiples of 1/32768, so 16 bits hold them exactly. They stay within
    // 15000 and 15005 steps, and their sum within 30005 of 32768, so the full-gain mix cannot
    // clip. The differing multipliers make an export of just one channel show up.
    const auto half = [](long long k) { return float((k * 7919) % 30001 - 15000) / 32768.0f; };
    const auto otherHalf = [](long long k) { return float((k * 104729) % 30011 - 15005) / 32768.0f; };
    const QString path = writeSoundFile(folder.file("halves.wav"), 30000, half, otherHalf);
    std::unique_ptr<ZEPAudioFileEditor> editor = ZEPAudioFileEditor::initWithPath(path, false);
    ASSERT_TRUE(editor);
    editor->setEncodeSettings(pcm16Settings(kAudioFileWAVEType, 1));
    std::optional<ZEPFileRef> file;
    ASSERT_EQ(editor->exportRegion(nullptr, folder.file("Mono.wav"), std::nullopt, 0, 0.0, false, &delegate, &file),
              noErr);
    ASSERT_TRUE(waitForEnd(delegate));
    EXPECT_EQ(probeAudio(file->path()).channels, 1);
    const StereoAudio edited = editedAudio(*editor);
    StereoAudio mixed;
    for (size_t i = 0; i < edited.frames(); ++i) {
        // The channels are added, not averaged. The sum goes to both sides because the comparison
        // works on stereo.
        mixed.left.push_back(edited.left[i] + edited.right[i]);
        mixed.right.push_back(mixed.left.back());
    }
    // The program's reader hands a mono file out on both sides.
    std::unique_ptr<ZEPAudioFile> reader = ZEPAudioFile::initWithPath(file->path(), 0, false);
    ASSERT_TRUE(reader);
    StereoAudio written;
    written.left.resize(size_t(reader->packetCount()));
    written.right.resize(written.left.size());
    StackAudioBufferList<2> list;
    // Each channel has a buffer of its own with 4 bytes per float sample, so 30000 frames need
    // 120000 bytes on each side.
    list.mBuffers[0] = {1, UInt32(written.left.size() * 4), written.left.data()};
    list.mBuffers[1] = {1, UInt32(written.right.size() * 4), written.right.data()};
    // Passed in as the number of frames wanted and changed by the read to the number delivered,
    // which is why it is compared afterwards.
    UInt32 frames = UInt32(written.left.size());
    reader->readPackets(&frames, list.list(), nullptr);
    EXPECT_EQ(frames, edited.frames());
    EXPECT_EQ(firstDifference(written, quantized16(mixed)), -1);
}

// Settings given for one export apply to it alone; the synchronous form waits for the end
// (here on the main thread, whose events deliver it) and reports progress meanwhile.
TEST_F(ExportTest, settingsForOneExportAreGoneAfterItAndTheSynchronousFormWaits)
{
    std::unique_ptr<ZEPAudioFileEditor> editor = editedSound(60000);
    ASSERT_TRUE(editor);
    editor->setEncodeSettings(pcm16Settings(kAudioFileWAVEType));
    const QVariantMap before = editor->settings();
    // The export gets a full copy of the editor's settings with two entries replaced: another
    // format, and an empty edit list in place of the cut and the silence.
    QVariantMap exportSettings = before;
    exportSettings.insert(ZEPAudioEditor::EncodeSettingsKey, appleLosslessSettings(kAudioFileM4AType));
    exportSettings.insert(ZEPAudioEditor::EditsKey, QVariantList());

    struct Progress : ZEPAudioEditorExportProgressDelegate {
        void exportProgressUpdated(ZEPAudioEditor*) override { ++updates; }
        int updates = 0;
    } progress;
    int finishedNotices = 0;
    // Observing with this editor as the sender keeps notices of other editors out of the count.
    // The handler refers to a local variable, so the observer is removed before the test ends.
    NotificationCenter::defaultCenter().addObserver(this, ZEPActivityFinishedNotification, editor.get(),
                                                    [&](const Notification&) { ++finishedNotices; });
    std::optional<ZEPFileRef> file;
    // Passing a progress delegate in place of the end delegate selects the form that returns after
    // the export has ended. The name has no suffix; the export adds the one that fits its file
    // type.
    EXPECT_EQ(editor->exportRegion(nullptr, folder.file("Clip"), exportSettings, 0, &file, &progress), noErr);
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_FALSE(editor->isExporting());
    EXPECT_GE(progress.updates, 1);
    EXPECT_EQ(finishedNotices, 1);
    ASSERT_TRUE(file);
    EXPECT_EQ(QFileInfo(file->path()).suffix(), "m4a");
    // Written without the edits, in the export's format.
    EXPECT_EQ(probeAudio(file->path()).codec, "alac");
    // With the edits applied the file would have 40000 frames, as the cut takes 20000 of the
    // 60000.
    EXPECT_EQ(decodeWithFFmpeg(file->path()).frames(), 60000u);
    EXPECT_EQ(editor->settings().value(ZEPAudioEditor::EncodeSettingsKey), before.value(ZEPAudioEditor::EncodeSettingsKey));
    EXPECT_EQ(editor->settings().value(ZEPAudioEditor::EditsKey), before.value(ZEPAudioEditor::EditsKey));
}

TEST_F(ExportTest, aStartThatFailsLeavesNoFileAndNoExport)
{
    std::unique_ptr<ZEPAudioFileEditor> editor = openStepEditor(folder.path(), 1000);
    ASSERT_TRUE(editor);
    editor->setEncodeSettings(pcm16Settings(kAudioFileWAVEType));
    const QStringList before = filesIn(folder.path());
    // The folder "missing" does not exist, so the output cannot be created. The failure comes back
    // as the return value, and the delegate hears nothing of an export that never started.
    EXPECT_EQ(editor->exportRegion(nullptr, folder.file("missing/Clip.wav"), std::nullopt, 0, &delegate, nullptr),
              kZEPParameterError);
    EXPECT_FALSE(editor->isExporting());
    EXPECT_EQ(filesIn(folder.path()), before);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(delegate.ends, 0);
}

TEST_F(ExportTest, theFileSizeIsEstimatedFromTheEncodeSettings)
{
    // 441001 frames: a visible region of exactly 10 s (it is one frame shorter than the
    // sound).
    std::unique_ptr<ZEPAudioFileEditor> editor = openStepEditor(folder.path(), 441001);
    ASSERT_TRUE(editor);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Starts from the PCM settings and turns them into AAC: a new format ID, 0 bytes per packet
    // because AAC packets vary in size, and the bit rate the estimate is based on.
    QVariantMap aac = pcm16Settings(kAudioFileM4AType);
    QVariantMap aacEncoder = aac.value("encoderSettings").toMap();
    aacEncoder.insert("mFormatID", qlonglong(kAudioFormatMPEG4AAC));
    aacEncoder.insert("mBytesPerPacket", 0);
    aacEncoder.insert("bitRate", 128000);
    aac.insert("encoderSettings", aacEncoder);
    struct Case {
        const char* name;
        QVariantMap settings;
        QVariant preservedBits;
        UInt32 size;
        bool exact;
    };
    // The sizes are for 10 s. The bit rate gives 128000 / 8 * 10 = 160000 bytes, and PCM 441000
    // frames * 4 bytes = 1764000. Keeping 24 bits instead of 16 raises the lossless estimate by
    // half, and the number may be stored as text. PCM alone is reported as exact.
    const std::vector<Case> cases = {
        {"lossless, 16 bits by default", appleLosslessSettings(kAudioFileM4AType), QVariant(), 5 * 270336, false},
        {"lossless, 24 bits", appleLosslessSettings(kAudioFileM4AType), 24, UInt32(7.5 * 270336), false},
        {"lossless, 24 bits as text", appleLosslessSettings(kAudioFileM4AType), "24", UInt32(7.5 * 270336), false},
        {"bit rate", aac, QVariant(), 160000, false},
        {"16-bit PCM", pcm16Settings(kAudioFileWAVEType), QVariant(), 1764000, true},
    };
    for (const Case& c : cases) {
        defaults.setObject(c.preservedBits, "AppleLosslessPreservedBits");
        editor->setEncodeSettings(c.settings);
        EXPECT_EQ(editor->estimatedFileSize(), c.size) << c.name;
        EXPECT_EQ(editor->sizeIsExact(), c.exact) << c.name;
    }
    // The defaults are shared by the whole process. The loop uses EXPECT, not ASSERT, so a failing
    // case still reaches this line and later tests do not see the value.
    defaults.removeObjectForKey("AppleLosslessPreservedBits");
}
