#pragma once
// A panel that may hold an effect's editor (ZEPChildWindowView) and grow for it: it can
// become the active window, and it remembers the first minimum size it was ever given (what
// its layout needs before any editor grew it). Main thread only.

#include <QWidget>

class ZEPParentWindow : public QWidget {
    Q_OBJECT
public:
    explicit ZEPParentWindow(const QRect& contentRect = QRect(), QWidget* parent = nullptr);

    // Sets the minimum size; the first size ever given is kept as cachedMinSize().
    void setMinSize(QSize size);
    // Zero before any setMinSize.
    QSize cachedMinSize() const { return mCachedMinimumSize; }

private:
    bool mCachedSizeSaved = false;
    QSize mCachedMinimumSize{0, 0};
};
