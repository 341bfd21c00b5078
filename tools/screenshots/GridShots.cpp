// The board grid: cells in their states, the hint of an empty cell, the cell menu, the volume
// bubble, and the notice over an empty board.
#include "Screenshots.h"

#include "app/grid/CKClipdeckButtonLayer.h"
#include "app/grid/CKClipdeckView.h"
#include "app/shell/CKClipdeckWindow.h"
#include "app/tabs/CKTabBarLayer.h"
#include "app/tabs/CKTabBarView.h"
#include "app/grid/CKVolumeIndicatorWindow.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKSoundSource.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>

#include <memory>
#include <vector>

namespace {

struct SampleSound {
    std::size_t cell;
    const char* name;
    const char* label;
};

std::shared_ptr<CKClipdeck> boardOf(const QString& name, const std::vector<SampleSound>& sounds)
{
    auto board = std::make_shared<CKClipdeck>();
    board->setName(name);
    for (const SampleSound& sample : sounds) {
        auto sound = std::make_shared<CKSoundSource>();
        sound->setName(QString::fromUtf8(sample.name));
        sound->setBackgroundColor(QString::fromUtf8(sample.label));
        sound->setEditorLoaded(true);
        board->addSound(sound, sample.cell, false);
    }
    return board;
}

std::shared_ptr<CKClipdeck> sampleBoard()
{
    return boardOf(QStringLiteral("Act One"),
                   {
                       {0, "Door bell", "red"},      {1, "Thunder roll", "blue"}, {2, "Applause", ""},
                       {3, "Phone ringing", "green"}, {8, "Car horn", "yellow"},  {9, "Birdsong at dawn", "purple"},
                       {10, "Rain on a tin roof", "orange"}, {17, "Clock chime", "gray"}, {19, "Crowd murmur", ""},
                       {26, "Glass breaking", "red"},
                   });
}

// The board window showing a board; the board lives as long as the window.
struct BoardWindow {
    std::shared_ptr<CKClipdeck> board;
    std::unique_ptr<CKClipdeckWindow> window = std::make_unique<CKClipdeckWindow>();
    explicit BoardWindow(std::shared_ptr<CKClipdeck> shown) : board(std::move(shown))
    {
        window->setClipdeckName(board->name());
        // The tab bar as the program fills it: this board's tab selected, others beside it.
        CKTabBarView* tabs = window->tabBar();
        for (const QString& name : {board->name(), QStringLiteral("Act Two"), QStringLiteral("Interval")})
            tabs->addTabWithName(name);
        tabs->selectTabAtIndexNoOverride(0);
        window->resize(940, 480);
        window->clipdeckView()->setClipdeck(board);
        pictureOfWindow(*window); // laid out at its size
        tabs->updateLayerFrames();
        // A picture of the board window with an empty tab bar shows a window the program never shows.
        if (tabs->visibleTabs() == 0)
            qFatal("The board window's picture would show no tab");
    }
    CKClipdeckView* view() const { return window->clipdeckView(); }
};

} // namespace

QImage boardGridScreenshot()
{
    BoardWindow shown(sampleBoard());
    CKClipdeckView* view = shown.view();
    // Playing, paused, fading, a pressed key, the icon under the mouse, an empty cell's hint.
    view->buttonLayerAtIndex(1)->soundDidPlay(nullptr);
    view->buttonLayerAtIndex(1)->setPercentFinished(0.4f);
    view->buttonLayerAtIndex(9)->soundDidPause(nullptr);
    view->buttonLayerAtIndex(9)->setPercentFinished(0.7f);
    view->buttonLayerAtIndex(3)->keyLayer()->keyDown();
    view->buttonLayerAtIndex(10)->mouseEntered();
    view->buttonLayerAtIndex(4)->mouseUp();
    view->update();
    return pictureOfWindow(*shown.window);
}

QImage longNamesScreenshot()
{
    // Sounds named as their files were: long words, names longer than a cell holds.
    BoardWindow shown(boardOf(QStringLiteral("Act One"),
                              {
                                  {0, "stereo48k", "blue"},
                                  {1, "Overture_final_mix_v3", "green"},
                                  {2, "Thunderclap with a long rolling echo over the hills", "orange"},
                                  {3, "Announcement: please switch off your phones", ""},
                                  {8, "Applause", "red"},
                                  {9, "Interval bell (five minutes)", "yellow"},
                                  {10, "Crowdmurmurbeforethecurtain", "purple"},
                                  {11, "Door", "gray"},
                              }));
    return pictureOfWindow(*shown.window);
}

QImage manyBoardsScreenshot()
{
    // The most boards there may be, one shown from the middle, and the menu behind the
    // chevron of the last tab shown, which lists the boards whose tabs do not fit.
    BoardWindow shown(sampleBoard());
    CKTabBarView* tabs = shown.window->tabBar();
    tabs->removeAllTabs();
    for (int board = 1; board <= 64; ++board)
        tabs->addTabWithName(QStringLiteral("Scene %1").arg(board));
    tabs->selectTabAtIndexNoOverride(40);
    tabs->updateLayerFrames();
    const QImage window = pictureOfWindow(*shown.window);
    std::unique_ptr<QMenu> menu(tabs->popupMenu());
    // As large as it pops up (adjustSize() would stop at two thirds of the screen's height).
    menu->resize(menu->sizeHint());
    const QImage list = menu->grab().toImage();
    // The menu hangs from the tab below the window's edge: the picture holds all of it.
    const QRectF last = tabs->tabAtIndex(tabs->visibleTabs() - 1)->frame();
    const QPoint at = tabs->mapTo(shown.window.get(), tabs->convertRectToQt(last).bottomLeft().toPoint());
    QImage picture(QRect(QPoint(), window.size()).united(QRect(at, list.size())).size(), QImage::Format_RGB32);
    picture.fill(QColor(90, 90, 90));
    QPainter painter(&picture);
    painter.drawImage(0, 0, window);
    painter.drawImage(at, list);
    return picture;
}

QImage cellMenuScreenshot()
{
    BoardWindow shown(sampleBoard());
    QMenu* menu = shown.view()->buttonLayerAtIndex(8)->popupMenu();
    menu->adjustSize();
    QImage window = pictureOfWindow(*shown.window);
    const QImage picture = menu->grab().toImage();
    // The menu over the window, below the cell's action button.
    QPainter painter(&window);
    const QPoint at = shown.view()->mapTo(shown.window.get(), shown.view()->centerOfCell(8)) + QPoint(20, 20);
    painter.drawImage(at, picture);
    return window;
}

QImage volumeBubbleScreenshot()
{
    BoardWindow shown(sampleBoard());
    CKClipdeckButtonLayer* cell = shown.view()->buttonLayerAtIndex(2);
    CKVolumeIndicatorWindow bubble(nullptr);
    bubble.setPercentage(0.72);
    QImage window = pictureOfWindow(*shown.window);
    QPainter painter(&window);
    const QRectF knob = cell->sliderLayer()->frameOfSliderHandle().translated(cell->frame().topLeft());
    const QPoint at = shown.view()->mapTo(shown.window.get(),
                                          shown.view()->qtPoint(QPointF(knob.right() + 3, knob.center().y())).toPoint());
    painter.drawImage(at - QPoint(0, CKVolumeIndicatorWindow::kHeight / 2), bubble.grab().toImage());
    return window;
}

QImage emptyBoardScreenshot()
{
    auto board = std::make_shared<CKClipdeck>();
    board->setName(QStringLiteral("New Board"));
    BoardWindow shown(board);
    return pictureOfWindow(*shown.window);
}
