/*
 * Stacks row widgets from top to bottom in the order of subviews_, which may also hold the
 * placeholder shown as the empty row. Adding or removing a row changes that list at once, lets
 * resetEmptyRow settle the placeholder, and queues one layout pass. That pass moves the views,
 * tells the delegate the old and new heights and, inside a scroll area, resizes the container.
 * Code that uses indexes must therefore know whether it counts rows or entries of subviews_.
 */
#include "app/controls/CKListContainerView.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>

CKListContainerView::CKListContainerView(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setGeometry(frame);
    readjustEverything();
}

// QWidget's destructor deletes the children after this class's members are gone, so a handler
// still connected by then would work on a destroyed subviews_.
CKListContainerView::~CKListContainerView()
{
    // The children go with the container; nothing is to be heard of them on the way.
    for (const QPointer<QWidget>& view : subviews_)
        if (view)
            disconnect(view, nullptr, this, nullptr);
    if (emptyRowView_)
        disconnect(emptyRowView_, nullptr, this, nullptr);
}

void CKListContainerView::setEmptyRowView(QWidget* view)
{
    if (view == emptyRowView_)
        return;
    if (emptyRowView_) {
        // The old view leaves the list before its deferred deletion, so no layout in between
        // counts it.
        takeOut(emptyRowView_);
        disconnect(emptyRowView_, nullptr, this, nullptr);
        emptyRowView_->deleteLater();
    }
    emptyRowView_ = view;
    if (view) {
        // The new view starts hidden and outside subviews_; with no other entries and the
        // always-display flag off, resetEmptyRow puts it in and shows it.
        view->hide();
        view->setParent(this);
        connect(view, &QObject::destroyed, this, [this, view] { takeOut(view); });
    }
    resetEmptyRow();
}

void CKListContainerView::setBackgroundInsets(const CKEdgeInsets& insets)
{
    backgroundInsets_ = insets;
    update();
}

bool CKListContainerView::isSubview(const QWidget* view) const
{
    // Null is refused first because it would equal an entry whose widget has already been deleted.
    return view && std::find(subviews_.begin(), subviews_.end(), view) != subviews_.end();
}

// Counts real rows only. A list holding just the empty row gives 0, and three rows with a
// permanent empty row give 4 - 1 = 3.
int CKListContainerView::numberOfRows() const
{
    const int count = int(subviews_.size());
    if (count == 1 && subviews_.front() == emptyRowView_)
        return 0;
    if (alwaysDisplaysEmptyRowAtBottom_ && isSubview(emptyRowView_))
        return count - 1;
    return count;
}

QRect CKListContainerView::defaultRowFrame() const { return QRect(0, 0, width(), kDefaultRowHeight); }

QWidget* CKListContainerView::rowAtIndex(int index) const
{
    // The limit is the size of subviews_, not numberOfRows(), so the index just past the last row
    // can return the empty row.
    if (index < 0 || index >= int(subviews_.size()))
        return nullptr;
    return subviews_[size_t(index)];
}

int CKListContainerView::indexOfRow(QWidget* view) const
{
    const auto found = std::find(subviews_.begin(), subviews_.end(), view);
    return view && found != subviews_.end() ? int(found - subviews_.begin()) : kNotFound;
}

QRect CKListContainerView::rectOfRowAtIndex(int index) const
{
    const QWidget* row = rowAtIndex(index);
    return row ? row->geometry() : QRect();
}

// The view keeps its height, takes the container's width and starts where the entries before index
// end: after rows of 30 and 40, index 2 begins at y = 70.
void CKListContainerView::resetFrameOfView(QWidget* view, int index)
{
    int y = 0;
    for (int i = 0; i < index && i < int(subviews_.size()); ++i)
        y += subviews_[size_t(i)]->height();
    view->setGeometry(0, y, width(), view->height());
}

// numberOfRows() as the index puts the new row ahead of an empty row at the bottom.
void CKListContainerView::addRow(QWidget* view) { addRow(view, numberOfRows()); }

