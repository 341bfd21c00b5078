/*
 * Keeps the table of an effects chain, the editor of the selected effect and the delegate in step.
 * A selection change, a new graph and a reload all go through tableViewSelectionDidChange, which
 * reports the row at once and leaves the making of the editor to a timer. When that fires,
 * selectedRowChanged closes the old editor, makes the next one and tells the delegate. A table row
 * serves throughout as an index into the model's nodes.
 */
#include "effects/ZEPAudioGraphView.h"

#include "effects/ZEPAudioGraphTableModel.h"

#include "audio/engine/ZEPAudioGraph.h"
#include "audio/engine/ZEPAudioGraphNode.h"

#include <QHeaderView>

ZEPAudioGraphView::ZEPAudioGraphView(const QRect& frame, QWidget* parent)
    : QWidget(parent), mTableView(new ZEPGraphTableView(this)), mModel(new ZEPAudioGraphTableModel(this))
{
    setObjectName(QStringLiteral("ZEPAudioGraphView"));
    // The model goes in first: until then the header has no sections to take a resize mode, and
    // setModel gives the table a new selection model, which the connection below must listen to.
    mTableView->setModel(mModel);
    mTableView->setDeleteDelegate(this);
    mTableView->horizontalHeader()->setSectionResizeMode(ZEPAudioGraphTableModel::NameColumn, QHeaderView::Stretch);
    mTableView->horizontalHeader()->setSectionResizeMode(ZEPAudioGraphTableModel::EnabledColumn, QHeaderView::Fixed);
    mTableView->setColumnWidth(ZEPAudioGraphTableModel::EnabledColumn, 40);
    connect(mTableView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { mClickedColumnIdentifier = ZEPAudioGraphTableModel::identifierOfColumn(column); });
    connect(mTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZEPAudioGraphView::tableViewSelectionDidChange);
    connect(mModel, &ZEPAudioGraphTableModel::nodeMoved, this, &ZEPAudioGraphView::selectNode);
    // Fires once, on the next pass of the event loop; a further selection change before then
    // restarts it, so a burst of changes makes one editor.
    mSelectionTimer.setSingleShot(true);
    mSelectionTimer.setInterval(0);
    connect(&mSelectionTimer, &QTimer::timeout, this, &ZEPAudioGraphView::selectedRowChanged);
    setGeometry(frame);
}

// The editor window goes with the view, rather than staying behind unowned.
ZEPAudioGraphView::~ZEPAudioGraphView() { killAUWindowController(); }

void ZEPAudioGraphView::setEnabled(bool enabled)
{
    mEnabled = enabled;
    mTableView->setEnabled(enabled);
}

void ZEPAudioGraphView::setGraph(ZEPAudioGraph* graph)
{
    // The same graph again is not reread; a changed chain needs reloadData.
    if (graph == mGraph)
        return;
    mGraph = graph;
    mModel->setGraph(graph);
    // Called by hand, so the row and the editor follow the new nodes even if the swap brings no
    // selectionChanged.
    tableViewSelectionDidChange();
}

void ZEPAudioGraphView::reloadData()
{
    mModel->reload();
    tableViewSelectionDidChange();
}

int ZEPAudioGraphView::selectedRow() const { return mTableView->selectedRow(); }

int ZEPAudioGraphView::numberOfRows() const { return mModel->rowCount(); }

void ZEPAudioGraphView::setSelectedRow(int row)
{
    if (row >= 0 && row < numberOfRows())
        mTableView->selectRow(row);
}

std::vector<std::shared_ptr<ZEPAudioGraphNode>> ZEPAudioGraphView::selectedAUs() const
{
    std::vector<std::shared_ptr<ZEPAudioGraphNode>> selected;
    if (!mGraph)
        return selected;
    const std::vector<std::shared_ptr<ZEPAudioGraphNode>>& nodes = mModel->nodes();
    // Walking the nodes by row gives chain order, whatever order the rows were selected in.
    for (size_t row = 0; row < nodes.size(); ++row) {
        if (mTableView->selectionModel()->isRowSelected(int(row), QModelIndex()))
            selected.push_back(nodes[row]);
    }
    return selected;
}

void ZEPAudioGraphView::killAUWindowController()
{
    // Moved out first, so auWindowController() is already null while close() calls back; the local
    // pointer keeps the controller alive until close() returns.
    if (std::shared_ptr<ZEPAudioUnitWindowController> controller = std::move(mAUWindow))
        controller->close();
}

void ZEPAudioGraphView::tableViewSelectionDidChange()
{
    const int row = selectedRow();
    // Compares rows, not just selected or not: going from row 1 to row 2 emits true again. The row
    // is stored before the signal, so a slot that comes back here does not emit twice.
    if (row != mLastSelectedRow) {
        mLastSelectedRow = row;
        emit rowSelectedChanged(row >= 0);
    }
    if (window() && window()->isVisible())
        mSelectionTimer.start();
}

void ZEPAudioGraphView::selectedRowChanged()
{
    // A direct call takes the place of a pending one, which would otherwise close this editor and
    // make it again.
    mSelectionTimer.stop();
    const int row = selectedRow();
    killAUWindowController();
    if (row >= 0 && row < numberOfRows()) {
        AudioUnit* unit = mModel->nodes()[size_t(row)]->audioUnit();
        mAUWindow = ZEPAudioUnitWindowController::create(unit, false, this, kEditorViewSize);
        if (!mAUWindow)
            mAUWindow = ZEPAudioUnitWindowController::create(unit, true, this, kEditorViewSize);
    }
    // Told last, and also when no row is selected, so the delegate finds the new controller or
    // null.
    if (mDelegate)
        mDelegate->selectedAudioUnitChanged(this);
}

// The model's nodes are made afresh when the chain changed: the moved one is found by its node.
void ZEPAudioGraphView::selectNode(const std::shared_ptr<ZEPAudioGraphNode>& node)
{
    const std::vector<std::shared_ptr<ZEPAudioGraphNode>>& nodes = mModel->nodes();
    for (size_t row = 0; row < nodes.size(); ++row) {
        if (nodes[row]->node() == node->node()) {
            mTableView->selectRow(int(row));
            return;
        }
    }
}

void ZEPAudioGraphView::tableViewShouldDeleteSelectedRows(ZEPGraphTableView*)
{
    if (mDelegate)
        mDelegate->deleteSelectedAudioUnits(this);
}

void ZEPAudioGraphView::audioUnitWindowWillResizeToSize(QWidget* window, QSize size)
{
    if (mDelegate)
        mDelegate->audioUnitWindowWillResizeToSize(window, size);
}

void ZEPAudioGraphView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    mTableView->setGeometry(rect());
}
