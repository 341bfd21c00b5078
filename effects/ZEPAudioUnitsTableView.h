#pragma once
// A table of units whose rows may be dragged out of the program as a copy but not moved
// about inside it. Main thread only.

#include <QTableView>

class ZEPAudioUnitsTableView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

    // Copy for a drag that leaves the program, nothing for one that stays in it.
    static Qt::DropActions draggingSourceOperationMaskForLocal(bool local)
    {
        return local ? Qt::IgnoreAction : Qt::CopyAction;
    }

protected:
    // Drags start as copies; the table itself accepts no drop, so inside the program a drag
    // of its rows lands nowhere.
    void startDrag(Qt::DropActions) override { QTableView::startDrag(draggingSourceOperationMaskForLocal(false)); }
};
