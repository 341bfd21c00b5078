// File names that are no UTF-8 travel as text and come back as the same bytes; a user sees
// their stray bytes written out.
#include "platform/FileNameBytes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(FileNameBytes, EveryNameComesBackAsItsBytesAndOnlyUTF8IsTakenForText)
{
    const struct {
        const char* what;
        QByteArray bytes;
        bool utf8;
        QString shown;
    } cases[] = {
        {"ASCII", "drum.wav", true, "drum.wav"},
        {"UTF-8 of two, three and four bytes", "caf\xC3\xA9 \xE3\x82\xAC \xF0\x9F\x94\x94.wav", true,
         QString::fromUtf8("caf\u00e9 \u30ac \U0001F514.wav")},
        {"a Latin-1 letter", "caf\xE9.wav", false, "caf\\xE9.wav"},
        {"a sequence cut short", "a\xE3\x82.wav", false, "a\\xE3\\x82.wav"},
        {"an overlong slash", "a\xC0\xAF" "b", false, "a\\xC0\\xAFb"},
        {"a surrogate written as UTF-8", "\xED\xA0\x80", false, "\\xED\\xA0\\x80"},
        {"a stray byte beside UTF-8", "\xFF\xC3\xA9", false, QString::fromUtf8("\\xFF\u00e9")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = FileNameBytes::decode(c.bytes);
        EXPECT_EQ(FileNameBytes::encode(name), c.bytes);
        EXPECT_EQ(FileNameBytes::isUTF8(name), c.utf8);
        EXPECT_EQ(FileNameBytes::shown(name), c.shown);
        if (c.utf8) {
            EXPECT_EQ(name, QString::fromUtf8(c.bytes));
        }
    }
    // Text that holds a surrogate pair is no kept byte.
    const QString bell = QString::fromUtf8("\U0001F514");
    EXPECT_TRUE(FileNameBytes::isUTF8(bell));
    EXPECT_EQ(FileNameBytes::encode(bell), bell.toUtf8());
}

// A name made absolute keeps its bytes (Qt's own file names would lose them).
TEST(FileNameBytes, ANameMadeAbsoluteKeepsItsBytes)
{
    const QString relative = FileNameBytes::decode("Sounds/./caf\xE9.wav");
    const QString absolute = FileNameBytes::absolutePath(relative);
    EXPECT_EQ(FileNameBytes::encode(absolute), QFile::encodeName(QDir::currentPath()) + "/Sounds/caf\xE9.wav");
    EXPECT_EQ(FileNameBytes::absolutePath(absolute), absolute);
}
