// The editor view's fade-type menus: one for the first region, the inner ones and the last,
// each item naming a base fade type and carrying the region it was opened for.
#include "editor/view/ZEPAudioEditorView.h"

#include "editor/controls/ZEPSharedEditorImages.h"
#include "platform/UndoManager.h"

#include <QAction>
#include <QMenu>

Q_DECLARE_METATYPE(ZEPAudioRegionRef)

namespace {

struct FadeItem {
    const char* title;
    SInt32 tag;
    const char* image; // the menu's suffix is added: "", "_first" or "_last"
};

const FadeItem kFadeItems[] = {
    {QT_TRANSLATE_NOOP("ZEPAudioEditorView", "None"), kZEPFadeNone, "editor_envelope_none"},
    {QT_TRANSLATE_NOOP("ZEPAudioEditorView", "Linear"), kZEPFadeLinear, "editor_envelope_linear"},
    {QT_TRANSLATE_NOOP("ZEPAudioEditorView", "Exponential"), kZEPFadeSquare, "editor_envelope_exponential"},
    {QT_TRANSLATE_NOOP("ZEPAudioEditorView", "Logarithmic"), kZEPFadeLog, "editor_envelope_log"},
};

} // namespace

QString ZEPAudioEditorView::fadeTypeName(SInt32 fadeType)
{
    for (const FadeItem& item : kFadeItems)
        if (item.tag == fadeType)
            return tr(item.title);
    return QString::number(fadeType);
}

void ZEPAudioEditorView::setupContextualMenus()
{
    const QString suffixes[3] = {QStringLiteral("_first"), QString(), QStringLiteral("_last")};
    const ZEPSharedEditorImages::Images& images = ZEPSharedEditorImages::sharedImages().enabledImages();
    for (int which = 0; which < 3; ++which) {
        delete mFadeMenus[which];
        mFadeMenus[which] = new QMenu(this);
        for (const FadeItem& item : kFadeItems) {
            QAction* action = mFadeMenus[which]->addAction(tr(item.title));
            action->setData(item.tag);
            // "None" looks the same in every menu.
            const QString name = QLatin1String(item.image) + (item.tag == kZEPFadeNone ? QString() : suffixes[which]);
            const QImage image = images.value(name);
            if (!image.isNull())
                action->setIcon(QIcon(QPixmap::fromImage(image)));
            connect(action, &QAction::triggered, this, [this, action] { changeFadeType(action); });
        }
        // Closed without a gesture under way (a right click opened it, and no choice or
        // another one was made): its region is no longer the one being edited.
        connect(mFadeMenus[which], &QMenu::aboutToHide, this, [this] {
            if (mGesture == Gesture::None && mEditMode.isEmpty() && mEditRegion) {
                setEditObject(nullptr);
                update();
            }
        });
    }
}

QMenu* ZEPAudioEditorView::fadeMenuForRegion(const ZEPAudioRegionRef& region)
{
    if (!mEditor || !region)
        return nullptr;
    const FadeMenu which = mEditor->startCropRegion() == region ? FirstRegionMenu
                           : mEditor->endCropRegion() == region ? LastRegionMenu
                                                                : MiddleRegionMenu;
    for (QAction* action : mFadeMenus[which]->actions())
        action->setProperty("region", QVariant::fromValue(region));
    return mFadeMenus[which];
}

void ZEPAudioEditorView::changeFadeType(QAction* item)
{
    if (!mEditor || !item)
        return;
    const ZEPAudioRegionRef region = item->property("region").value<ZEPAudioRegionRef>();
    // The menu may outlive its region: an undo or another edit can take it out meanwhile.
    if (!region || !mEditor->skippedRegions().contains(region))
        return;
    setFadeType(item->data().toInt(), region);
    if (UndoManager* undo = undoManager())
        undo->setActionName(tr("Fade Shape"));
    waveformEdited();
    const ZEPAudioRegionRef audition = fadeAuditionRegion(mEditor->skippedRegions(), *region);
    if (!audition)
        return;
    mEditor->stopPlayback();
    mPlayingFadeRegion = mEditor->playRegion(audition, true) == noErr;
}

void ZEPAudioEditorView::setFadeType(SInt32 fadeType, const ZEPAudioRegionRef& region)
{
    if (!region)
        return;
    if (UndoManager* undo = undoManager()) {
        const SInt32 previous = region->fadeType();
        undo->registerUndoWithTarget(this, [this, previous, region] {
            setFadeType(previous, region);
            waveformEdited();
        });
    }
    region->setFadeType(fadeType);
}

ZEPAudioRegionRef ZEPAudioEditorView::fadeAuditionRegion(const ZEPAudioRegionList& regions, const ZEPAudioRegion& region)
{
    const bool first = ZEPAudioRegion::startCropRegionIn(regions).get() == &region;
    const bool last = ZEPAudioRegion::endCropRegionIn(regions).get() == &region;
    const SInt64 start = first ? region.end() + 1 : region.index() - region.fadeLength();
    const SInt64 end = last ? region.index() - 1 : region.end() + region.fadeLength();
    if (end < start || end < 0)
        return nullptr;
    return ZEPAudioRegion::regionAtIndex(std::max<SInt64>(start, 0), end);
}
