#pragma once
// A plug-in's own editor as a widget: a native child window that the plugin's X11 UI
// (LV2PluginUI) embeds in, driven by an idle tick at about 30 Hz. The widget takes the
// size the UI asks for (ui:resize), or else the size of the UI's window.
//
// The UI is opened when the view is first shown, in the window it will live in: moving a
// native window to another top-level window makes Qt recreate it, and the X server would
// destroy the UI's window with the old one. A UI that fails to open then says it closed.
//
// The editor is guarded (ZEPAUPluginEditorGuard): its making and its calls leave a note that
// a crash of the program there keeps, and the next opens then show the generic view.
//
// Only on the xcb platform. Main thread only; the unit must outlive the view.

#include <QSize>
#include <QTimer>
#include <QWidget>

#include <memory>

class LV2EffectUnit;
class LV2PluginUI;

class ZEPAUPluginView : public QWidget {
    Q_OBJECT
public:
    // Null when the plugin has no usable UI here.
    static ZEPAUPluginView* create(LV2EffectUnit* unit, QString* error = nullptr);
    ~ZEPAUPluginView() override;

    LV2PluginUI* pluginUI() const { return ui_.get(); }
    // Idle ticks per second.
    static constexpr int kIdleRate = 30;

signals:
    // The UI asked for a new size; the view has taken it.
    void uiResized(QSize size);
    // The UI said it closed.
    void uiClosed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    explicit ZEPAUPluginView(LV2EffectUnit* unit);
    void openUI();
    void takeSize(QSize size);

    LV2EffectUnit* unit_;
    bool opened_ = false;

    QWidget* socket_;
    std::unique_ptr<LV2PluginUI> ui_;
    QTimer idleTimer_;
};
