#pragma once
// A plug-in's own editor, in place of a unit's own view: an LV2 UI of type ui:X11UI loaded
// through suil and embedded in an X11 window of ours (ui:parent).
//
// We give the UI: URID map and unmap, options (sample rate, block lengths), ui:parent,
// ui:resize (the UI asking for a size reaches the resize callback) and ui:idleInterface
// (idle() drives it). A UI is usable when suil hosts its type natively in an X11 window and
// it needs no feature beyond these: Gtk and Qt 5 UIs cannot live in a Qt 6 process, and UIs
// that want instance-access or data-access would touch the plugin from this thread.
//
// Traffic: what the UI writes to a control input is set through AUParameterSet (so
// parameter listeners hear it); idle() sends port_event for each control port whose value
// changed since the UI last saw it: inputs set elsewhere and the outputs the render call
// published.
//
// A UI may be given a crash note (CrashNote.h): a crash of the program inside the UI's code
// (while it is made, told of port values, idles, or is freed) then leaves that note behind.
//
// Main thread only (the thread of the X11 window). The unit must outlive the UI.

#include "platform/CoreAudioTypes.h"
#include "platform/CrashNote.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class LV2EffectUnit;
struct LV2PluginInfo;

class LV2PluginUI {
public:
    // The LV2 type of the windows we embed into.
    static constexpr const char* kHostTypeURI = "http://lv2plug.in/ns/extensions/ui#X11UI";

    // The features we give a UI (LV2 feature URIs).
    static QStringList providedFeatures();
    // A UI of typeURI that requires requiredFeatures can be embedded here.
    static bool uiIsUsable(const QString& typeURI, const QStringList& requiredFeatures);
    // The URI of the plugin's first usable UI, empty when it has none.
    static QString usableUIURI(const LV2PluginInfo& plugin);

    // The plugin's usable UI embedded in the X11 window parentWindow; null with *error set
    // when there is none or it cannot be made. onResize is called when the UI asks for a size.
    // crashNote (may be null) is what a crash inside the UI's code leaves.
    static std::unique_ptr<LV2PluginUI> create(LV2EffectUnit* unit, uintptr_t parentWindow,
                                               std::function<void(QSize)> onResize, QString* error = nullptr,
                                               std::shared_ptr<const CrashNote> crashNote = nullptr);
    ~LV2PluginUI();
    LV2PluginUI(const LV2PluginUI&) = delete;
    LV2PluginUI& operator=(const LV2PluginUI&) = delete;

    // The UI's X11 window.
    uintptr_t window() const;
    // The size the UI asked for, else its window's present size on the X server.
    QSize size() const;
    // One idle tick: port events for changed values, then the UI's idle call. False when
    // the UI says it has closed.
    bool idle();

    // What the UI's calls reach, callable as the UI would call them: a write to a port
    // (protocol 0, one float) and a ui:resize request (0 when taken).
    void portWrite(UInt32 port, float value);
    int requestSize(QSize size);
    // The value of a control port that the UI was last told (or wrote); NaN before the
    // first idle tick.
    float valueSentToUI(UInt32 port) const;

private:
    struct Impl;
    explicit LV2PluginUI(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};
