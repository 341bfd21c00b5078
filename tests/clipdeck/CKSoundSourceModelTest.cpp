// The sound model without playing: its "sound" element read and written, volume clamping,
// the MIDI information dictionary, its reactions to its own changes (sticky, saves), its
// identity, the remote commands that need no playback, and the triggers it registers.
#include "clipdeck/CKKeyEventDispatch.h"
#include "clipdeck/CKSoundSource.h"
#include "midi/ZEPMIDIClient.h"

#include "PlaybackTestSupport.h"
#include "support/SpecialFiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace clipdeck::test;

namespace {

// Keeps the attributes in the order of the given list, which is what lets a written element be
// compared with a stored one position by position.
XMLElement soundElement(const QList<QPair<QString, QString>>& attributes)
{
    XMLElement element("sound");
    for (const auto& attribute : attributes)
        element.setAttribute(attribute.first, attribute.second);
    return element;
}

} // namespace

// Loads an element, checks the model through its getters, then compares the written attributes
// with the stored ones as a list of pairs. That comparison covers order and exact text: a volume
// written as 0.75 instead of 0.750 would fail it, though the number is the same.
TEST(CKSoundSourceElement, readsAndWritesEveryAttributeInItsOrder)
{
    // The sticky value has to be true here: restartOnPress and a liftBehavior of 2 each make the
    // sound write it as true, so a stored false would not come back unchanged.
    const XMLElement stored = soundElement({{"name", "Thunder"},
                                            {"loops", "false"},
                                            {"restartOnPress", "true"},
                                            {"uuid", "5F0E6A52-1D1B-4B8A-9C33-0123456789AB"},
                                            {"playbackVolume", "0.750"},
                                            {"MIDIEventType", "144"},
                                            {"MIDIChannel", "3"},
                                            {"MIDIButtonID", "60"},
                                            {"backgroundColor", "Orange"},
                                            {"liftBehavior", "2"},
                                            {"sticky", "true"},
                                            {"index", "7"}});
    const auto sound = CKSoundSource::createWithXMLElement(stored);
    EXPECT_EQ(sound->name(), "Thunder");
    EXPECT_FALSE(sound->loops());
    EXPECT_TRUE(sound->restartOnPress());
    EXPECT_FLOAT_EQ(sound->playbackVolume(), 0.75f);
    EXPECT_EQ(sound->midiChannel(), 3);
    EXPECT_EQ(sound->midiButton(), 60);
    EXPECT_EQ(sound->backgroundColor(), "Orange");
    EXPECT_EQ(sound->liftBehavior(), 2u);
    EXPECT_EQ(sound->index(), 7u);

    const std::optional<XMLElement> written = sound->saveAndReturnXMLElement();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->name(), "sound");
    // The board adds "index" itself.
    QList<QPair<QString, QString>> expected = stored.attributes();
    // Relies on "index" being the last pair of the list above; a new attribute for this round trip
    // belongs before it, at the position where the sound writes it.
    expected.removeLast();
    EXPECT_EQ(written->attributes(), expected);
}

