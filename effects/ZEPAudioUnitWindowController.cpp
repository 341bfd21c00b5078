/*
 * Builds an editor view for one audio unit, with a hidden top-level window sized to it, and takes
 * both down again. Creation runs from create through finishCreation to
 * createCocoaWindowForceGeneric, which asks editorViewForceGeneric for the view; without a view
 * there is no window, and create answers null. The caller may then try again with the generic view
 * forced. Closing frees the window first and then tells the delegate, once.
 */
#include "effects/ZEPAudioUnitWindowController.h"

#include "effects/ZEPAUGenericView.h"
#include "effects/ZEPAUPluginEditorGuard.h"
#include "effects/ZEPAUPluginView.h"
#include "platform/plugins/LV2EffectUnit.h"
#include "platform/plugins/LV2PluginUI.h"

#include <QGuiApplication>

namespace {

constexpr UInt32 kGenericViewAllFlags =
    kZEPAUGenericViewDisplay_Title | kZEPAUGenericViewDisplay_Properties | kZEPAUGenericViewDisplay_Parameters;

} // namespace

std::shared_ptr<ZEPAudioUnitWindowController> ZEPAudioUnitWindowController::create(
    AudioUnit* unit, bool forceGeneric, ZEPAudioUnitWindowControllerDelegate* delegate, QSize targetViewSize)
{
    std::shared_ptr<ZEPAudioUnitWindowController> controller(
        new ZEPAudioUnitWindowController(unit, delegate, targetViewSize));
    // The window is made in this second step because a virtual call from the constructor would not
    // reach an override. On failure the controller is freed here, and the delegate hears no
    // closing, since only close() reports one.
    return controller->finishCreation(forceGeneric) ? controller : nullptr;
}

ZEPAudioUnitWindowController::ZEPAudioUnitWindowController(AudioUnit* unit,
                                                           ZEPAudioUnitWindowControllerDelegate* delegate,
                                                           QSize targetViewSize)
    : unit_(unit), delegate_(delegate), defaultViewSize_(targetViewSize)
{
}

ZEPAudioUnitWindowController::~ZEPAudioUnitWindowController()
{
    // The window goes first: if the view was placed inside, it is destroyed with it and view_
    // turns null, so the test below does not delete it twice.
    window_.reset();
    // A view that never found a window is ours to free.
    if (view_ && !view_->parent())
        delete view_.data();
}

bool ZEPAudioUnitWindowController::finishCreation(bool forceGeneric)
{
    if (!unit_)
        return false;
    window_ = createCocoaWindowForceGeneric(forceGeneric);
    if (window_)
        return true;
    // There is no other path (an editor component in a window of its own): the description
    // step answers false, so there is no controller.
    return initializeEditViewComponentDescription(forceGeneric);
}

bool ZEPAudioUnitWindowController::initializeEditViewComponentDescription(bool) const { return false; }

bool ZEPAudioUnitWindowController::hasCocoaView() const
{
    // The left-out record is looked up only for a unit that has a usable editor, which spares the
    // others the read.
    return hasUsableOwnEditor() && !ownEditorLeftOut();
}

bool ZEPAudioUnitWindowController::hasUsableOwnEditor() const
{
    // A null unit or one of another kind fails the cast and counts as having no editor of its own.
    // The xcb test is there because these editors are X11 ones: under Qt's wayland platform the
    // answer is false.
    const auto* lv2 = dynamic_cast<const LV2EffectUnit*>(unit_);
    return lv2 && QGuiApplication::platformName() == QLatin1String("xcb") &&
           !LV2PluginUI::usableUIURI(lv2->plugin()).isEmpty();
}

Error ZEPAudioUnitWindowController::ownEditorLeftOut() const
{
    const auto* lv2 = dynamic_cast<const LV2EffectUnit*>(unit_);
    return lv2 ? ZEPAUPluginEditorGuard::leftOutError(lv2->plugin()) : Error();
}

QWidget* ZEPAudioUnitWindowController::getCocoaView()
{
    return ZEPAUPluginView::create(dynamic_cast<LV2EffectUnit*>(unit_));
}

QWidget* ZEPAudioUnitWindowController::genericViewForAudioUnit(AudioUnit* unit)
{
    if (!unit)
        return nullptr;
    const auto* lv2 = dynamic_cast<const LV2EffectUnit*>(unit);
    return new ZEPAUGenericView(unit, lv2 ? lv2->plugin().name : QString(), kGenericViewAllFlags);
}

bool ZEPAudioUnitWindowController::pluginClassIsValid(const QString& typeURI, const QStringList& requiredFeatures)
{
    return LV2PluginUI::uiIsUsable(typeURI, requiredFeatures);
}

QWidget* ZEPAudioUnitWindowController::editorViewForceGeneric(bool forceGeneric)
{
    if (forceGeneric)
        view_ = genericViewForAudioUnit(unit_);
    else if (!view_) {
        // Read once per open: finding out reads the Preferences folder.
        const Error leftOut = ownEditorLeftOut();
        // The other branch is also taken when the unit simply has no usable editor; leftOut is
        // then normally empty and nothing is told. Either way view_ stays null, which ends an
        // unforced creation.
        if (hasUsableOwnEditor() && !leftOut)
            view_ = getCocoaView();
        else
            tellOwnEditorLeftOut(leftOut);
    }
    return view_;
}

void ZEPAudioUnitWindowController::tellOwnEditorLeftOut(const Error& why) const
{
    const auto* lv2 = dynamic_cast<const LV2EffectUnit*>(unit_);
    if (!lv2 || !delegate_)
        return;
    // The guard is asked last, only when there is both a delegate to tell and a reason to give.
    if (why && ZEPAUPluginEditorGuard::tellsNow(lv2->plugin()))
        delegate_->audioUnitOwnEditorLeftOut(why);
}

std::unique_ptr<QWidget> ZEPAudioUnitWindowController::createCocoaWindowForceGeneric(bool forceGeneric)
{
    QWidget* view = editorViewForceGeneric(forceGeneric);
    if (!view)
        return nullptr;
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
    // Only the view's size is taken over; the view is not made a child of the window here, so
    // until someone places it the destructor has to free it.
    window->setGeometry(100, 400, view->width(), view->height());
    window->hide();
    return window;
}

void ZEPAudioUnitWindowController::showWindow()
{
    if (window_)
        window_->show();
}

void ZEPAudioUnitWindowController::close()
{
    if (window_)
        window_->close();
    // Forgotten before the delegate is told, so window() is already null in its callback. A second
    // close() finds no window and tells nothing.
    forgetWindow();
    editWindowClosed();
}

void ZEPAudioUnitWindowController::forgetWindow() { window_.reset(); }

void ZEPAudioUnitWindowController::editWindowClosed()
{
    if (closedTold_)
        return;
    // Set before the call, so a delegate that calls close() from its callback is not told again.
    closedTold_ = true;
    if (delegate_)
        delegate_->audioUnitEditorClosed(this);
}
