// docs/remote-protocol.md against the program: its worked example (the state, its bytes and
// their MD5, read from the document itself) is what the program writes and hashes; a writer
// made from the document's rules alone, as a remote author would make it, writes the same
// bytes as the program for the example, for a state large enough to need wider object
// references and offsets, and for the messages that carry data and dates; and the network
// MIDI command of the document's example, written from its rules and sent as the document
// says into a session of the program, reaches the sound it names.
#include "DocumentedStateWriter.h"
#include "NetworkSessionTestSupport.h"

#include "midi/CKSysExAction.h"
#include "platform/PropertyList.h"
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKSoundSource.h"
#include "remote/CKClipdeckParent.h"
#include "remote/CKCompleteState.h"
#include "remote/CKRemoteProtocol.h"
#include "remote/CKRemoteTerminal.h"
#include "remote/CKSyncController.h"
#include "support/FakeDNSServices.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

using remotetest::DocumentedStateWriter;

namespace {

QString documentText()
{
    QFile file(QStringLiteral(CLIPDECK_SOURCE_DIR "/docs/remote-protocol.md"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What follows the marker "<!-- name -->": the body of the next fenced block, or the next
// back-quoted text.
QString afterMarker(const QString& document, const QString& name, bool fenced)
{
    const qsizetype at = document.indexOf(QStringLiteral("<!-- %1 -->").arg(name));
    if (at < 0)
        return {};
    const QRegularExpression pattern(fenced ? QStringLiteral("```[a-z]*\\n(.*?)```") : QStringLiteral("`([^`]*)`"),
                                     QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(document, at);
    return match.hasMatch() ? match.captured(1) : QString();
}

QVariantMap workedExampleState(const QString& document)
{
    const std::optional<QVariant> parsed =
        PropertyList::parse(afterMarker(document, QStringLiteral("worked-example-state"), true).toUtf8());
    return parsed ? parsed->toMap() : QVariantMap();
}

// Boards full of sounds: more than 255 objects and more than 64 KiB, with names outside ASCII
// and reals of both widths.
QVariantMap largeState()
{
    QVariantList boards;
    for (int b = 0; b < 40; ++b) {
        QVariantList sounds;
        for (int s = 0; s < 32; ++s) {
            sounds << QVariantMap{{"backgroundColor", s % 3 ? QString() : QStringLiteral("#%1").arg(s * 1000, 6, 16, QChar('0'))},
                                  {"index", qulonglong(s)},
                                  {"isPlayable", s % 5 != 0},
                                  {"liftBehavior", qulonglong(s % 3)},
                                  {"loops", s % 2 == 0},
                                  {"name", QStringLiteral("Klang %1 · Grüße %2").arg(b).arg(s)},
                                  {"playbackVolume", double(float(s) / 31.0f)},
                                  {"restartOnPress", false},
                                  {"sticky", s % 7 == 0},
                                  {"uuid", QStringLiteral("%1-%2-SOUND-UUID-PADDING").arg(b, 4, 10, QChar('0')).arg(s, 4, 10, QChar('0'))}};
        }
        boards << QVariantMap{{"name", QStringLiteral("Board %1").arg(b)},
                              {"uuid", QStringLiteral("BOARD-%1").arg(b)},
                              {"sounds", sounds}};
    }
    return QVariantMap{{"ClipdeckArray", boards}, {"ducked", true},      {"duckingDuration", 2.5},
                       {"duckingVolume", 0.3},    {"masterVolume", double(0.7f)}, {"paused", false}};
}

} // namespace

TEST(RemoteProtocolDocument, TheWorkedExampleIsWhatTheProgramWritesAndHashes)
{
    const QString document = documentText();
    ASSERT_FALSE(document.isEmpty()) << "docs/remote-protocol.md is missing";
    const QVariantMap state = workedExampleState(document);
    ASSERT_FALSE(state.isEmpty()) << "the worked example's state does not parse";
    const QByteArray bytes = QByteArray::fromHex(
        afterMarker(document, QStringLiteral("worked-example-bytes"), true).simplified().remove(' ').toLatin1());
    const QByteArray md5 = QByteArray::fromHex(afterMarker(document, QStringLiteral("worked-example-md5"), false).toLatin1());
    ASSERT_EQ(md5.size(), 16);

    EXPECT_EQ(CKCompleteState::serializedState(state).toHex(' '), bytes.toHex(' '));
    EXPECT_EQ(CKCompleteState::md5ChecksumOfData(bytes).toHex(), md5.toHex());
    EXPECT_EQ(CKCompleteState::checksumOfState(state).toHex(), md5.toHex());
}

TEST(RemoteProtocolDocument, AWriterMadeFromTheDocumentWritesWhatTheProgramWrites)
{
    const QVariantMap example = workedExampleState(documentText());
    ASSERT_FALSE(example.isEmpty());
    const QVariantMap large = largeState();
    for (const QVariantMap& state : {example, large}) {
        const QByteArray program = CKCompleteState::serializedState(state);
        ASSERT_FALSE(program.isEmpty());
        EXPECT_EQ(DocumentedStateWriter().write(state).toHex(' '), program.toHex(' '));
    }
    EXPECT_GT(CKCompleteState::serializedState(large).size(), 0xFFFF) << "the large state needs wider offsets";
}

// The messages that carry data and dates, as the program writes them: a checksum request,
// a commit as the program relays a remote's vote, and equal data and dates side by side.
TEST(RemoteProtocolDocument, AWriterMadeFromTheDocumentWritesTheProgramsDataAndDates)
{
    namespace P = CKRemoteProtocol;
    const QByteArray digest = QByteArray::fromHex("7f4d54c83451a463a60e41d3f8898b60");
    const QDateTime received(QDate(2024, 5, 17), QTime(20, 15, 42, 317), Qt::UTC);
    QVariantMap commit = P::commitFromVote(P::modifyChange(P::ControllerChange, "masterVolume", 0.25f));
    commit.insert(P::ExternalHostKey, "192.168.1.21");
    commit.insert(P::ReceivedDateKey, received);
    const QVariantMap twins{{"MessageType", "Twins"},
                            {"a", digest},
                            {"b", digest},
                            {"c", QByteArray()},
                            {"d", QByteArray(300, '\x7f')},
                            {"e", received},
                            {"f", received},
                            {"g", received.addMSecs(1)}};
    for (const QVariantMap& message : {P::performChecksum(digest), commit, twins}) {
        SCOPED_TRACE(qPrintable(message.value("MessageType").toString()));
        const std::optional<QByteArray> program = CKRemoteTerminal::serializedDictionary(message);
        ASSERT_TRUE(program);
        EXPECT_EQ(DocumentedStateWriter().write(message).toHex(' '), program->toHex(' '));
    }
}

namespace {

namespace P = CKRemoteProtocol;

// A sync controller in a session over one board, keeping what it would send.
class RecordingSync : public CKSyncController, public CKClipdeckParent {
public:
    RecordingSync() { beginSession(); }
    ~RecordingSync() override { endSession(); }
    CKClipdeckParent* getClipdeckParent() const override { return const_cast<RecordingSync*>(this); }
    QList<std::shared_ptr<CKClipdeck>> clipdecks() const override { return boards; }
    std::optional<std::size_t> selectedClipdeckIndex() const override { return 0; }

    // The messages of the next tick, as the program sends them (its changes as commits).
    QVariantList nextTick()
    {
        QVariantList messages;
        for (const QVariantMap& message : postQueue().messages())
            messages << P::commitFromVote(message);
        mutablePostQueue().clear();
        return messages;
    }

    QList<std::shared_ptr<CKClipdeck>> boards;
};

} // namespace

// The worked examples of a drag and a swap: the messages the document lists are the ones the
// program sends for the same moves on the same board.
TEST(RemoteProtocolDocument, TheDragAndSwapExamplesAreWhatTheProgramSends)
{
    const QString document = documentText();
    const auto listed = [&](const QString& marker) {
        const std::optional<QVariant> parsed = PropertyList::parse(afterMarker(document, marker, true).toUtf8());
        return parsed ? parsed->toList() : QVariantList();
    };
    const auto written = [](const QVariantList& messages) {
        return PropertyList::serialize(messages, PropertyList::Format::XML).value_or(QByteArray());
    };
    RecordingSync sync;
    auto board = std::make_shared<CKClipdeck>();
    board->setUuid("5F0A7C1E-3B2D-4E8A-9C61-0D2B7F4A1E93");
    board->setName("Drums");
    for (const auto& [name, uuid, cell] : {std::tuple{"Kick", "A1B2C3D4-E5F6-4789-8ABC-DEF012345678", 3},
                                           std::tuple{"Snare", "0C1D2E3F-4A5B-4C6D-8E7F-90A1B2C3D4E5", 9}}) {
        auto sound = std::make_shared<CKSoundSource>();
        sound->setName(name);
        sound->setUuid(uuid);
        board->addSound(sound, cell, false);
    }
    sync.boards << board;
    sync.nextTick();

    const QVariantList drag = listed("drag-example-messages");
    ASSERT_EQ(drag.size(), 2);
    board->swapCellAtIndex(3, 5);
    EXPECT_EQ(written(sync.nextTick()), written(drag));

    const QVariantList swap = listed("swap-example-messages");
    ASSERT_EQ(swap.size(), 3);
    board->swapCellAtIndex(5, 9);
    EXPECT_EQ(written(sync.nextTick()), written(swap));
}

namespace {

using namespace netmiditest;

Bytes bytesOf(const QString& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex.simplified().remove(' ').toLatin1());
    return Bytes(raw.begin(), raw.end());
}

void put(Bytes& bytes, quint64 value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// The example's messages, written from the document's rules alone.
struct DocumentedNetworkMIDI {
    static constexpr quint32 kSSRC = 0x12345678;

    static Bytes invitation()
    {
        Bytes in{0xFF, 0xFF, 'I', 'N'};
        put(in, 2, 4);     // version
        put(in, 1, 4);     // token
        put(in, kSSRC, 4); // SSRC
        for (char c : std::string("Remote"))
            in.push_back(uint8_t(c));
        in.push_back(0);
        return in;
    }
    static Bytes soundCommand(const QString& uuid, uint8_t triggerAction, uint8_t playbackMode)
    {
        // The uuid's 32 hexadecimal digits in order are its 16 bytes.
        const QByteArray raw = QByteArray::fromHex(QString(uuid).remove('-').toLatin1());
        Bytes command{0xF0, 0x00, 0x6F, 0x6F, 0x00};
        for (char c : raw.toBase64())
            command.push_back(uint8_t(c));
        command.insert(command.end(), {triggerAction, playbackMode, 0xF7});
        return command;
    }
    static Bytes datagram(quint16 sequence, const Bytes& list)
    {
        Bytes rtp{0x80, 0x61};
        put(rtp, sequence, 2);
        put(rtp, 0, 4); // timestamp
        put(rtp, kSSRC, 4);
        if (list.size() <= 15)
            rtp.push_back(uint8_t(list.size()));
        else
            put(rtp, 0x8000 | list.size(), 2);
        rtp.insert(rtp.end(), list.begin(), list.end());
        return rtp;
    }
};

class DocumentedSessionTest : public NetworkSessionTest {
protected:
    clipdeck::test::FakeDNSServices dns;
};

} // namespace

TEST_F(DocumentedSessionTest, TheNetworkMIDIExampleWrittenFromTheDocumentFiresTheSoundItNames)
{
    const QString document = documentText();
    const QString uuid = afterMarker(document, QStringLiteral("netmidi-example-uuid"), false);
    ASSERT_FALSE(QUuid::fromString(uuid).isNull()) << "the example's uuid";
    const Bytes invitation = bytesOf(afterMarker(document, QStringLiteral("netmidi-example-invitation"), true));
    const Bytes command = bytesOf(afterMarker(document, QStringLiteral("netmidi-example-command"), true));
    const Bytes datagram = bytesOf(afterMarker(document, QStringLiteral("netmidi-example-datagram"), true));
    EXPECT_EQ(DocumentedNetworkMIDI::invitation(), invitation);
    EXPECT_EQ(DocumentedNetworkMIDI::soundCommand(uuid, 2, 0), command);
    EXPECT_EQ(DocumentedNetworkMIDI::datagram(1, command), datagram);

    // The program's session, and a listener for the sound's uuid as each sound keeps one.
    ZEPMIDINetworkSession session("Clipdeck", "Studio", nullptr);
    const uint16_t port = waitForPort(session.entity());
    ASSERT_NE(port, 0);
    QObject target;
    ZEPMIDIClient client("Clipdeck");
    std::mutex mutex;
    std::vector<std::pair<int, int>> presses;
    const auto listener = client.addListenerForTriggerUUID(
        &target,
        [&](const CKSysExAction& action) {
            std::lock_guard lock(mutex);
            presses.emplace_back(action.triggerAction(), action.playbackMode());
        },
        uuid);

    // Joined as the document says: IN to the control port, then to the data port from a
    // second socket; each answered by OK.
    RTPMIDITestPeer remote(DocumentedNetworkMIDI::kSSRC);
    remote.setSessionPort(port);
    for (const auto channel : {RTPMIDITestPeer::Control, RTPMIDITestPeer::Data}) {
        remote.send(channel, invitation);
        ASSERT_TRUE(remote.receiveCommand(channel, "OK"));
    }
    remote.send(RTPMIDITestPeer::Data, datagram);
    ASSERT_TRUE(clipdeck::test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return !presses.empty();
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(presses, (std::vector<std::pair<int, int>>{{2, 0}}));
    client.removeListener(listener);
}
