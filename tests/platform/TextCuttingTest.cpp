// Text cut short at a character boundary, in UTF-16 units (names) and in UTF-8 bytes (file
// names), and file names made to fit the file system's limit with their added part whole.
#include "platform/FileNameLimit.h"
#include "platform/TextCutting.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

const QString kKana = QStringLiteral("\u3042");              // 3 bytes, 1 unit
const QString kNote = QStringLiteral("\U0001D11E");          // 4 bytes, 2 units (a surrogate pair)
const QString kAccented = QStringLiteral("e\u0301");        // one character of two code points

QString repeated(const QString& text, int times)
{
    QString result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

} // namespace

TEST(TextCutting, cutsToUnitsAndBytesAtACharacterBoundary)
{
    // One room is tried in both measures. Take a letter and two notes with room 4: in units 1 + 2
    // fit and the second pair would need 5; in bytes 1 + 4 is already too long, so the letter
    // alone is left. A character that is itself longer than the room is cut between code points,
    // yet a surrogate pair is not halved: with room 1 the single note gives an empty text.
    const struct {
        const char* what;
        QString text;
        qsizetype room;
        QString byUnits;
        QString byBytes;
    } cases[] = {
        {"what fits is kept", "abc", 3, "abc", "abc"},
        {"plain letters", "abcdef", 4, "abcd", "abcd"},
        {"the room ends inside a three-byte letter", "a" + repeated(kKana, 3), 5, "a" + repeated(kKana, 3),
         "a" + kKana},
        {"the room ends inside a surrogate pair", "a" + repeated(kNote, 2), 4, "a" + kNote, "a"},
        {"an accent stays with its letter", "ab" + kAccented, 3, "ab", "ab"},
        {"a character longer than the room is cut between its code points", "e" + repeated("\u0301", 300), 5,
         "e\u0301\u0301\u0301\u0301", "e\u0301\u0301"},
        {"nothing fits", kNote, 1, "", ""},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(TextCutting::cutToUnits(row.text, row.room), row.byUnits) << row.what;
        EXPECT_EQ(TextCutting::cutToBytes(row.text, row.room), row.byBytes) << row.what;
        EXPECT_LE(TextCutting::utf8Length(TextCutting::cutToBytes(row.text, row.room)), row.room) << row.what;
    }
    EXPECT_EQ(TextCutting::utf8Length("a" + kKana + kNote), 1 + 3 + 4);
    EXPECT_EQ(TextCutting::utf8Length(QString(QChar(0xD800))), 3) << "a lone surrogate is written as a stand-in";
    EXPECT_EQ(TextCutting::utf8Length(kKana), QString(kKana).toUtf8().size());
}

TEST(FileNameLimit, cutsTheStemAndKeepsTheTailAndTheRoomAsked)
{
    const QString longStem = repeated(kKana, 100); // 300 bytes
    const QString fitted = FileNameLimit::fitted(longStem, ".settings-skipped");
    EXPECT_TRUE(fitted.endsWith(".settings-skipped"));
    // The limit leaves 255 - 17 = 238 bytes for the stem; an 80th letter would need 240, so one
    // byte stays unused.
    EXPECT_EQ(TextCutting::utf8Length(fitted), 255 - 1) << "79 whole letters and the tail: 237 + 17";

    // The 20 bytes are kept free for the caller: 255 - 20 - 4 = 231, which is just 77 letters. The
    // two checks below hold the result from both sides.
    const QString roomKept = FileNameLimit::fitted(longStem, ".m4a", 20);
    EXPECT_LE(TextCutting::utf8Length(roomKept) + 20, FileNameLimit::kMaximumBytes);
    EXPECT_TRUE(roomKept.startsWith(repeated(kKana, 77)));

    EXPECT_EQ(FileNameLimit::fitted("drum", ".wav", 20), "drum.wav") << "a name that fits is not touched";
    // 255 bytes is within the limit and 256 is not; the stem loses one letter there.
    EXPECT_EQ(FileNameLimit::fitted(QString(255, u'a'), QString()), QString(255, u'a'));
    EXPECT_EQ(FileNameLimit::fitted(QString(256, u'a'), QString()), QString(255, u'a'));
}
