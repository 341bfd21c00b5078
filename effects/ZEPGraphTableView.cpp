#include "effects/ZEPGraphTableView.h"

#include "effects/ZEPAudioGraphTableModel.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

ZEPGraphTableView::ZEPGraphTableView(QWidget* parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDragDropOverwriteMode(false);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(false);
}

int ZEPGraphTableView::selectedRow() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList{};
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ZEPGraphTableView::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled())
        return;
    const QPoint at = event->position().toPoint();
    const int column = columnAt(at.x());
    const int row = rowAt(at.y());
    mColumnClicked = column < 0 ? QString() : ZEPAudioGraphTableModel::identifierOfColumn(column);
    if (mColumnClicked != ZEPAudioGraphTableModel::EnabledIdentifier) {
        QTableView::mousePressEvent(event);
        return;
    }
    // The check box toggles in one click; the row is neither selected nor edited.
    if (row >= 0 && model() && row < model()->rowCount()) {
        const QModelIndex cell = model()->index(row, column);
        if (cell.flags() & Qt::ItemIsEnabled) {
            const bool on = cell.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            model()->setData(cell, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        viewport()->update(visualRect(cell));
    }
}

void ZEPGraphTableView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (window())
            window()->close();
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (isEnabled() && selectedRow() >= 0 && mDeleteDelegate)
            mDeleteDelegate->tableViewShouldDeleteSelectedRows(this);
        break;
    default:
        break;
    }
    event->accept();
}

void ZEPGraphTableView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        setFocusPolicy(isEnabled() ? Qt::StrongFocus : Qt::NoFocus);
    QTableView::changeEvent(event);
}
