/*
 * Builds the welcome dialog and reports what the user does in it to an optional delegate. It can
 * run modally, where runModal() blocks until the dialog closes, or freely through run(). Closing a
 * visible screen passes through done(), which calls the delegate before and after hiding it. Texts
 * with the application's name, and the height, are worked out at each show.
 */
#include "app/windows/ZEPSplashScreen.h"

#include "app/windows/ZEPBoardArt.h"
#include "app/windows/ZEPSharedWindow.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

ZEPSplashScreen& ZEPSplashScreen::sharedController() { return ZEPSharedWindow<ZEPSplashScreen>(); }

ZEPSplashScreen::ZEPSplashScreen(QWidget* parent)
    : QDialog(parent), message_(new QLabel(this)), tutorial_(new QPushButton(tr("Watch the Tutorial"), this)),
      webSite_(new QPushButton(tr("Visit the Web Site"), this)), close_(new QPushButton(tr("Close"), this))
{
    setObjectName(QStringLiteral("ZEPSplashScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 20);
    layout->setSpacing(14);

    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap::fromImage(ZEPBoardMarkImage(QSize(360, 180))));
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);

    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    layout->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(tutorial_);
    buttons->addWidget(webSite_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    // Makes Return press Close rather than one of the other buttons.
    close_->setDefault(true);

    connect(tutorial_, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->launchVideoURL(this);
    });
    connect(webSite_, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->launchWebSiteURL(this);
    });
    connect(close_, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    setFixedWidth(440);
    // Also gives message_ its first text, which is set nowhere else.
    setOffersTutorial(true);
}

// The text changes with the button, and so may its wrapped height. That height is fixed in
// showEvent(), so call this before showing the screen.
void ZEPSplashScreen::setOffersTutorial(bool offers)
{
    tutorial_->setVisible(offers);
    const QString start = tr("Drop sound files on a board, then play them with a click, a key, a MIDI note or a "
                             "tablet remote.");
    message_->setText(offers ? start + QLatin1Char(' ') + tr("The tutorial shows the rest.") : start);
}

void ZEPSplashScreen::setOffersWebSite(bool offers) { webSite_->setVisible(offers); }

QString ZEPSplashScreen::message() const { return message_->text(); }

void ZEPSplashScreen::showEvent(QShowEvent* event)
{
    const QString name = QCoreApplication::applicationName();
    setWindowTitle(name);
    // The label is found by the object name given in the constructor, so the two strings must stay
    // equal. Its text is set before the height is measured below.
    findChild<QLabel*>(QStringLiteral("title"))->setText(tr("Welcome to %1").arg(name));
    // The height its wrapped text takes at its fixed width, fixed too: a window manager then
    // draws no resize handle under it.
    setFixedHeight(heightForWidth(width()));
    QDialog::showEvent(event);
}

int ZEPSplashScreen::runModal()
{
    // The same object may be shown by run() at another time, so each of the two sets the modality
    // it needs.
    setWindowModality(Qt::ApplicationModal);
    return exec();
}

bool ZEPSplashScreen::isNeeded(const UserDefaults& defaults) { return !defaults.boolForKey(OnStartupKey); }

// Blocks until the screen closes when it is needed, and otherwise returns false at once. It does
// not write the default itself.
bool ZEPSplashScreen::runModalIfNeeded(const UserDefaults& defaults)
{
    if (!isNeeded(defaults))
        return false;
    runModal();
    return true;
}

void ZEPSplashScreen::run()
{
    setWindowModality(Qt::NonModal);
    show();
    raise();
    activateWindow();
}

void ZEPSplashScreen::done(int result)
{
    // A screen that is not showing has nothing to announce, so the delegate is called only for a
    // real closing.
    if (!isVisible()) {
        QDialog::done(result);
        return;
    }
    if (delegate_)
        delegate_->splashScreenWillClose(this);
    // Hides the dialog and ends the event loop of exec(), which then returns the result to
    // runModal() once this method is finished.
    QDialog::done(result);
    if (delegate_)
        delegate_->splashScreenDidClose();
}
