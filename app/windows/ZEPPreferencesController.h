#pragma once
// The preferences window: a toolbar with one button per pane above the chosen pane; the
// window takes the pane's title and fits its size. The last pane chosen is remembered under
// LastPaneKey. Closing the window only hides it: the panes stay.
// Main thread only.

#include <QObject>
#include <QPointer>

#include <vector>

class QActionGroup;
class QToolBar;
class QVBoxLayout;
class QWidget;
class UserDefaults;
class ZEPPreferencesViewController;

class ZEPPreferencesController : public QObject {
    Q_OBJECT
public:
    static inline const QString LastPaneKey = QStringLiteral("ZEPPreferencesLastPane");

    // A window not yet shown, remembering its pane in defaults (the standard ones when null).
    explicit ZEPPreferencesController(UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~ZEPPreferencesController() override;

    // Adds a pane at the end of the toolbar; the window takes it over.
    void addController(ZEPPreferencesViewController* controller);
    const std::vector<ZEPPreferencesViewController*>& controllers() const { return controllers_; }

    // Shows the window and brings it to the front, on the remembered pane the first time
    // (else the first pane). The first time it opens centred over the window given (the
    // program's main window), within that window's screen; later it opens where it was.
    void showWindow(const QWidget* over = nullptr);
    QWidget* window() const;
    QToolBar* toolbar() const { return toolbar_; }

    ZEPPreferencesViewController* selectedController() const { return selected_; }
    void selectController(ZEPPreferencesViewController* controller);
    // False when no pane has that identifier.
    bool selectControllerWithIdentifier(const QString& identifier);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPane(ZEPPreferencesViewController* controller);
    // Centres the window over another, within that one's screen.
    void placeOver(const QWidget& over);

    UserDefaults* defaults_;
    QPointer<QWidget> window_;
    QToolBar* toolbar_ = nullptr;
    QActionGroup* actions_ = nullptr;
    QVBoxLayout* paneArea_ = nullptr;
    std::vector<ZEPPreferencesViewController*> controllers_;
    ZEPPreferencesViewController* selected_ = nullptr;
    bool shownOnce_ = false;
    bool placed_ = false;
};
