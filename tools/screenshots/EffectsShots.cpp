// The save-preset sheet, the "Add Effect" menu with one maker's submenu open, and the
// drawer's effects pane with two effects and one editor bubble open.
#include "Screenshots.h"

#include "app/drawer/CKGraphConfigurationController.h"

#include "effects/CKAudioUnitWindowController.h"
#include "effects/CKResizingAttachedWindow.h"
#include "effects/ZEPAUConfigurationController.h"
#include "effects/ZEPAUEffectsPopUpButton.h"
#include "effects/ZEPAudioUnits.h"
#include "effects/ZEPSavePresetSheetController.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QAbstractButton>
#include <QTemporaryDir>

QImage savePresetSheetScreenshot()
{
    // As the effects pane opens it: the proposed name selected, for typing over.
    ZEPSavePresetSheetController sheet;
    sheet.setSaveName(CKGraphConfigurationController::UntitledName);
    sheet.beginSheet();
    return pictureOfWindow(sheet);
}

QImage addEffectMenuScreenshot()
{
    // One installed example plugin alone, so that the picture is the same on every machine.
    QTemporaryDir plugins;
    for (const QFileInfo& bundle : QDir(QStringLiteral("/usr/lib/lv2")).entryInfoList({"eg-amp.lv2", "core.lv2"}, QDir::Dirs))
        QFile::link(bundle.filePath(), plugins.filePath(bundle.fileName()));
    const QByteArray searchPath = qgetenv("LV2_PATH");
    qputenv("LV2_PATH", QFile::encodeName(plugins.path()));
    ZEPAudioUnits catalogue; // scanned as at launch
    catalogue.reloadThreaded();
    processEventsUntil([&] { return catalogue.isLoaded(); });
    qputenv("LV2_PATH", searchPath);
    ZEPAUEffectsPopUpButton popUp(QRect(0, 0, 180, 24), nullptr, &catalogue);
    QMenu* menu = popUp.menu();
    menu->adjustSize();
    QMenu* submenu = nullptr;
    QRect submenuItem;
    for (QAction* item : menu->actions()) {
        if (item->menu() && (!submenu || item->menu()->actions().size() > submenu->actions().size())) {
            submenu = item->menu();
            submenuItem = menu->actionGeometry(item);
        }
    }
    const QImage menuPicture = pictureOfWindow(*menu);
    menu->hide();
    QImage submenuPicture;
    if (submenu) {
        submenu->adjustSize();
        submenuPicture = pictureOfWindow(*submenu);
        submenu->hide();
    }
    // The menu, and the largest maker's submenu beside its item.
    QImage picture(menuPicture.width() + submenuPicture.width(),
                   std::max(menuPicture.height(), submenuItem.top() + submenuPicture.height()),
                   QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.drawImage(0, 0, menuPicture);
    if (!submenuPicture.isNull())
        painter.drawImage(menuPicture.width(), submenuItem.top(), submenuPicture);
    return picture;
}

QImage effectsPaneScreenshot()
{
    // The installed MDA plugins, a presets folder of our own and a chain of two.
    const QByteArray searchPath = qgetenv("LV2_PATH");
    qputenv("LV2_PATH", "/usr/lib/lv2");
    // A scan on that path first: the plug-ins an earlier picture scanned may be others.
    ZEPAudioUnits& catalogue = ZEPAudioUnits::sharedAudioUnits();
    catalogue.reloadThreaded();
    processEventsUntil([&] { return catalogue.isLoaded() && !catalogue.isLoading(); });
    QTemporaryDir presets;
    std::unique_ptr<ZEPAUConfigurationController> chain = ZEPAUConfigurationController::create(presets.path());
    chain->addNodeWithDictionary({{"uri", "http://drobilla.net/plugins/mda/Delay"}});
    chain->addNodeWithDictionary({{"uri", "http://drobilla.net/plugins/mda/Ambience"}});
    qputenv("LV2_PATH", searchPath);

    // The pane at the foot of a dark window, as in the drawer, with room above for the bubble.
    QWidget window;
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(QColor(0x2b, 0x2d, 0x31)));
    window.setGeometry(600, 100, 340, 470);
    CKGraphConfigurationController pane(chain->audioGraph(), chain.get());
    pane.view()->setParent(&window);
    pane.view()->setGeometry(0, 470 - 179, 340, 179);
    pictureOfWindow(window);
    if (!processEventsUntil([&] { return pane.rowAtIndex(1) != nullptr; }))
        return QImage();
    pane.rowAtIndex(1)->findChild<QAbstractButton*>(QStringLiteral("infoButton"))->click();
    CKAudioUnitWindowController* editor = pane.audioUnitWindowController();
    if (!editor || !editor->bubbleWindow())
        return QImage();
    QWidget* bubble = editor->bubbleWindow();
    processEventsUntil([&] { return bubble->isVisible() && bubble->windowOpacity() >= 1.0; });
    const QImage windowPicture = pictureOfWindow(window);
    const QImage bubblePicture = bubble->grab().toImage();

    // The window and the bubble where they lie on the screen.
    const QRect windowFrame(window.mapToGlobal(QPoint(0, 0)), window.size());
    const QRect bubbleFrame = bubble->geometry();
    const QRect all = windowFrame.united(bubbleFrame);
    QImage picture(all.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.drawImage(windowFrame.topLeft() - all.topLeft(), windowPicture);
    painter.drawImage(bubbleFrame.topLeft() - all.topLeft(), bubblePicture);
    painter.end();
    pane.hideAUInfoPanel();
    return picture;
}
