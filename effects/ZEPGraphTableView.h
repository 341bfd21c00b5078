#pragma once
// The chain table: a click in the "enabled" column toggles that row's check box at once
// (no selection, no editing); Delete or Backspace asks the delegate to delete the selected
// row; Escape closes the table's window; every other key is swallowed, so the arrow keys do
// not move the selection. While disabled it ignores clicks and takes no focus.
//
// Main thread only. The delegate is not owned.

#include <QTableView>

class ZEPGraphTableView;

class ZEPGraphTableViewDelegate {
public:
    virtual ~ZEPGraphTableViewDelegate() = default;
    // Delete was pressed with a row selected.
    virtual void tableViewShouldDeleteSelectedRows(ZEPGraphTableView*) {}
};

class ZEPGraphTableView : public QTableView {
    Q_OBJECT
public:
    explicit ZEPGraphTableView(QWidget* parent = nullptr);

    void setDeleteDelegate(ZEPGraphTableViewDelegate* delegate) { mDeleteDelegate = delegate; }
    // The identifier of the column under the last press ("name", "enabled", or empty).
    const QString& columnClicked() const { return mColumnClicked; }
    // The one selected row, or -1.
    int selectedRow() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString mColumnClicked;
    ZEPGraphTableViewDelegate* mDeleteDelegate = nullptr;
};
