#pragma once
// How a cell sets its sound's name in the room beside its key cap: in lines broken between
// words, as many as the room's height holds. A word too wide for a line is cut short with
// an ellipsis rather than broken across lines (which would strand its last letters on a
// line of their own), and when the name needs more lines than fit, the last line shown
// ends with an ellipsis.
//
// Coordinates are y-down from the room's top-left corner. The first line is always set,
// also in a room lower than it (the painter clips it).

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

class CKCellNameLayout {
public:
    struct Line {
        QString text;
        QRectF rect;
        // The width the line's text takes from the rect's left (at most the rect's width).
        double advance = 0;
    };

    CKCellNameLayout(const QString& text, const QFont& font, const QSizeF& room);

    const std::vector<Line>& lines() const { return lines_; }
    // From the room's top to the last line's bottom; 0 without lines.
    double height() const { return lines_.empty() ? 0.0 : lines_.back().rect.bottom(); }

private:
    std::vector<Line> lines_;
};