void CKListContainerView::addRow(QWidget* view, int atIndex)
{
    // Null and a view already in the list are ignored, so no row is entered twice.
    if (!view || isSubview(view))
        return;
    const int count = int(subviews_.size());
    // A negative or too large index means the end of subviews_, and that end counts the empty row
    // too.
    const int index = atIndex < 0 || atIndex > count ? count : atIndex;
    resetFrameOfView(view, index);
    view->setParent(this);
    subviews_.insert(subviews_.begin() + index, view);
    connect(view, &QObject::destroyed, this, [this, view] { takeOut(view); });
    view->show();
    resetEmptyRow();
}

// Changes the list only; hiding, disconnecting and deleting are left to the caller. A view that is
// not listed changes nothing.
void CKListContainerView::takeOut(QWidget* view)
{
    subviews_.erase(std::remove(subviews_.begin(), subviews_.end(), view), subviews_.end());
}

void CKListContainerView::removeRowAtIndex(int index)
{
    // Checking against numberOfRows() refuses the index of an empty row that stands last.
    if (index < 0 || index >= numberOfRows())
        return;
    QWidget* row = subviews_[size_t(index)];
    takeOut(row);
    disconnect(row, nullptr, this, nullptr);
    row->hide();
    // Deferred deletion lets a row ask for its own removal from one of its signal handlers, which
    // could not return into a deleted object.
    row->deleteLater();
    resetEmptyRow();
    if (!emptyRowIsVisible())
        readjustEverything();
}

void CKListContainerView::removeAllRows()
{
    // The list is emptied before any row is touched, so the container no longer counts rows that
    // are being discarded. The empty row is spared from deletion and re-enters the list here only
    // if it is always displayed.
    const std::vector<QPointer<QWidget>> views = std::move(subviews_);
    subviews_.clear();
    for (const QPointer<QWidget>& view : views) {
        if (!view || view == emptyRowView_)
            continue;
        disconnect(view, nullptr, this, nullptr);
        view->hide();
        view->deleteLater();
    }
    if (emptyRowView_) {
        emptyRowView_->hide();
        if (alwaysDisplaysEmptyRowAtBottom_) {
            subviews_.push_back(emptyRowView_);
            emptyRowView_->show();
        }
    }
    readjustEverything();
}

bool CKListContainerView::emptyRowIsVisible() const
{
    if (numberOfRows() > 0)
        return alwaysDisplaysEmptyRowAtBottom_;
    // With no rows, a single entry can only be the empty row.
    return subviews_.size() == 1 ? true : alwaysDisplaysEmptyRowAtBottom_;
}

// Acts only when a set flag is cleared. resetEmptyRow then takes the empty row out if there are
// rows, and leaves it as the placeholder if there are none.
void CKListContainerView::setAlwaysDisplaysEmptyRowAtBottom(bool flag)
{
    if (alwaysDisplaysEmptyRowAtBottom_ && !flag) {
        alwaysDisplaysEmptyRowAtBottom_ = false;
        resetEmptyRow();
    }
}

// The widest entry by the sum of all heights, with the empty row included while it is listed.
QSizeF CKListContainerView::contentSize() const
{
    QSizeF size(0, 0);
    for (const QPointer<QWidget>& view : subviews_) {
        size.setWidth(std::max<qreal>(size.width(), view->width()));
        size.setHeight(size.height() + view->height());
    }
    return size;
}

QScrollArea* CKListContainerView::parentScrollView() const
{
    for (QWidget* view = const_cast<CKListContainerView*>(this); view; view = view->parentWidget())
        if (auto* scrollArea = qobject_cast<QScrollArea*>(view))
            return scrollArea;
    return nullptr;
}

QWidget* CKListContainerView::parentClipView() const
{
    QScrollArea* scrollArea = parentScrollView();
    return scrollArea ? scrollArea->viewport() : nullptr;
}

