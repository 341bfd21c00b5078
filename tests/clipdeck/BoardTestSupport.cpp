#include "BoardTestSupport.h"

#include "clipdeck/CKSideFileReader.h"
#include "clipdeck/CKStrayFiles.h"
#include "clipdeck/CKWorkNotes.h"
#include "audio/editor/CKAudioFileEditor.h"
#include "platform/FoundationExtensions.h"
#include "platform/StandardPaths.h"
#include "platform/codecs/AudioFixtures.h"
#include "support/SettleEventLoop.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <cmath>

#include <gtest/gtest.h>

namespace clipdeck::test {

TestShell::~TestShell()
{
    // The order matters: reads must finish before the loop is settled, since a finishing read may
    // still post a message, and the host is taken away last so that those messages find this
    // shell.
    EXPECT_TRUE(waitUntil([] { return CKSideFileReader::shared().readsUnderWay() == 0; }, 60000));
    settleEventLoop();
    CKClipdeckHost::install(nullptr);
}

// Boards are compared by identity, not by content; one that is not in the list gives kNotFound.
std::size_t TestShell::indexOfClipdeck(const CKClipdeck* clipdeck) const
{
    for (qsizetype i = 0; i < clipdecks.size(); ++i) {
        if (clipdecks[i].get() == clipdeck)
            return std::size_t(i);
    }
    return CKClipdeck::kNotFound;
}

std::shared_ptr<CKClipdeck> TestShell::clipdeckAtIndex(std::size_t index) const
{
    return index < std::size_t(clipdecks.size()) ? clipdecks[qsizetype(index)] : nullptr;
}

namespace {

// XDG_DATA_HOME must already point at the test's own home, because emptyBoardsAndTrash deletes
// this folder with everything in it.
QString trashFolder() { return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Trash"; }

void emptyBoardsAndTrash()
{
    // A load's strays still on their way to the Trash would land in the next test's.
    CKStrayFiles::waitUntilDone();
    QDir(CKClipdeck::clipdecksFolder()).removeRecursively();
    QDir(trashFolder()).removeRecursively();
}

} // namespace

BoardsFolder::BoardsFolder()
{
    emptyBoardsAndTrash();
    // The emptying removed the boards folder itself, so it is made again.
    QDir().mkpath(CKClipdeck::clipdecksFolder());
}

BoardsFolder::~BoardsFolder() { emptyBoardsAndTrash(); }

QString BoardsFolder::writeBoard(std::size_t index, const QByteArray& contents) const
{
    return writeBoardNamed(QStringLiteral("%1.clipdeck").arg(qulonglong(index)), contents);
}

QString BoardsFolder::writeBoardNamed(const QString& folderName, const QByteArray& contents) const
{
    const QString folder = CKClipdeck::clipdecksFolder() + "/" + folderName;
    QDir().mkpath(folder + "/Cache");
    touch(folder + "/Contents.xml", contents);
    return folder;
}

void BoardsFolder::touch(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
}

QStringList BoardsFolder::folderNames() const
{
    // Sorted as text, not by number: "10.clipdeck" comes before "2.clipdeck".
    QStringList names = QDir(CKClipdeck::clipdecksFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(QStringLiteral("Presets")); // the effects presets live beside the boards
    names.removeAll(CKWorkNotes::FolderName); // so do the notes of exports and unpackings under way
    return names;
}

// Parts missing at the end of a sound's text count as empty, and an empty uuid leaves the
// attribute out: "3|horn||Cache/horn.m4a" gives a sound at index 3 without one. Texts are put in
// unescaped, so they must hold no "|", quote, "&" or "<".
QByteArray contentsXML(const QString& name, const QStringList& sounds, int rows, int columns)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<clipdeck uuid=\"%1\" formatVersion=\"2\"")
                      .arg(stringWithNewUUID());
    if (!name.isEmpty())
        xml += QStringLiteral(" name=\"%1\"").arg(name);
    xml += QStringLiteral(">\n<rows>%1</rows>\n<columns>%2</columns>\n<sounds prerendered=\"false\">\n").arg(rows).arg(columns);
    for (const QString& sound : sounds) {
        const QStringList parts = sound.split(u'|');
        xml += QStringLiteral("<sound name=\"%1\" loops=\"false\" restartOnPress=\"false\"").arg(parts.value(1));
        if (!parts.value(2).isEmpty())
            xml += QStringLiteral(" uuid=\"%1\"").arg(parts.value(2));
        // Both values are given to one arg call, which replaces them together; with chained calls
        // a "%2" inside a path would be taken for the index's place.
        xml += QStringLiteral(" playbackVolume=\"1.000\" liftBehavior=\"0\" sticky=\"false\" path=\"%1\" "
                              "type=\"cachedFileSound\" index=\"%2\"/>\n")
                   .arg(parts.value(3), parts.value(0));
    }
    xml += QStringLiteral("</sounds>\n</clipdeck>\n");
    return xml.toUtf8();
}

QStringList trashedNames()
{
    return QDir(trashFolder() + "/files").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QStringList scratchFoldersIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".clipdeck-*")}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// A failure is recorded as a test failure, but the path is returned all the same, so the test goes