TEST(CKSoundSourceElement, missingAndOutOfRangeValuesReadAsTheirDefaults)
{
    // The loop also expects a null name, an empty colour and a newly made uuid from each row, so a
    // row that stores a usable name or colour does not fit this table.
    const struct {
        const char* what;
        QList<QPair<QString, QString>> attributes;
        float volume;
        // Stands for two checks: that the sound reports a binding, and that it writes the binding
        // back. The presence of MIDIEventType decides it, not its value, as the row with event
        // type 0 shows.
        bool bound;
        qulonglong liftBehavior;
    } cases[] = {
        {"nothing at all", {}, 1.0f, false, 0},
        {"a volume above 1", {{"playbackVolume", "1.7"}}, 1.0f, false, 0},
        {"a volume below 0", {{"playbackVolume", "-0.2"}}, 0.0f, false, 0},
        {"a binding without its event type", {{"MIDIChannel", "2"}, {"MIDIButtonID", "40"}}, 1.0f, false, 0},
        {"a binding with it", {{"MIDIEventType", "0"}, {"MIDIChannel", "2"}, {"MIDIButtonID", "40"}}, 1.0f, true, 0},
        {"a negative lift behaviour", {{"liftBehavior", "-3"}}, 1.0f, false, 0},
        // Any behaviour above 0 stopped on release, and still does, as the one value that says so.
        {"a lift behaviour that means nothing", {{"liftBehavior", "7"}}, 1.0f, false, CKSoundSource::kStopOnLift},
        {"a lift behaviour written FA DE DE AD", {{"liftBehavior", "4208909997"}}, 1.0f, false, CKSoundSource::kStopOnLift},
        // A colour a remote message could not carry is not taken (names are kept: see below).
        {"a colour that is no colour's name", {{"backgroundColor", "#FADEAD"}}, 1.0f, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sound = CKSoundSource::createWithXMLElement(soundElement(c.attributes));
        // An absent name reads as a null string, which is stricter than empty. The colour check
        // below can't tell the two apart, since Qt compares a null string equal to "".
        EXPECT_TRUE(sound->name().isNull());
        EXPECT_FLOAT_EQ(sound->playbackVolume(), c.volume);
        EXPECT_EQ(sound->hasMIDIBinding(), c.bound);
        EXPECT_EQ(sound->liftBehavior(), c.liftBehavior);
        EXPECT_EQ(sound->backgroundColor(), "");
        const XMLElement written = *sound->saveAndReturnXMLElement();
        EXPECT_EQ(written.hasAttribute("MIDIChannel"), c.bound);
        EXPECT_FALSE(written.hasAttribute("backgroundColor"));
        // A sound without a uuid gets one as it is written.
        EXPECT_EQ(written.attribute("uuid").size(), 36);
    }
}

// A stored name a remote message could not carry is kept, not lost: cut at a character
// boundary to the limit, its unsendable characters replaced, and written so.
TEST(CKSoundSourceElement, aStoredNamePastWhatRemotesTakeIsKeptCutAndWrittenSo)
{
    // The limit of 255 counts UTF-16 units and this character takes two. After 254 letters it
    // would fill units 255 and 256, so a plain cut at 255 would leave half a pair; the whole
    // character goes and 254 units remain.
    const QString note = QStringLiteral("\U0001D11E"); // a surrogate pair
    const struct {
        const char* what;
        QString stored;
        // Expected both from the getter and in the written element, so the repaired name replaces
        // the stored one for good at the next save. An unsendable character becomes a single
        // U+FFFD even when it was a surrogate pair, and its neighbours stay.
        QString kept;
    } cases[] = {
        {"300 characters", QString(300, u'n'), QString(255, u'n')},
        {"a pair across the limit", QString(254, u'n') + note + "tail", QString(254, u'n')},
        {"a character written FA DE DE", QStringLiteral("Go \U0010EADE\uAD00"), QStringLiteral("Go \uFFFD\uAD00")},
        {"a lone surrogate", QStringLiteral("Go ") + QChar(0xDC00), QStringLiteral("Go \uFFFD")},
        {"a name that travels", "Kick " + note, "Kick " + note},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sound = CKSoundSource::createWithXMLElement(soundElement({{"name", c.stored}}));
        EXPECT_EQ(sound->name(), c.kept);
        EXPECT_EQ(sound->saveAndReturnXMLElement()->attribute("name"), c.kept);
    }
}

// These sounds do not observe themselves, so setting loops, restart or lift does not raise the
// sticky flag in the model. The rule has to be applied at the moment of writing: sticky is written
// true if it is set itself or if one of the three trigger settings is.
TEST(CKSoundSourceElement, stickyIsWrittenTrueWheneverATriggerSettingMakesItSo)
{
    const struct {
        const char* what;
        bool loops, restart;
        qulonglong lift;
        bool sticky;
        const char* written;
    } cases[] = {
        {"nothing set", false, false, 0, false, "false"},
        {"sticky alone", false, false, 0, true, "true"},
        {"loops, sticky NO", true, false, 0, false, "true"},
        {"restart on press", false, true, 0, false, "true"},
        {"stop on lift", false, false, 2, false, "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto sound = std::make_shared<CKSoundSource>();
        sound->setLoops(c.loops);
        sound->setRestartOnPress(c.restart);
        sound->setLiftBehavior(c.lift);
        // Set last and to false in most rows, so a "true" in the written element comes from the
        // trigger settings and not from a sticky flag left on by an earlier call.
        sound->setSticky(c.sticky);
        EXPECT_EQ(sound->saveAndReturnXMLElement()->attribute("sticky"), c.written);
    }
    // The restart-on-press toggle held while writing counts as the flag it makes.
    TestHost host;
    // The held toggle raises the written sticky value but is not stored as the sound's own
    // setting: restartOnPress is still written as false below.
    host.restartOnPress = true;
    auto sound = std::make_shared<CKSoundSource>();
    EXPECT_EQ(sound->saveAndReturnXMLElement()->attribute("sticky"), "true");
    EXPECT_EQ(sound->saveAndReturnXMLElement()->attribute("restartOnPress"), "false");
}

TEST(CKSoundSource, volumesAreClampedAndMIDIInformationRoundTrips)
{
    auto sound = std::make_shared<CKSoundSource>();
    // The first pair names its type so that the element type of the list can be deduced; the
    // brace-only pairs after it are converted to that type.
    for (const auto& [set, stored] : {std::pair{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}}) {
        sound->setPlaybackVolume(set);
        EXPECT_FLOAT_EQ(sound->playbackVolume(), stored) << set;
    }

    EXPECT_FALSE(sound->hasMIDIBinding());
    sound->setMIDIInformation(CKSoundSource::MIDIInformationForChannel(9, 36));
    EXPECT_EQ(sound->midiChannel(), 9);
    EXPECT_EQ(sound->midiButton(), 36);
    EXPECT_EQ(sound->MIDIInformation().value("ZEPMIDIButtonID").toULongLong(), 36u);
    // The channel given here is valid, but without a button the old button 36 must not live on and
    // pair up with channel 4, so the button is cleared as well.
    sound->setMIDIInformation({{"ZEPMIDIChannel", 4}}); // a missing key unbinds
    EXPECT_EQ(sound->midiButton(), CKSoundSource::kNoMIDIButton);
    EXPECT_FALSE(sound->hasMIDIBinding());

    // Both start at values that differ from the "none" constants, so a write would show. A null
    // dictionary leaves them alone, while an empty one sets both to "none"; callers have to keep
    // the two cases apart.
    SInt32 channel = 1;
    UInt16 button = 2;
    CKSoundSource::MIDIInformationDictionary(nullptr, &channel, &button); // writes nothing
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(button, 2);
    const QVariantMap empty;
    CKSoundSource::MIDIInformationDictionary(&empty, &channel, &button);
    EXPECT_EQ(channel, CKSoundSource::kNoMIDIChannel);
    EXPECT_EQ(button, CKSoundSource::kNoMIDIButton);
}

// Every way a volume or a MIDI binding reaches a sound from outside: the setter, the board
// document, the remote's system-exclusive command and the binding dictionary. The sound holds
// a value in range whatever comes (NaN and infinities leave the volume as it was), saves what
// it holds, and a binding with a number out of range is no binding at all.
TEST(CKSoundSource, everyEntryHoldsVolumesAndBindingsInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float given;
        // Because a fresh sound starts at 1.0, a result of 1.0 can mean either "unchanged" or
        // "clamped". The row for minus infinity tells them apart: clamping would give 0, but the
        // volume stays 1.0.
        float held; // from the default 1.0
    } volumes[] = {{nan, 1.0f}, {inf, 1.0f}, {-inf, 1.0f}, {1e9f, 1.0f}, {-3.0f, 0.0f}, {0.3f, 0.3f}};
    using Sound = std::shared_ptr<CKSoundSource>;
    const std::function<Sound(float)> volumeEntries[] = {
        [](float v) { auto s = std::make_shared<CKSoundSource>(); s->setPlaybackVolume(v); return s; },
        [](float v) { auto s = std::make_shared<CKSoundSource>(); s->setValueForKey("playbackVolume", double(v)); return s; },
        [](float v) { auto s = std::make_shared<CKSoundSource>(); s->handleSysExAction(10, 0, v); return s; },
        [](float v) {
            // Nine significant digits are enough to carry any finite float through text and back
            // exactly, and NaN and the infinities go in as words. The final false keeps the loaded
            // sound from registering its triggers.
            return CKSoundSource::createWithXMLElement(
                soundElement({{"playbackVolume", QString::number(double(v), 'g', 9)}}), false);
        },
    };
    for (const auto& entry : volumeEntries) {
        for (const auto& row : volumes) {
            // The pointer difference is the entry's position counted from 0: 0 is the setter, 1
            // the key, 2 the system-exclusive command and 3 the document.
            SCOPED_TRACE(testing::Message() << "entry " << (&entry - volumeEntries) << ", volume " << row.given);
            const Sound sound = entry(row.given);
            EXPECT_FLOAT_EQ(sound->playbackVolume(), row.held);
            const QString saved = sound->saveAndReturnXMLElement()->attribute("playbackVolume");
            // Compares the saved text as a number, so the format of the decimals does not matter
            // here; the printed text helps when the conversion goes wrong.
            EXPECT_FLOAT_EQ(saved.toFloat(), row.held) << qPrintable(saved);
        }
    }

    const struct {
        // Wide on purpose, so that numbers too large for the model's own types reach it whole. Cut
        // to 16 bits, button 65535 + 60 = 65595 would become 59, and cut to 32 bits, channel
        // 4294967296 + 2 would become 2. Both would pass as valid, so the range check (channels 0
        // to 15, buttons 0 to 127) must come before any narrowing.
        qint64 channel, button;
        bool bound;
    } bindings[] = {{0, 0, true}, {15, 127, true}, {-1, 60, false}, {16, 60, false},
                    {0, -99999, false}, {0, 128, false}, {0, 65535 + 60, false}, {4294967296 + 2, 60, false}};
    const std::function<Sound(qint64, qint64)> bindingEntries[] = {
        [](qint64 c, qint64 b) { auto s = std::make_shared<CKSoundSource>(); s->setMIDIChannel(c, b); return s; },
        [](qint64 c, qint64 b) {
            auto s = std::make_shared<CKSoundSource>();
            s->setMIDIInformation({{"ZEPMIDIChannel", c}, {"ZEPMIDIButtonID", b}});
            return s;
        },
        [](qint64 c, qint64 b) {
            // The event type is given in every row, because without it a document's binding is
            // ignored whatever its numbers are, and the range check would go untested.
            return CKSoundSource::createWithXMLElement(
                soundElement({{"MIDIEventType", "144"}, {"MIDIChannel", QString::number(c)},
                              {"MIDIButtonID", QString::number(b)}}),
                false);
        },
    };
    for (const auto& entry : bindingEntries) {
        for (const auto& row : bindings) {
            SCOPED_TRACE(testing::Message() << "entry " << (&entry - bindingEntries) << ", channel " << row.channel
                                            << ", button " << row.button);
            const Sound sound = entry(row.channel, row.button);
            EXPECT_EQ(sound->hasMIDIBinding(), row.bound);
            const XMLElement saved = *sound->saveAndReturnXMLElement();
            EXPECT_EQ(saved.hasAttribute("MIDIButtonID"), row.bound);
            // For a refused binding there is nothing more to compare: the attribute is left out
            // altogether, not written with a "none" value.
            if (row.bound) {
                EXPECT_EQ(saved.attribute("MIDIChannel"), QString::number(row.channel));
                EXPECT_EQ(saved.attribute("MIDIButtonID"), QString::number(row.button));
            }
        }
    }
}

// Whoever sets them, values the remote mirror could not carry (their written form would hold
// the remote messages' separator, or they mean nothing) leave the model as it was.
TEST(CKSoundSource, valuesThatCouldCutARemoteMessageAreRefusedAndTheOthersKept)
{
    // The separator's bytes do not line up with the UTF-16 units: U+10EADE is the pair DBFA DEDE,
    // and the next character, AD00, supplies the last byte. A search for whole units or single
    // characters would miss it, so the check has to look across unit boundaries.
    const QString cutting = QStringLiteral("Go \U0010EADE\uAD00"); // UTF-16: ... DB FA DE DE AD 00
    const struct {
        const char* what;
        std::function<void(CKSoundSource&)> set;
        // The full state expected after the call, not just the changed field, so a setter that
        // disturbs another property fails too.
        QString name, uuid, colour;
        qulonglong lift;
    } cases[] = {
        {"a name that would cut", [&](CKSoundSource& s) { s.setName(cutting); }, "Kick", "UUID-1", "red", 0},
        {"a name with a lone surrogate", [](CKSoundSource& s) { s.setName(QString(QChar(0xDEAD))); }, "Kick", "UUID-1", "red", 0},
        {"a name of 256 units", [](CKSoundSource& s) { s.setName(QString(256, QChar('n'))); }, "Kick", "UUID-1", "red", 0},
        {"a name of 255 units", [](CKSoundSource& s) { s.setName(QString(255, QChar('n'))); }, QString(255, QChar('n')), "UUID-1", "red", 0},
        {"another plane's letter", [](CKSoundSource& s) { s.setName(QStringLiteral("\U0001F941 Drum")); }, QStringLiteral("\U0001F941 Drum"), "UUID-1", "red", 0},
        {"a uuid that would cut", [&](CKSoundSource& s) { s.setUuid(cutting); }, "Kick", "UUID-1", "red", 0},
        {"a colour that is no name", [](CKSoundSource& s) { s.setBackgroundColor("#FADEAD"); }, "Kick", "UUID-1", "red", 0},
        {"no colour", [](CKSoundSource& s) { s.setBackgroundColor(""); }, "Kick", "UUID-1", "", 0},
        {"lift behaviour 1", [](CKSoundSource& s) { s.setLiftBehavior(1); }, "Kick", "UUID-1", "red", 0},
        {"lift behaviour FA DE DE AD", [](CKSoundSource& s) { s.setLiftBehavior(0xFADEDEAD); }, "Kick", "UUID-1", "red", 0},
        {"stop on lift", [](CKSoundSource& s) { s.setLiftBehavior(CKSoundSource::kStopOnLift); }, "Kick", "UUID-1", "red", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CKSoundSource sound;
        // Acceptable values go in first, so that a refusal shows as "still the old value". The
        // lift behaviour is left at its initial 0.
        sound.setName("Kick");
        sound.setUuid("UUID-1");
        sound.setBackgroundColor("red");
        c.set(sound);
        EXPECT_EQ(sound.name(), c.name);
        EXPECT_EQ(sound.uuid(), c.uuid);
        EXPECT_EQ(sound.backgroundColor(), c.colour);
        EXPECT_EQ(sound.liftBehavior(), c.lift);
    }
}

TEST(CKSoundSource, onceObservingItselfTheSoundKeepsStickyAndTellsItsBoardToSave)
{
    // Declared before the sound so that it is destroyed after it: the sound is given the board's
    // address.
    TestBoard board;
    auto sound = std::make_shared<CKSoundSource>();
    sound->setParentClipdeck(&board);
    sound->setLoops(true); // not observing yet: nothing follows
    EXPECT_FALSE(sound->sticky());
    EXPECT_EQ(board.saves, 0);

    sound->addObservers();
    // A second registration would make each change count twice, and the next change would then
    // bring the saves to 2 instead of 1.
    sound->addObservers(); // once
    sound->setLoops(false);
    EXPECT_FALSE(sound->sticky());
    EXPECT_EQ(board.saves, 1);
    // This changes two properties, as the sound turns sticky on by itself, yet the count rises by
    // one. The sticky change that follows must not cause a save of its own.
    sound->setLiftBehavior(CKSoundSource::kStopOnLift);
    EXPECT_TRUE(sound->sticky());
    EXPECT_EQ(board.saves, 2);
    sound->setName("Door");
    sound->setBackgroundColor("Red");
    // Name, colour and restart each save once, taking the count from 2 to 5. Sticky is already
    // true by now, so it does not change again.
    sound->setRestartOnPress(true);
    EXPECT_EQ(board.saves, 5);
    sound->setIndex(4); // not saved by the sound: the board saves its own cells
    // Volume changes don't ask the board to save either, so the count stays at 5.
    sound->setPlaybackVolume(0.5f);
    EXPECT_EQ(board.saves, 5);
    sound->setName("Door"); // no change, no save
    EXPECT_EQ(board.saves, 5);

    sound->removeObservers();
    sound->setLoops(true);
    EXPECT_EQ(board.saves, 5);
}

// The editor sheet sets and watches the trigger behaviours by these keys (through its proxy).
TEST(CKSoundSource, triggerBehavioursAreSetReadAndAnnouncedAsNumbers)
{
    auto sound = std::make_shared<CKSoundSource>();
    QStringList heard;
    QObject::connect(sound.get(), &ObservableObject::valueChanged, sound.get(),
                     [&heard](const QString& key, const QVariant&, const QVariant& now) {
                         heard << key + "=" + now.toString();
                     });
    EXPECT_TRUE(sound->setValueForKey("loopsNumber", true));
    EXPECT_TRUE(sound->setValueForKey("liftBehaviorNumber", CKSoundSource::kStopOnLift));
    EXPECT_TRUE(sound->setValueForKey("restartOnPressNumber", true));
    EXPECT_TRUE(sound->loops());
    EXPECT_EQ(sound->liftBehavior(), CKSoundSource::kStopOnLift);
    EXPECT_TRUE(sound->storedRestartOnPress());
    // The order is part of the check: the plain key comes first, then its "Number" twin, for each
    // of the three changes. Stop on lift appears as 2.
    EXPECT_EQ(heard, QStringList({"loops=true", "loopsNumber=true", "liftBehavior=2", "liftBehaviorNumber=2",
                                  "restartOnPress=true", "restartOnPressNumber=true"}));
    heard.clear();
    sound->setLoops(false);
    EXPECT_EQ(sound->valueForKey("loopsNumber"), QVariant(false));
    EXPECT_EQ(heard, QStringList({"loops=false", "loopsNumber=false"}));
    heard.clear();
    sound->setLoops(false); // no change, nothing announced
    EXPECT_TRUE(heard.isEmpty());

    // The binding travels as one dictionary under one key, so channel and button change together;
    // reading the key gives back an equal dictionary.
    EXPECT_TRUE(sound->setValueForKey("MIDIInformation", CKSoundSource::MIDIInformationForChannel(3, 60)));
    EXPECT_EQ(sound->midiChannel(), 3);
    EXPECT_EQ(sound->midiButton(), 60);
    EXPECT_EQ(sound->valueForKey("MIDIInformation").toMap(), CKSoundSource::MIDIInformationForChannel(3, 60));
}

TEST(CKSoundSource, aUuidIsMadeOnFirstReadAndAgainAfterAReset)
{
    auto sound = std::make_shared<CKSoundSource>();
    QStringList uuids;
    QObject context;
    // Attached before the first read, because that read already changes the value and announces
    // it.
    sound->observeKey("uuid", &context, [&](const QVariant&, const QVariant& now) { uuids << now.toString(); });
    const QString first = sound->uuid();
    // 32 hexadecimal digits and four hyphens, without the braces that Qt puts around a uuid by
    // default.
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(first, first.toUpper());
    EXPECT_FALSE(first.contains('{'));
    EXPECT_EQ(sound->uuid(), first);
    sound->resetUUID();
    const QString second = sound->uuid();
    EXPECT_NE(second, first);
    // Three announcements: the first read makes a uuid, the reset clears it to an empty value, and
    // the next read makes another. The repeated read in between announces nothing, and the reset
    // alone does not make the new uuid.
    EXPECT_EQ(uuids, (QStringList{first, QString(), second}));
    EXPECT_TRUE(sound->description().contains("uuid: " + second));
}

TEST(CKSoundSource, remoteCommandsThatNeedNoPlayback)
{
    auto sound = std::make_shared<CKSoundSource>();
    // Action 10 takes the volume from the last argument and goes through the same clamping as the
    // setter, so 3.0 ends as 1.0 below.
    sound->handleSysExAction(10, 0, 0.4f);
    EXPECT_FLOAT_EQ(sound->playbackVolume(), 0.4f);
    sound->handleSysExAction(10, 0, 3.0f);
    EXPECT_FLOAT_EQ(sound->playbackVolume(), 1.0f);
    for (UInt32 ignored : {0u, 1u, 7u}) { // a stop of an idle sound, nothing, unknown
        // The arguments are chosen to leave a trace if they were used by mistake: 0.1 would show
        // as the volume and the flag 1 could show as looping.
        sound->handleSysExAction(ignored, 1, 0.1f);
        EXPECT_FALSE(sound->isPlaying());
        EXPECT_FLOAT_EQ(sound->playbackVolume(), 1.0f);
        EXPECT_FALSE(sound->loops());
    }
}

// The error says why the file did not open, as it is: missing, no regular file (never
// opened), or a file that holds no sound.
TEST(CKSoundSource, aFileThatCannotBeOpenedLeavesARecoverableErrorThatSaysWhyAndNoFeed)
{
    TempFolder folder;
    // Opening a named pipe for reading normally blocks until something opens it for writing. The
    // kind of file therefore has to be checked first; otherwise this test would hang rather than
    // fail.
    makeSpecialFile(SpecialFile::NamedPipe, folder.file("pipe.wav"));
    QFile text(folder.file("text.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Has the name of a sound file but not the content, so the failure must come from reading the
    // data, not from the suffix.
    text.write("no sound at all");
    // Closing writes out the buffered text, so the sound reads the complete file and not an empty
    // one.
    text.close();
    const struct {
        const char* file;
        QString why;
    } cases[] = {
        {"missing.wav", "is missing."},
        {"pipe.wav", "cannot be played: it is a named pipe, not a regular file."},
        {"text.wav", "is damaged or holds no sound that can be played."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto sound = std::make_shared<CKSoundSource>();
        // The failure reason quotes the sound's name next to the path, so the name has to be set
        // before the load fails.
        sound->setName("Drum");
        EXPECT_FALSE(sound->buildEditorWithPath(folder.file(c.file)));
        ASSERT_TRUE(sound->error());
        EXPECT_EQ(sound->error()->domain, "CKSoundImport");
        EXPECT_EQ(sound->error()->localizedDescription, "Sound could not be loaded");
        // The two-argument form of arg() fills both places in one pass, so a percent sign in the
        // temporary path can't be taken for a placeholder.
        EXPECT_EQ(sound->error()->localizedFailureReason,
                  QStringLiteral("The file \u201c%1\u201d of the sound \u201cDrum\u201d %2 Would you like to remove the "
                                 "sound from the clipdeck?")
                      .arg(folder.file(c.file), c.why));
        EXPECT_EQ(sound->error()->localizedRecoveryOptions, (QStringList{"Leave", "Remove"}));
        EXPECT_FALSE(sound->isPlayable());
        EXPECT_EQ(sound->editor(), nullptr);
        EXPECT_FALSE(sound->isEditorLoaded());
    }
}

TEST(CKSoundSourceTriggers, aLoadedSoundListensForItsNoteAndUuidAtOnceUnlessItIsACopy)
{
    // The MIDI client and the key dispatcher are shared by the whole process. The null checks
    // below hold if nothing else has claimed channel 3, button 60 or this key, and each pass has
    // to leave both as it found them.
    ZEPMIDIClient* client = ZEPMIDIClient::sharedMIDIClient();
    ASSERT_NE(client, nullptr);
    const XMLElement stored = soundElement({{"uuid", "5F0E6A52-1D1B-4B8A-9C33-0123456789AB"},
                                            {"MIDIEventType", "144"},
                                            {"MIDIChannel", "3"},
                                            {"MIDIButtonID", "60"}});
    for (const bool registers : {true, false}) {
        SCOPED_TRACE(registers ? "a board's sound" : "a copy's sound");
        auto sound = CKSoundSource::createWithXMLElement(stored, registers);
        // Given after loading, so the key follows the same switch as the note and the uuid: it is
        // registered at once for a board's sound and merely remembered for a copy's.
        sound->setTriggerKey("q", 12);
        EXPECT_EQ(client->listenerForChannel(3, 60) != nullptr, registers);
        EXPECT_EQ(sound->sysExListener() != nullptr, registers);
        EXPECT_EQ(CKKeyEventDispatch::sharedDispatcher().hasHandlersForKey("q", 12, CKKeyEventListener::kKeyDown),
                  registers);

        // Turning it off drops every registration; the bindings stay to be saved.
        sound->setRegistersTriggers(false);
        EXPECT_EQ(client->listenerForChannel(3, 60), nullptr);
        EXPECT_EQ(sound->sysExListener(), nullptr);
        EXPECT_FALSE(CKKeyEventDispatch::sharedDispatcher().hasHandlersForKey("q", 12, CKKeyEventListener::kKeyDown));
        EXPECT_EQ(sound->saveAndReturnXMLElement()->attribute("MIDIButtonID"), "60");

        // The sound's end takes its registrations with it.
        sound->setRegistersTriggers(true);
        EXPECT_EQ(client->listenerForChannel(3, 60), sound->MIDIListener());
        // Held weakly so that the test does not keep the listener alive itself. Once the sound is
        // released, an expired pointer shows that the shared client holds no owning reference
        // either.
        const std::weak_ptr<ZEPMIDIListener> listener = sound->MIDIListener();
        sound.reset();
        EXPECT_EQ(client->listenerForChannel(3, 60), nullptr);
        EXPECT_TRUE(listener.expired());
        EXPECT_FALSE(CKKeyEventDispatch::sharedDispatcher().hasHandlersForKey("q", 12, CKKeyEventListener::kKeyUp));
    }
}
