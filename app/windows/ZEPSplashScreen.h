#pragma once
// The welcome screen shown at start. Its tutorial and web site buttons only tell the
// delegate, which opens what it wants and closes the screen when it wants. A build that
// names no tutorial or web site offers neither button, and its text then speaks of no
// tutorial.
// Main thread only.

#include <QDialog>

class QLabel;
class QPushButton;
class UserDefaults;
class ZEPSplashScreen;

class ZEPSplashScreenDelegate {
public:
    virtual ~ZEPSplashScreenDelegate() = default;
    virtual void launchVideoURL(ZEPSplashScreen* sender) { (void)sender; }
    virtual void launchWebSiteURL(ZEPSplashScreen* sender) { (void)sender; }
    virtual void splashScreenWillClose(ZEPSplashScreen* splashScreen) { (void)splashScreen; }
    virtual void splashScreenDidClose() {}
};

class ZEPSplashScreen : public QDialog {
    Q_OBJECT
public:
    // The program's one splash screen.
    static ZEPSplashScreen& sharedController();

    explicit ZEPSplashScreen(QWidget* parent = nullptr);

    void setDelegate(ZEPSplashScreenDelegate* delegate) { delegate_ = delegate; }
    ZEPSplashScreenDelegate* delegate() const { return delegate_; }

    // The default that holds YES once the screen has been closed at least once (the
    // delegate stores it from splashScreenDidClose()).
    static inline const QString OnStartupKey = QStringLiteral("ZEPSplashScreenOnStartup");

    // Shows the screen application-modal and returns when it has closed.
    int runModal();
    // Whether a launch shows the screen: defaults do not hold YES under OnStartupKey.
    static bool isNeeded(const UserDefaults& defaults);
    // At launch: runModal() when isNeeded(); answers whether it ran.
    bool runModalIfNeeded(const UserDefaults& defaults);
    // Shows the screen and returns at once.
    void run();

    // Shows or hides the tutorial button, and the line of text that points to it.
    void setOffersTutorial(bool offers);
    void setOffersWebSite(bool offers);
    QString message() const;

    QPushButton* tutorialButton() const { return tutorial_; }
    QPushButton* webSiteButton() const { return webSite_; }
    QPushButton* closeButton() const { return close_; }

    // Every way of closing (the button, the window's close box, Escape) ends here.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    ZEPSplashScreenDelegate* delegate_ = nullptr;
    QLabel* message_;
    QPushButton* tutorial_;
    QPushButton* webSite_;
    QPushButton* close_;
};
