// The cell's menu: edit, label colour, the three playback behaviours, remove. Rebuilt from
// the sound's settings each time it opens; a choice goes straight into the sound.
#include "app/grid/CKClipdeckButtonLayer.h"

#include "app/grid/CKClipdeckView.h"
#include "editor/sheet/CKEditorController.h"

#include "clipdeck/CKSoundCachedFileSource.h"
#include "clipdeck/CKSoundSource.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace {

// Label items have no text, so this filled strip is all that tells one colour from the next.
QIcon swatch(const QColor& color)
{
    QPixmap pixmap(120, 22);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// A behaviour item: the current choice, opening a submenu of both.
void addBehaviour(QMenu* menu, const QString& heading, const QString& onTitle, const QString& offTitle, bool on,
                  const std::function<void(bool)>& set)
{
    // The heading is an ordinary item, disabled so that it reads as a caption and cannot be
    // chosen.
    QAction* title = menu->addAction(heading);
    title->setEnabled(false);
    // The submenu's own title is the current choice, indented under its heading. It is fixed here,
    // so a later change of the setting shows only in a menu built anew.
    QMenu* choices = menu->addMenu(QStringLiteral("    ") + (on ? onTitle : offTitle));
    QAction* yes = choices->addAction(onTitle, [set] { set(true); });
    yes->setCheckable(true);
    // One of the two is ticked: with on false, yes stays clear and no gets the tick. Choosing the
    // ticked one just calls set with the value it already has.
    yes->setChecked(on);
    QAction* no = choices->addAction(offTitle, [set] { set(false); });
    no->setCheckable(true);
    no->setChecked(!on);
}

} // namespace

// Builds the menu and keeps it in popupMenu_, which owns it. The pointer returned is good only
// until the next call, which destroys that menu first, even when it then returns null for a cell
// with no sound.
QMenu* CKClipdeckButtonLayer::popupMenu()
{
    popupMenu_.reset();
    if (!soundSource_)
        return nullptr;
    // The items hold the sound, not the cell's binding: a choice reaches the sound the menu was
    // built for even if the cell has been bound to another since.
    const std::shared_ptr<CKSoundSource> sound = soundSource_;
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("cellMenu"));

    QAction* edit = menu->addAction(tr("Edit"), [sound] { CKEditorController::sharedEditorController()->editSoundSource(sound); });
    edit->setEnabled(!soundIsImporting(sound.get()));

    QMenu* labels = menu->addMenu(tr("Label"));
    const QStringList keys = labelColorKeys();
    for (int tag = 0; tag < keys.size(); ++tag) {
        QAction* item = labels->addAction(swatch(colorWithKey(keys[tag])), QString(),
                                          [sound, key = keys[tag]] { sound->setBackgroundColor(key); });
        // The data is the colour's place in labelColorKeys(); -1 marks the item that takes the
        // label off.
        item->setData(tag);
        item->setCheckable(true);
        item->setChecked(keys[tag] == sound->backgroundColor());
    }
    if (!sound->backgroundColor().isEmpty()) {
        labels->addSeparator();
        QAction* remove = labels->addAction(tr("Remove label"), [sound] { sound->setBackgroundColor(QString()); });
        remove->setData(-1);
    }
    menu->addSeparator();
    addBehaviour(menu.get(), tr("When sound finishes..."), tr("Loop sound"), tr("Stop playing"), sound->loops(),
                 [sound](bool on) { sound->setLoops(on); });
    menu->addSeparator();
    // The on side is the stopping one here: true stores kStopOnLift, false kKeepPlayingOnLift.
    addBehaviour(menu.get(), tr("When trigger released..."), tr("Stop playing"), tr("Keep playing"),
                 sound->liftBehavior() == CKSoundSource::kStopOnLift, [sound](bool on) {
                     sound->setLiftBehavior(on ? CKSoundSource::kStopOnLift : CKSoundSource::kKeepPlayingOnLift);
                 });
    menu->addSeparator();
    addBehaviour(menu.get(), tr("When triggered again..."), tr("Restart sound"), tr("Stop playing"),
                 sound->restartOnPress(), [sound](bool on) { sound->setRestartOnPress(on); });
    menu->addSeparator();
    // The removal may itself have rebound the cell, so the cell is emptied only while it still
    // holds this sound.
    menu->addAction(tr("Remove"), this, [this, sound] {
        sound->deleteFromParentClipdeck();
        if (soundSource_ == sound)
            bindSoundSource(nullptr);
    });

    connect(menu.get(), &QMenu::aboutToShow, this, &CKClipdeckButtonLayer::menuWillOpen);
    connect(menu.get(), &QMenu::aboutToHide, this, &CKClipdeckButtonLayer::menuDidClose);
    popupMenu_ = std::move(menu);
    return popupMenu_.get();
}

// True means a menu is about to open; leftPress keeps the answer so that the release of the same
// click does not play the sound.
bool CKClipdeckButtonLayer::showPopupMenu()
{
    QMenu* menu = popupMenu();
    if (!menu || !parentView_)
        return false;
    // A greyed sound with an alert mark says why (once) beside its menu, which offers Remove.
    soundSource_->presentErrorOnce();
    const QRect button = parentView_->screenRectOfViewRect(dropDownMenuFrame_.translated(frame_.topLeft()));
    // Queued: the press that opened it returns first, as a pull-down does.
    QMetaObject::invokeMethod(
        this, [this, menu, at = button.bottomLeft()] { if (popupMenu_.get() == menu) menu->popup(at); },
        Qt::QueuedConnection);
    return true;
}

void CKClipdeckButtonLayer::menuWillOpen()
{
    // Unplayable while its menu is open; menuDidClose must follow to undo this.
    if (soundSource_)
        soundSource_->setIsPlayable(false);
    actionButtonPressed_ = true;
    needsDisplay();
}

void CKClipdeckButtonLayer::menuDidClose()
{
    if (soundSource_)
        soundSource_->setIsPlayable(!soundSource_->error()); // a damaged sound stays unplayable
    actionButtonPressed_ = false;
    if (parentView_)
        parentView_->cancelClick();
    needsDisplay();
}
