// How a cell sets its sound's name: between words, a word too wide cut short rather than
// broken, and an ellipsis where the room's height ends the name.
#include "app/grid/CKCellNameLayout.h"

#include <QApplication>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

QFont cellFont()
{
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(13);
    return font;
}

QStringList textsOf(const CKCellNameLayout& layout)
{
    QStringList texts;
    for (const CKCellNameLayout::Line& line : layout.lines())
        texts << line.text;
    return texts;
}

} // namespace

TEST(CKCellNameLayout, BreaksBetweenWordsAndCutsAWordTooWideShortInsteadOfStrandingItsEnd)
{
    const QFont font = cellFont();
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.height();
    const auto wide = [&](const char* text) { return metrics.horizontalAdvance(QString::fromUtf8(text)) + 2; };
    const struct {
        const char* name;
        double width;
        QStringList expected; // "…" at the end: that much of the line, then the ellipsis
    } cases[] = {
        {"Door bell", wide("Door bell"), {"Door bell"}},
        {"Thunder roll", wide("Thunder"), {"Thunder", "roll"}},
        // A sound named after its file: the last letter of a word no longer gets a line.
        {"stereo48k", wide("stereo48"), {"ster\u2026"}},
        {"Birdsong at dawn", wide("dawn"), {"B\u2026", "at", "dawn"}},
        {"Glass / breaking", wide("breaking"), {"Glass /", "breaking"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const CKCellNameLayout layout(QString::fromUtf8(row.name), font, QSizeF(row.width, 10 * lineHeight));
        const QStringList texts = textsOf(layout);
        ASSERT_EQ(texts.size(), row.expected.size()) << texts.join(" | ").toStdString();
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QString& want = row.expected[i];
            if (want.endsWith(kEllipsis)) {
                EXPECT_TRUE(texts[i].endsWith(kEllipsis)) << texts[i].toStdString();
                EXPECT_TRUE(texts[i].startsWith(want.chopped(1))) << texts[i].toStdString();
            } else {
                EXPECT_EQ(texts[i], want);
            }
        }
        for (const CKCellNameLayout::Line& line : layout.lines())
            EXPECT_LE(metrics.horizontalAdvance(line.text), row.width) << line.text.toStdString();
    }
}

TEST(CKCellNameLayout, TheLastLineThatFitsEndsWithAnEllipsisWhenTheNameGoesOn)
{
    const QFont font = cellFont();
    const QFontMetricsF metrics(font);
    const QString name = QStringLiteral("Click again to add a sound");
    // As wide as its widest word: each word on a line of its own at most.
    double width = 0;
    for (const QString& word : name.split(QLatin1Char(' ')))
        width = std::max(width, metrics.horizontalAdvance(word) + 2);
    // Room for every line: no ellipsis.
    const CKCellNameLayout whole(name, font, QSizeF(width, 1000));
    ASSERT_GT(whole.lines().size(), 3u);
    EXPECT_EQ(textsOf(whole).join(" "), name);
    const double lineHeight = whole.lines().front().rect.height();
    for (const int room : {1, 2, 3}) {
        SCOPED_TRACE(room);
        const CKCellNameLayout layout(name, font, QSizeF(width, room * lineHeight + 1));
        const QStringList texts = textsOf(layout);
        ASSERT_EQ(texts.size(), room);
        EXPECT_TRUE(texts.last().endsWith(kEllipsis)) << texts.join(" | ").toStdString();
        EXPECT_LE(layout.height(), room * lineHeight + 1);
    }
    // A room lower than a line still shows the first one (the cell clips it).
    EXPECT_EQ(CKCellNameLayout(name, font, QSizeF(width, 2)).lines().size(), 1u);
    EXPECT_TRUE(CKCellNameLayout(QString(), font, QSizeF(width, 100)).lines().empty());
}
