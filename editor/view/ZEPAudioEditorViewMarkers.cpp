// Markers by mouse: a press selects a flag (Shift adds it to the selection) and drags it, a
// double click on a selected flag opens a field over it to rename the marker; the name is cut
// to 32 characters and a changed name is one undo step. Return ends the name, Escape drops
// what was typed.
#include "editor/view/ZEPAudioEditorView.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "editor/view/ZEPMarkerFieldCell.h"
#include "platform/UndoManager.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>

#include <cmath>
#include <functional>

namespace {

// The field a marker's name is typed in. Return and Escape belong to the name while it is
// typed: the field keeps them from the sheet around the view, whose default button and
// Cancel would otherwise take them (a line edit lets both through).
class MarkerNameField : public QLineEdit {
public:
    MarkerNameField(QWidget* parent, std::function<void()> abandon)
        : QLineEdit(parent), abandon_(std::move(abandon))
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Escape:
            abandon_();
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            QLineEdit::keyPressEvent(event); // ends the editing
            event->accept();
            return;
        default:
            QLineEdit::keyPressEvent(event);
        }
    }

private:
    std::function<void()> abandon_;
};

} // namespace

QRectF ZEPAudioEditorView::markerFlagRect(const ZEPAudioMarker& marker) const
{
    const QRectF w = waveformRect();
    // Measured in the bold font for every marker, so a flag keeps its width when selected.
    const QFontMetricsF metrics(mSelectedFieldCell->font());
    const double x = viewLocationFromRelativeLocation(relativeLocationOfMarker(marker.location()));
    const double width = std::max(25.0, metrics.horizontalAdvance(marker.name()) + 6);
    return QRectF(x - 8, w.y() + w.height() - 20, width, 19);
}

bool ZEPAudioEditorView::markerMouseDown(const PointerEvent& e)
{
    // The last flag drawn lies on top: tried first. Hidden markers have no flag to press.
    const ZEPAudioMarkerList visible = mEditor->visibleMarkers();
    const ZEPAudioMarkerList markers = mEditor->markers();
    ZEPAudioMarkerRef hit;
    for (auto it = markers.crbegin(); it != markers.crend(); ++it) {
        if (e.clickCount == 1 && !e.shift())
            mEditor->clearSelectedMarkers();
        if (visible.contains(*it) && markerFlagRect(**it).contains(e.location)) {
            hit = *it;
            break;
        }
    }
    if (!hit)
        return false;
    if (e.clickCount == 1) {
        setSelectedRegion(nullptr);
        hit->setSelected(true);
        // On top from now on: moved to the end of the list, which is no edit to undo.
        ZEPAudioMarkerList& list = mEditor->markers();
        list.removeOne(hit);
        list.append(hit);
        mDragOffset = float(viewLocationFromRelativeLocation(relativeLocationOfMarker(hit->location())) -
                            e.location.x());
        updateDelegateMarkers();
        setEditMode(EditMarkerPosition);
        setEditMarker(hit);
        mGesture = Gesture::Marker;
        mEditor->startScrub();
        mEditor->scrubAtLocation(hit->location());
    } else {
        setEditMarker(hit);
        setEditMode(EditMarkerName);
        if (e.clickCount == 2 && hit->selected())
            beginEditingMarkerName();
    }
    update();
    return true;
}

void ZEPAudioEditorView::dragMarker(const PointerEvent& e)
{
    const ZEPAudioMarkerRef marker = mEditMarker;
    if (!marker || !mEditor)
        return;
    const SInt64 l = relativeLocationFromEvent(e, mDragOffset);
    SInt64 n = absoluteIndexWithRelativeIndex(l, true);
    if (e.option() && std::trunc(e.deltaX) != 0) {
        n = SInt64(std::trunc(double(marker->location()) + fineStepFrames() * e.deltaX));
        // A marker stays on a frame of the sound.
        n = std::clamp<SInt64>(n, 0, std::max<SInt64>(mEditor->absoluteTotalRegion()->end(), 0));
    }
    marker->setLocation(n);
    mEditor->scrubAtLocation(n);
    updateDelegateMarkers();
    update();
    handleScrolling(e.location.x(), true);
}

void ZEPAudioEditorView::beginEditingMarkerName()
{
    const ZEPAudioMarkerRef marker = mEditMarker;
    if (!marker)
        return;
    const QRectF w = waveformRect();
    const double x = viewLocationFromRelativeLocation(relativeLocationOfMarker(marker->location()));
    QRectF frame(x - 7, w.y() + w.height() - 20 - 1, 300, 19);
    if (frame.x() + frame.width() > w.x() + w.width())
        frame = frame.intersected(w);
    if (!mMarkerNameField) {
        mMarkerNameField = new MarkerNameField(this, [this] { abandonEditingMarkerName(); });
        mMarkerNameField->setMaxLength(kMaxMarkerNameLength);
        mMarkerNameField->setFrame(false);
        connect(mMarkerNameField, &QLineEdit::textEdited, this, [this](const QString& text) { markerNameEdited(text); });
        connect(mMarkerNameField, &QLineEdit::editingFinished, this, [this] { endEditingMarkerName(); });
    }
    mMarkerNameField->setFont(mSelectedFieldCell->font());
    mMarkerNameField->setText(marker->name().left(kMaxMarkerNameLength));
    mMarkerNameField->setGeometry(convertRectToQt(frame).toRect());
    mMarkerNameField->show();
    mMarkerNameField->selectAll();
    mMarkerNameField->setFocus(Qt::OtherFocusReason);
    update();
}

void ZEPAudioEditorView::markerNameEdited(const QString& text)
{
    if (mEditMode != EditMarkerName || !mEditMarker)
        return;
    mEditMarker->setName(text.left(kMaxMarkerNameLength));
    update();
}

void ZEPAudioEditorView::abandonEditingMarkerName()
{
    if (mEditMode != EditMarkerName || !mMarkerNameField || !mMarkerNameField->isVisible())
        return;
    // The name it had when the field opened (a new marker's is the default name).
    if (mEditMarkerPreEdit)
        mMarkerNameField->setText(mEditMarkerPreEdit->name().left(kMaxMarkerNameLength));
    endEditingMarkerName();
}

void ZEPAudioEditorView::endEditingMarkerName()
{
    if (mEditMode != EditMarkerName || !mMarkerNameField || !mMarkerNameField->isVisible())
        return;
    const ZEPAudioMarkerRef marker = mEditMarker;
    const ZEPAudioMarkerRef before = mEditMarkerPreEdit;
    // Hidden first: hiding takes the focus away, which finishes editing once more.
    mMarkerNameField->hide();
    if (marker && mEditor) {
        marker->setName(mMarkerNameField->text().left(kMaxMarkerNameLength));
        mEditor->clearSelectedMarkers();
        UndoManager* undo = undoManager();
        if (undo && before && marker->name() != before->name()) {
            QPointer<ZEPAudioFileEditor> model = mEditor;
            const ZEPMarkerReplacement replacement{marker->copy(), before->copy()};
            undo->beginUndoGrouping();
            undo->setActionName(tr("Rename Marker"));
            undo->registerUndoWithTarget(mEditor.data(), [model, replacement] {
                if (model)
                    model->replaceMarkerWithMarker(replacement);
            });
            undo->endUndoGrouping();
        }
        updateDelegateMarkers();
    }
    setEditMarker(nullptr);
    setEditMode(QString());
    setFocus(Qt::OtherFocusReason);
    update();
}
