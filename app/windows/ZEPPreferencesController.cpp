/*
 * Keeps a set of panes in one window and shows one at a time, chosen from the toolbar, by
 * identifier or from the stored default. Each of these ways goes through selectController(), which
 * swaps the panes and lets showPane() update the layout, title, checked button and stored choice.
 * The panes' appear and disappear calls are shared out: selectController() makes them while the
 * window is visible, showWindow() and eventFilter() when the window itself shows or hides.
 */
#include "app/windows/ZEPPreferencesController.h"

#include "app/windows/ZEPPreferencesViewController.h"

#include "platform/UserDefaults.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFrame>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

ZEPPreferencesController::ZEPPreferencesController(UserDefaults* defaults, QObject* parent)
    : QObject(parent), defaults_(defaults ? defaults : &UserDefaults::standardUserDefaults())
{
    window_ = new QWidget(nullptr, Qt::Window);
    window_->setObjectName(QStringLiteral("ZEPPreferencesWindow"));
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window is as large as the shown pane, no more: it changes size with the pane.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    toolbar_ = new QToolBar(window_);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(32, 32));
    layout->addWidget(toolbar_);
    actions_ = new QActionGroup(this);
    actions_->setExclusive(true);

    auto* line = new QFrame(window_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    paneArea_ = new QVBoxLayout;
    paneArea_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(paneArea_);

    window_->installEventFilter(this);
}

ZEPPreferencesController::~ZEPPreferencesController()
{
    // The window has no parent, so it is deleted here, and its child panes with it. The filter
    // goes first so that a Hide event during the deletion does not call into selected_.
    if (window_) {
        window_->removeEventFilter(this);
        delete window_;
    }
}

QWidget* ZEPPreferencesController::window() const { return window_; }

void ZEPPreferencesController::addController(ZEPPreferencesViewController* controller)
{
    if (!controller)
        return;
    controller->setParent(window_);
    // Hidden explicitly, since Qt shows child widgets along with their parent unless they were
    // hidden.
    controller->hide();
    controllers_.push_back(controller);
    QAction* action = toolbar_->addAction(QIcon(QPixmap::fromImage(controller->toolbarImage())), controller->title());
    action->setCheckable(true);
    // showPane() finds a pane's button by this name, so identifiers need to differ between panes.
    action->setObjectName(controller->identifier());
    actions_->addAction(action);
    // Connected to triggered, which setChecked() does not emit, so checking the button in
    // showPane() does not select the pane again.
    connect(action, &QAction::triggered, this, [this, controller] { selectController(controller); });
}

void ZEPPreferencesController::showWindow(const QWidget* over)
{
    // The flag stays false while there are no panes, so an early call does not use up the restore.
    // A pane selected before the first show takes precedence over the remembered one.
    if (!shownOnce_ && !controllers_.empty()) {
        shownOnce_ = true;
        if (!selected_ && !selectControllerWithIdentifier(defaults_->stringForKey(LastPaneKey)))
            selectController(controllers_.front());
    }
    if (!window_->isVisible()) {
        // A pane selected while the window was hidden has not had this call yet. It comes before
        // placing, so the window is measured after the pane has prepared itself.
        if (selected_)
            selected_->viewWillAppear();
        // With no visible window to centre over, placed_ stays false and a later show can still
        // place this one.
        const bool place = !placed_ && over && over->isVisible();
        if (place)
            placeOver(*over);
        window_->show();
        // Once shown, its frame is known: the window goes where its frame, not only its
        // contents, is centred.
        if (place) {
            placed_ = true;
            placeOver(*over);
        }
    }
    window_->raise();
    window_->activateWindow();
}

void ZEPPreferencesController::placeOver(const QWidget& over)
{
    window_->adjustSize();
    QRect frame(QPoint(), window_->frameGeometry().size());
    frame.moveCenter(over.frameGeometry().center());
    if (const QScreen* screen = over.screen()) {
        const QRect room = screen->availableGeometry();
        // In a room from 0 to 1919, a frame 500 wide with a centred left of 1551 is moved back to
        // 1419. The inner max keeps the upper bound from falling below the lower, which std::clamp
        // requires; a frame larger than the room is put at its left or top edge.
        frame.moveLeft(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height())));
    }
    window_->move(frame.topLeft());
}

void ZEPPreferencesController::selectController(ZEPPreferencesViewController* controller)
{
    if (!controller || controller == selected_ ||
        std::find(controllers_.begin(), controllers_.end(), controller) == controllers_.end())
        return;
    // While the window is hidden neither pane is told anything; showWindow() tells the selected
    // one later.
    const bool visible = window_->isVisible();
    if (selected_) {
        if (visible)
            selected_->viewWillDisappear();
        // Taking a widget out of a layout neither hides it nor changes its parent, so the old pane
        // is hidden as well and stays owned by the window.
        paneArea_->removeWidget(selected_);
        selected_->hide();
    }
    selected_ = controller;
    if (visible)
        controller->viewWillAppear();
    showPane(controller);
}

bool ZEPPreferencesController::selectControllerWithIdentifier(const QString& identifier)
{
    for (ZEPPreferencesViewController* controller : controllers_) {
        if (controller->identifier() == identifier) {
            selectController(controller);
            return true;
        }
    }
    return false;
}

void ZEPPreferencesController::showPane(ZEPPreferencesViewController* controller)
{
    paneArea_->addWidget(controller);
    controller->show();
    window_->setWindowTitle(controller->title());
    // Needed when the choice did not come from a click; the exclusive group then unchecks the
    // previous button.
    for (QAction* action : actions_->actions()) {
        if (action->objectName() == controller->identifier())
            action->setChecked(true);
    }
    defaults_->setObject(controller->identifier(), LastPaneKey);
}

bool ZEPPreferencesController::eventFilter(QObject* watched, QEvent* event)
{
    // Pairs with the viewWillAppear() in showWindow(). The event is only observed: the base class
    // returns false, so the window still receives it.
    if (watched == window_ && event->type() == QEvent::Hide && selected_)
        selected_->viewWillDisappear();
    return QObject::eventFilter(watched, event);
}