// on to its own checks.
QString makeSoundFile(const TempFolder& folder, const QString& name, const QStringList& codecArguments, qint64 frames)
{
    const QString path = folder.file(name);
    EXPECT_TRUE(makeFixture(path, twoToneSource(), frames, 2, codecArguments)) << qPrintable(name);
    return path;
}

QString makeWAV(const TempFolder& folder, const QString& name, qint64 frames)
{
    return makeSoundFile(folder, name, {"-c:a", "pcm_s16le"}, frames);
}

QString makeMP3(const TempFolder& folder, const QString& name, qint64 frames)
{
    return makeSoundFile(folder, name, {"-c:a", "libmp3lame", "-b:a", "128k"}, frames);
}

QString makeAppleLossless(const TempFolder& folder, const QString& name, qint64 frames)
{
    return makeSoundFile(folder, name, {"-c:a", "alac"}, frames);
}

QString makeAAC(const TempFolder& folder, const QString& name, qint64 frames)
{
    return makeSoundFile(folder, name, {"-c:a", "aac", "-b:a", "128k"}, frames);
}

namespace {

// 24-bit Apple Lossless of the same expression on both sides (of the frame number n).
QString makeLossless(const TempFolder& folder, const QString& name, const QString& expression, qint64 frames)
{
    const QString path = folder.file(name);
    // The one expression stands for both channels. The aevalsrc source has no end of its own, so
    // atrim cuts it at the frame count.
    const bool made = runFFmpeg({"-f", "lavfi", "-i", QStringLiteral("aevalsrc=exprs=%1|%1:s=44100").arg(expression), "-af",
                                 QStringLiteral("atrim=end_sample=%1").arg(frames), "-c:a", "alac", "-sample_fmt",
                                 "s32p", path});
    EXPECT_TRUE(made) << qPrintable(name);
    return path;
}

} // namespace

// 8388608 is 2^23, one step of a 24-bit sample. The ramp starts one step above zero, so even frame
// 0 differs from silence; it stays below full scale for up to 8388607 frames.
QString makeLosslessRamp(const TempFolder& folder, const QString& name, qint64 frames)
{
    return makeLossless(folder, name, QStringLiteral("(n+1)/8388608"), frames);
}

// Undoes the ramp: 101/8388608 gives frame 100, and silence gives -1, which is no frame. Rounding
// absorbs small errors from float arithmetic.
long long losslessRampFrame(float sample) { return std::llround(double(sample) * 8388608.0) - 1; }

// 17 significant digits carry any double through text unchanged, so the level ffmpeg reads is the
// one given.
QString makeLosslessLevel(const TempFolder& folder, const QString& name, double level, qint64 frames)
{
    return makeLossless(folder, name, QString::number(level, 'g', 17), frames);
}

bool loadFeed(CKSoundCachedFileSource& sound, int timeoutMs)
{
    // Called for its effect, which is to start the loading; the result is not needed.
    sound.editor();
    return waitUntil(
               [&sound] {
                   // All four must hold at the same moment, so a feed still being converted or
                   // copied in does not count as loaded. An error does not end the wait by itself;
                   // it is looked at once the wait has succeeded.
                   return sound.isEditorLoaded() && sound.isPlayable() && !sound.isImporting() && !sound.isAdopting();
               },
               timeoutMs) &&
           !sound.error();
}

ConversionCounter::ConversionCounter(const std::shared_ptr<CKSoundSource>& sound)
{
    // The observer keeps a plain pointer, since a shared one held by the sound's own observer
    // would keep the sound alive for good. The sound must be a CKSoundCachedFileSource, as the
    // cast does not check.
    sound->observeKey(QStringLiteral("importing"), &mContext, [this, raw = sound.get()](const QVariant&, const QVariant& now) {
        // Only a change to true with an import pending counts, so the end of a conversion adds
        // nothing.
        if (now.toBool() && static_cast<CKSoundCachedFileSource*>(raw)->pendingImport())
            ++starts;
    });
}

} // namespace clipdeck::test
