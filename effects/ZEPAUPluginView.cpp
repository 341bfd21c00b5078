#include "effects/ZEPAUPluginView.h"

#include "platform/plugins/LV2EffectUnit.h"
#include "platform/plugins/LV2PluginUI.h"

#include <QGuiApplication>

namespace {

// A UI whose window reports no size yet gets this until it says otherwise.
const QSize kFallbackSize(400, 300);

} // namespace

ZEPAUPluginView::ZEPAUPluginView() : socket_(new QWidget(this))
{
    // The UI's X11 window becomes a child of this one.
    socket_->setAttribute(Qt::WA_NativeWindow);
    socket_->setAttribute(Qt::WA_DontCreateNativeAncestors);
}

ZEPAUPluginView* ZEPAUPluginView::create(LV2EffectUnit* unit, QString* error)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        if (error)
            *error = QStringLiteral("Plug-in editors of their own need an X11 display.");
        return nullptr;
    }
    auto* view = new ZEPAUPluginView;
    view->ui_ = LV2PluginUI::create(unit, uintptr_t(view->socket_->winId()),
                                    [view](QSize size) { view->takeSize(size); }, error);
    if (!view->ui_) {
        delete view;
        return nullptr;
    }
    QSize size = view->ui_->size();
    view->takeSize(size.isValid() && !size.isEmpty() ? size : kFallbackSize);
    connect(&view->idleTimer_, &QTimer::timeout, view, [view] {
        if (!view->ui_->idle()) {
            view->idleTimer_.stop();
            emit view->uiClosed();
        }
    });
    view->idleTimer_.start(1000 / kIdleRate);
    return view;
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