// Requests made before the queued pass runs collapse into one, so removing five rows in a loop
// lays out once. Until then, row positions and the container's height may be out of date.
void CKListContainerView::readjustEverything()
{
    if (needsReadjust_)
        return;
    needsReadjust_ = true;
    QMetaObject::invokeMethod(this, [this] { actuallyReadjustEverything(); }, Qt::QueuedConnection);
}

void CKListContainerView::actuallyReadjustEverything()
{
    if (!needsReadjust_)
        return;
    // Cleared before the work, so that a request made by the delegate during this pass queues
    // another one.
    needsReadjust_ = false;
    const double oldHeight = height();
    int total = 0;
    for (const QPointer<QWidget>& view : subviews_) {
        // Rows of 30, 40 and 20 get tops 0, 30 and 70 and a total of 90.
        view->move(view->x(), total);
        total += view->height();
    }
    oldHeight_ = total;
    // The delegate hears of the change before the container is resized below, so height() still
    // gives the old value when the call begins.
    if (delegate_)
        delegate_->listContainerView(this, float(oldHeight), float(total));
    if (emptyRowView_ && (alwaysDisplaysEmptyRowAtBottom_ || (numberOfRows() == 0 && !subviews_.empty())))
        emptyRowView_->move(emptyRowView_->x(), total - emptyRowView_->height());
    // Outside a scroll area the container keeps its size and only the delegate learns the total. A
    // new size here leads to resizeEvent, which fits the rows to the new width.
    if (parentScrollView() && parentWidget())
        setGeometry(x(), y(), parentWidget()->width(), total);
}

void CKListContainerView::resetEmptyRow()
{
    if (alwaysDisplaysEmptyRowAtBottom_) {
        adjustViewsAfterIndex(numberOfRows(), kDefaultRowHeight);
    } else if (emptyRowView_) {
        if (numberOfRows() > 0) {
            if (isSubview(emptyRowView_)) {
                takeOut(emptyRowView_);
                emptyRowView_->hide();
            }
        } else if (subviews_.empty()) {
            emptyRowView_->setGeometry(0, 0, width(), emptyRowView_->height());
            subviews_.push_back(emptyRowView_);
            emptyRowView_->show();
        }
    }
    readjustEverything();
}

void CKListContainerView::adjustViewsAfterIndex(int index, int height)
{
    const int flagAllowance = alwaysDisplaysEmptyRowAtBottom_ ? kDefaultRowHeight : 0;
    const double oldHeight = contentSize().height() - flagAllowance;
    // This move takes effect at once; the queued pass later sets the final positions from the
    // heights. A negative index starts at the first entry.
    for (size_t i = size_t(std::max(index, 0)); i < subviews_.size(); ++i)
        subviews_[i]->move(subviews_[i]->x(), subviews_[i]->y() + height);
    const double newHeight = height + oldHeight - flagAllowance;
    if (!alwaysDisplaysEmptyRowAtBottom_ && isSubview(emptyRowView_))
        return;
    if (delegate_)
        delegate_->listContainerView(this, float(oldHeight), float(newHeight));
}

void CKListContainerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Rows keep their heights and are restacked at once at the new width, without waiting for a
    // layout pass.
    for (int i = 0; i < numberOfRows(); ++i)
        resetFrameOfView(subviews_[size_t(i)], i);
    // The empty row follows the container's width.
    if (emptyRowView_)
        emptyRowView_->resize(width(), emptyRowView_->height());
}

void CKListContainerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF background(backgroundInsets_.left, 0, width() - backgroundInsets_.left - backgroundInsets_.right,
                            height());
    QPainterPath path;
    // The half-pixel inset centres the one-pixel outline on whole pixels, keeping its straight
    // edges sharp: a background from 10 to 190 is outlined from 10.5 to 189.5.
    path.addRoundedRect(background.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(path, QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f));
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.35f));
    painter.drawPath(path);
}
