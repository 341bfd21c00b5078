#pragma once
// Makes and owns the editor of one unit: the plug-in's own X11 editor when it has a usable
// one that is not left out (ZEPAUPluginEditorGuard), the generic parameter view when that is
// asked for (or when the caller retries with it forced), else nothing. There are no separate-window editors here: a controller that
// has no view is not made (null).
//
// Main thread only. The unit and the delegate must outlive the controller.

#include "platform/CoreAudioTypes.h"
#include "platform/Error.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <memory>

class AudioUnit;
class ZEPAudioUnitWindowController;

class ZEPAudioUnitWindowControllerDelegate {
public:
    virtual ~ZEPAudioUnitWindowControllerDelegate() = default;
    // The editor's content is about to take a new size.
    virtual void audioUnitWindowWillResizeToSize(QWidget* window, QSize size)
    {
        Q_UNUSED(window);
        Q_UNUSED(size);
    }
    // The editor closed; called once per controller.
    virtual void audioUnitEditorClosed(ZEPAudioUnitWindowController* controller) = 0;
    // The unit's own editor is left out (it took the program down once) and why; said at the
    // first open of the unit's editor in a run.
    virtual void audioUnitOwnEditorLeftOut(const Error& why) { Q_UNUSED(why); }
};

class ZEPAudioUnitWindowController : public QObject {
    Q_OBJECT
public:
    // Null when there is no editor to show (no usable own view unforced).
    static std::shared_ptr<ZEPAudioUnitWindowController> create(AudioUnit* unit, bool forceGeneric,
                                                                ZEPAudioUnitWindowControllerDelegate* delegate,
                                                                QSize targetViewSize);
    ~ZEPAudioUnitWindowController() override;

    AudioUnit* editedUnit() const { return unit_; }
    QWidget* cocoaView() const { return view_; }
    QWidget* window() const { return window_.get(); }
    bool isCocoaWindow() const { return window_ != nullptr; }

    // The unit has an editor of its own that can be shown here, and it is not left out.
    bool hasCocoaView() const;
    // The unit's own editor, or null.
    QWidget* getCocoaView();
    // The generic view of unit's parameters: title, properties and parameters.
    static QWidget* genericViewForAudioUnit(AudioUnit* unit);
    // A plug-in UI of typeURI needing requiredFeatures can be shown here.
    static bool pluginClassIsValid(const QString& typeURI, const QStringList& requiredFeatures);
    // There are no separate editor components to describe: always false.
    bool initializeEditViewComponentDescription(bool forceGeneric) const;

    virtual void showWindow();
    virtual void close();

protected:
    ZEPAudioUnitWindowController(AudioUnit* unit, ZEPAudioUnitWindowControllerDelegate* delegate,
                                 QSize targetViewSize);
    // The second step of creation (after the constructor); false when the controller has no
    // editor.
    bool finishCreation(bool forceGeneric);
    // A hidden window for the editor view, or null when there is no view.
    virtual std::unique_ptr<QWidget> createCocoaWindowForceGeneric(bool forceGeneric);
    // The view for the window: the generic one when forced, else the one made already or
    // the unit's own.
    QWidget* editorViewForceGeneric(bool forceGeneric);
    // Tells the delegate that the editor closed, once.
    void editWindowClosed();
    // Tells the delegate why the unit's own editor is left out (why), when it is.
    void tellOwnEditorLeftOut(const Error& why) const;
    void forgetWindow();

    ZEPAudioUnitWindowControllerDelegate* delegate() const { return delegate_; }
    QSize defaultViewSize() const { return defaultViewSize_; }

private:
    // The unit has an editor of its own that can be shown here, left out or not.
    bool hasUsableOwnEditor() const;
    // Why the unit's own editor is left out; empty when it is not.
    Error ownEditorLeftOut() const;

    AudioUnit* unit_;
    ZEPAudioUnitWindowControllerDelegate* delegate_;
    QSize defaultViewSize_;
    QPointer<QWidget> view_;
    std::unique_ptr<QWidget> window_;
    bool closedTold_ = false;
};
