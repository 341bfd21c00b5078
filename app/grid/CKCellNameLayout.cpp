/*
 * Breaks a name into lines, then keeps those that fit the room. breakBetweenWords looks only at
 * the width; the constructor decides by height where to stop and which lines need an ellipsis.
 */
#include "app/grid/CKCellNameLayout.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

namespace {

struct BrokenLine {
    // Offset into the full text, from which the constructor recovers the rest of the name for the
    // last line.
    int start = 0;
    double y = 0;
    double height = 0;
    QString text;
};

// The lines the text breaks into at that width, between words only.
std::vector<BrokenLine> breakBetweenWords(const QString& text, const QFont& font, double width)
{
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    std::vector<BrokenLine> lines;
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        // Trimming drops the space at which the line was broken, so it does not count in the
        // advance.
        lines.push_back({line.textStart(), y, line.height(), text.mid(line.textStart(), line.textLength()).trimmed()});
        y += line.height();
    }
    layout.endLayout();
    return lines;
}

} // namespace

CKCellNameLayout::CKCellNameLayout(const QString& text, const QFont& font, const QSizeF& room)
{
    if (text.isEmpty() || room.width() <= 0)
        return;
    const QFontMetricsF metrics(font);
    const double width = room.width();
    const std::vector<BrokenLine> broken = breakBetweenWords(text, font, width);
    for (std::size_t i = 0; i < broken.size(); ++i) {
        const BrokenLine& line = broken[i];
        if (i > 0 && line.y + line.height > room.height())
            break;
        const bool lastThatFits = i + 1 < broken.size() && broken[i + 1].y + broken[i + 1].height > room.height();
        // The last line shown stands for the rest of the name too.
        const QString shown = lastThatFits ? text.mid(line.start).simplified() : line.text;
        QString fitted = shown;
        double advance = metrics.horizontalAdvance(shown);
        if (lastThatFits || advance > width) {
            // The shortened text is measured again, since the ellipsis changes its width.
            fitted = metrics.elidedText(shown, Qt::ElideRight, width);
            advance = metrics.horizontalAdvance(fitted);
        }
        lines_.push_back({fitted, QRectF(0, line.y, width, line.height), advance});
    }
}
