#include "effects/ZEPAUPluginView.h"

#include "effects/ZEPAUPluginEditorGuard.h"

#include "platform/plugins/LV2EffectUnit.h"
#include "platform/plugins/LV2PluginUI.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace {

// A UI whose window reports no size yet gets this until it says otherwise.
const QSize kFallbackSize(400, 300);

// The UI talks to the X server over a connection of its own: our window must exist on the
// server before the UI makes its window inside it.
void waitUntilTheServerHasOurWindows()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return;
    xcb_connection_t* connection = x11->connection();
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

ZEPAUPluginView::ZEPAUPluginView(LV2EffectUnit* unit) : unit_(unit), socket_(new QWidget(this))
{
    // The UI's X11 window becomes a child of this one.
    socket_->setAttribute(Qt::WA_NativeWindow);
    socket_->setAttribute(Qt::WA_DontCreateNativeAncestors);
    socket_->resize(kFallbackSize);
    resize(kFallbackSize);
    connect(&idleTimer_, &QTimer::timeout, this, [this] {
        if (!ui_->idle()) {
            idleTimer_.stop();
            emit uiClosed();
        }
    });
}

ZEPAUPluginView* ZEPAUPluginView::create(LV2EffectUnit* unit, QString* error)
{
    const auto fail = [error](const QString& why) -> ZEPAUPluginView* {
        if (error)
            *error = why;
        return nullptr;
    };
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return fail(QStringLiteral("Plug-in editors of their own need an X11 display."));
    if (!unit || LV2PluginUI::usableUIURI(unit->plugin()).isEmpty())
        return fail(QStringLiteral("The effect has no editor of its own that can be shown here."));
    return new ZEPAUPluginView(unit);
}

void ZEPAUPluginView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!opened_) {
        opened_ = true;
        openUI();
    }
}

void ZEPAUPluginView::openUI()
{
    QString error;
    const WId parentWindow = socket_->winId();
    waitUntilTheServerHasOurWindows();
    // A crash while the editor is made, or while it is up, keeps it from being made again.
    std::shared_ptr<const CrashNote> note = ZEPAUPluginEditorGuard::willMake(unit_->plugin());
    ui_ = LV2PluginUI::create(unit_, uintptr_t(parentWindow), [this](QSize size) { takeSize(size); }, &error, note);
    ZEPAUPluginEditorGuard::didMake(*note);
    if (!ui_) {
        qWarning("%s", qPrintable(error));
        emit uiClosed();
        return;
    }
    const QSize size = ui_->size();
    if (size.isValid() && !size.isEmpty())
        takeSize(size);
    idleTimer_.start(1000 / kIdleRate);
}

ZEPAUPluginView::~ZEPAUPluginView()
{
    idleTimer_.stop();
    ui_.reset(); // before the window it lives in
}

void ZEPAUPluginView::takeSize(QSize size)
{
    if (size == this->size())
        return;
    socket_->resize(size);
    resize(size);
    emit uiResized(size);
}
