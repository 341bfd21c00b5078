/*
 * Presents the graph's nodes as a flat table with a name and an on/off box per effect, and lets
 * rows be dragged into a new order. The rows come from mNodes, a copy of the graph's node list
 * that reload takes, so changes to the graph show only after a reload. Ticking a box sets the
 * node's bypass and announces it to parameter listeners; a drop moves the node in the graph,
 * reloads and then emits nodeMoved.
 */
#include "effects/ZEPAudioGraphTableModel.h"

#include "audio/engine/ZEPAudioGraph.h"
#include "audio/engine/ZEPAudioGraphNode.h"
#include "platform/PropertyList.h"
#include "platform/audiounits/AUParameterListener.h"

#include <QMimeData>

ZEPAudioGraphTableModel::ZEPAudioGraphTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void ZEPAudioGraphTableModel::setGraph(ZEPAudioGraph* graph)
{
    mGraph = graph;
    reload();
}

void ZEPAudioGraphTableModel::reload()
{
    beginResetModel();
    // The shared pointers keep the listed nodes alive until the next reload, even if the graph
    // lets go of them. With no graph the table is empty.
    mNodes = mGraph ? mGraph->nodes() : std::vector<std::shared_ptr<ZEPAudioGraphNode>>{};
    endResetModel();
}

QString ZEPAudioGraphTableModel::identifierOfColumn(int column)
{
    switch (column) {
    case NameColumn: return NameIdentifier;
    case EnabledColumn: return EnabledIdentifier;
    default: return QString();
    }
}

int ZEPAudioGraphTableModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent has none; columnCount follows the same rule.
    return parent.isValid() ? 0 : int(mNodes.size());
}

int ZEPAudioGraphTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ZEPAudioGraphTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= mNodes.size())
        return {};
    ZEPAudioGraphNode& node = *mNodes[size_t(index.row())];
    if (index.column() == NameColumn && (role == Qt::DisplayRole || role == Qt::EditRole))
        return node.properties().value(QStringLiteral("name"));
    // The box says "on" where the node says "bypassed", so the two are opposites; setData inverts
    // in the same way.
    if (index.column() == EnabledColumn && role == Qt::CheckStateRole)
        return node.bypass() ? Qt::Unchecked : Qt::Checked;
    return {};
}

bool ZEPAudioGraphTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != EnabledColumn || role != Qt::CheckStateRole ||
        size_t(index.row()) >= mNodes.size())
        return false;
    ZEPAudioGraphNode& node = *mNodes[size_t(index.row())];
    if (!node.bypassIsEditable())
        return false;
    // Only a full check turns the effect on; any other state bypasses it.
    node.setBypass(value.toInt() != Qt::Checked);
    // Told as a change of the unit's settings, so that the chain's keeper stores it.
    if (AudioUnit* unit = node.audioUnit()) {
        const AudioUnitParameter anyParameter{unit, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
        // No listener or object is named as the source, so none is left out of the notification.
        AUParameterListenerNotify(nullptr, nullptr, &anyParameter);
    }
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

QVariant ZEPAudioGraphTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == NameColumn ? tr("Effect") : section == EnabledColumn ? tr("On") : QVariant();
}

Qt::ItemFlags ZEPAudioGraphTableModel::flags(const QModelIndex& index) const
{
    // Only the space outside the rows takes drops, so a view offers places between or below the
    // rows rather than on one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    if (index.column() == EnabledColumn && size_t(index.row()) < mNodes.size()) {
        flags |= Qt::ItemIsUserCheckable;
        // Greys out the box of a node whose bypass is fixed, matching the refusal in setData; the
        // name cell stays enabled.
        if (!mNodes[size_t(index.row())]->bypassIsEditable())
            flags &= ~Qt::ItemIsEnabled;
    }
    return flags;
}

QStringList ZEPAudioGraphTableModel::mimeTypes() const { return {MovedRowsType, MovedAudioUnitType}; }

// The drag carries only the row number, as a property list holding an array of one integer. It is
// an index into mNodes and means something only until the next reload.
QMimeData* ZEPAudioGraphTableModel::movedRowData(int row)
{
    auto* data = new QMimeData;
    if (std::optional<QByteArray> list = PropertyList::serialize(QVariantList{row}, PropertyList::Format::XML))
        data->setData(MovedRowsType, *list);
    return data;
}

// One row moves at a time: the first one dragged.
QMimeData* ZEPAudioGraphTableModel::mimeData(const QModelIndexList& indexes) const
{
    // Null tells the view that there is nothing to drag.
    return indexes.isEmpty() ? nullptr : movedRowData(indexes.first().row());
}

bool ZEPAudioGraphTableModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                              const QModelIndex&) const
{
    return data && (data->hasFormat(MovedRowsType) || data->hasFormat(MovedAudioUnitType));
}

// Finds the dragged node by its row number and moves it before the node now at the drop row. With
// rows A, B, C, dropping A at row 2 passes C as the node to stand before; at row 3, past the end,
// it is the output node.
bool ZEPAudioGraphTableModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                           const QModelIndex& parent)
{
    if (!data || !mGraph)
        return true;
    // A drop on a row falls above it; a drop below the rows, at the end.
    if (row < 0)
        row = parent.isValid() ? parent.row() : rowCount();
    const std::optional<QVariant> list = PropertyList::parse(data->data(MovedRowsType));
    const QVariantList rows = list ? list->toList() : QVariantList{};
    bool isNumber = false;
    const int source = rows.isEmpty() ? -1 : rows.first().toInt(&isNumber);
    // The number comes from the drag's data, so it is checked against the current rows before it
    // is used as an index.
    if (!isNumber || source < 0 || size_t(source) >= mNodes.size())
        return true;
    const std::shared_ptr<ZEPAudioGraphNode> moved = mNodes[size_t(source)];
    const std::shared_ptr<ZEPAudioGraphNode> before =
        size_t(row) < mNodes.size() ? mNodes[size_t(row)] : mGraph->outputZEPNode();
    mGraph->moveZEPNode(moved.get(), before.get());
    // Reloaded before the signal, so that its receivers find the table in the new order; moved
    // holds its own reference to the node throughout.
    reload();
    emit nodeMoved(moved);
    return true;
}
