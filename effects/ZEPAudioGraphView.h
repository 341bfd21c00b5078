#pragma once
// A self-contained editor of one effects chain: a table of its effects (name and on/off),
// reordering by drag and drop, deletion by key, and, for the selected row, the effect's editor
// window controller, made and kept (not shown: whoever places this view shows it). Nothing in
// the program creates one yet; the drawer edits the master chain in its effects pane.
//
// Selecting a row (while the view's window is visible) makes the editor of that row's effect
// on the next pass of the event loop: its own editor, else the generic one; none when neither
// can be made. The delegate hears every change of the selected effect. After a drop the
// moved effect's own row is selected.
//
// The view never deletes effects itself: Delete asks the delegate (deleteSelectedAudioUnits),
// whose default does nothing.
//
// Main thread only. The graph and the delegate are not owned and must outlive the view or be
// unset first.

#include "effects/ZEPAudioUnitWindowController.h"
#include "effects/ZEPGraphTableView.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class ZEPAudioGraph;
class ZEPAudioGraphNode;
class ZEPAudioGraphTableModel;
class ZEPAudioGraphView;

class ZEPAudioGraphViewDelegate {
public:
    virtual ~ZEPAudioGraphViewDelegate() = default;
    virtual void deleteSelectedAudioUnits(ZEPAudioGraphView*) {}
    virtual void selectedAudioUnitChanged(ZEPAudioGraphView*) {}
    virtual void audioUnitWindowWillResizeToSize(QWidget*, QSize) {}
};

class ZEPAudioGraphView : public QWidget,
                          public ZEPGraphTableViewDelegate,
                          public ZEPAudioUnitWindowControllerDelegate {
    Q_OBJECT
public:
    // The size asked of an effect's own editor.
    static constexpr QSize kEditorViewSize{400, 300};

    explicit ZEPAudioGraphView(const QRect& frame = QRect(), QWidget* parent = nullptr);
    ~ZEPAudioGraphView() override;

    void setEnabled(bool enabled);
    bool enabled() const { return mEnabled; }
    void setGraph(ZEPAudioGraph* graph);
    ZEPAudioGraph* graph() const { return mGraph; }
    void reloadData();

    int selectedRow() const;
    int numberOfRows() const;
    bool isRowSelected() const { return selectedRow() >= 0; }
    // Selects only row when it lies in [0, numberOfRows()); otherwise nothing.
    void setSelectedRow(int row);
    // The selected effects in chain order; empty when nothing is selected or there is no graph.
    std::vector<std::shared_ptr<ZEPAudioGraphNode>> selectedAUs() const;

    ZEPAudioUnitWindowController* auWindowController() const { return mAUWindow.get(); }
    // Closes and frees the editor window controller.
    void killAUWindowController();
    // Makes the selected row's editor now (normally on the pass after a selection).
    void selectedRowChanged();

    ZEPAudioGraphViewDelegate* delegate() const { return mDelegate; }
    void setDelegate(ZEPAudioGraphViewDelegate* delegate) { mDelegate = delegate; }
    // A host for the editor that a window placing this view may connect; unused here.
    void setChildWindowView(QWidget* view) { mChildWindowView = view; }
    QWidget* childWindowView() const { return mChildWindowView; }

    ZEPGraphTableView* tableView() const { return mTableView; }
    ZEPAudioGraphTableModel* model() const { return mModel; }
    // The identifier of the header column clicked last.
    const QString& clickedColumnIdentifier() const { return mClickedColumnIdentifier; }

    void tableViewShouldDeleteSelectedRows(ZEPGraphTableView*) override;
    void audioUnitWindowWillResizeToSize(QWidget* window, QSize size) override;
    void audioUnitEditorClosed(ZEPAudioUnitWindowController*) override {}

signals:
    void rowSelectedChanged(bool rowSelected);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void tableViewSelectionDidChange();
    void selectNode(const std::shared_ptr<ZEPAudioGraphNode>& node);

    QPointer<QWidget> mChildWindowView;
    ZEPAudioGraph* mGraph = nullptr;
    ZEPGraphTableView* mTableView;
    ZEPAudioGraphTableModel* mModel;
    std::shared_ptr<ZEPAudioUnitWindowController> mAUWindow;
    ZEPAudioGraphViewDelegate* mDelegate = nullptr;
    bool mEnabled = true;
    QString mClickedColumnIdentifier;
    QTimer mSelectionTimer;
    int mLastSelectedRow = -1;
};
