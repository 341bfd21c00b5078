// The save-preset sheet and the "Add Effect" menu with one maker's submenu open.
#include "Screenshots.h"

#include "effects/ZEPAUEffectsPopUpButton.h"
#include "effects/ZEPAudioUnits.h"
#include "effects/ZEPSavePresetSheetController.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>

QImage savePresetSheetScreenshot()
{
    ZEPSavePresetSheetController sheet;
    sheet.setSaveName(QStringLiteral("Live Set 2"));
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
