#pragma once
// The chain table's model: row i is node i of a graph's nodes (the output node left out),
// column 0 "name" (the node's "name" property) and column 1 "enabled" (a check box that is
// the negation of the node's bypass, editable only where the node's bypass is).
//
// Reordering by drag and drop: a drag carries "MOVED_ROWS_TYPE", a property list of an array
// whose first element is the dragged row; a drop moves that node before the node at the drop
// row (before the output node, i.e. to the end, at or past the last row) and tells
// nodeMoved. A drop without that array is accepted and changes nothing. "MovedAudioUnitType"
// is accepted as a format, never written.
//
// Main thread only. The graph is not owned and must outlive the model or be unset.

#include <QAbstractTableModel>

#include <memory>
#include <vector>

class ZEPAudioGraph;
class ZEPAudioGraphNode;

class ZEPAudioGraphTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, EnabledColumn = 1 };
    static inline const QString NameIdentifier = QStringLiteral("name");
    static inline const QString EnabledIdentifier = QStringLiteral("enabled");
    static inline const QString MovedRowsType = QStringLiteral("MOVED_ROWS_TYPE");
    static inline const QString MovedAudioUnitType = QStringLiteral("MovedAudioUnitType");

    explicit ZEPAudioGraphTableModel(QObject* parent = nullptr);

    void setGraph(ZEPAudioGraph* graph);
    ZEPAudioGraph* graph() const { return mGraph; }
    // Reads the graph's nodes again.
    void reload();
    const std::vector<std::shared_ptr<ZEPAudioGraphNode>>& nodes() const { return mNodes; }
    static QString identifierOfColumn(int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The drag of row as the table writes it.
    static QMimeData* movedRowData(int row);

signals:
    // A drop moved node; the model has been reloaded.
    void nodeMoved(const std::shared_ptr<ZEPAudioGraphNode>& node);

private:
    ZEPAudioGraph* mGraph = nullptr;
    std::vector<std::shared_ptr<ZEPAudioGraphNode>> mNodes;
};
