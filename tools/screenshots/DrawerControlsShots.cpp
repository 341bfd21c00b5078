// The drawer's skinned controls on their background: level meters while a sound plays,
// the gain and pan sliders, the big buttons, a footer button and a list with its scroller.
#include "Screenshots.h"

#include "app/controls/CKBigButtonCell.h"
#include "app/controls/CKButton.h"
#include "app/controls/CKDrawerListContainerView.h"
#include "app/controls/CKDrawerScroller.h"
#include "app/controls/CKDrawerSlider.h"
#include "app/controls/CKMasterOutputBackgroundView.h"
#include "app/controls/CKNinePartImageView.h"
#include "app/controls/CKShadowLabel.h"
#include "app/controls/ZEPAudioMeter.h"
#include "platform/ui/ZEPImageNamed.h"
#include "platform/ui/ZEPTextAttributes.h"

#include <QLabel>

namespace {

// Builds the drawer by hand from its separate controls, with fixed positions and values, so that
// the picture needs no controller and no playing sound. bigButton and row make the repeated
// pieces, and drawerControlsScreenshot places them on one background widget and hands that to
// pictureOfWindow. The background is a local object that must stay alive until the picture has
// been taken.
CKButton* bigButton(QWidget* parent, const QRect& frame, const QString& title, const QString& icon)
{
    // The cell is set up before it is moved into the button, since the local pointer is empty
    // afterwards.
    auto cell = std::make_unique<CKBigButtonCell>();
    cell->setNormalStateName("bigbutton-normal");
    cell->setPressedStateName("bigbutton-press");
    auto* button = new CKButton(frame, parent, std::move(cell));
    button->setTitle(title);
    button->setImage(ZEPImageNamed(icon));
    return button;
}

QLabel* row(const QString& name)
{
    // The label starts without a parent; the caller passes it on to the list with addRow. The two
    // leading spaces indent the name from the row's left edge.
    auto* label = new QLabel("  " + name);
    label->resize(200, 21);
    label->setFont(ZEPSystemFontOfSize(11));
    label->setStyleSheet("color: #dddddd");
    return label;
}

} // namespace

QImage drawerControlsScreenshot()
{
    CKMasterOutputBackgroundView drawer(QRect(0, 0, 520, 179));
    drawer.setLeftImage(ZEPImageNamed("drawer-bg-left"));
    drawer.setCenterImage(ZEPImageNamed("drawer-bg"));
    drawer.setRightImage(ZEPImageNamed("drawer-bg-right"));

    // Master controls: gain and pan, the two meters, Pause All and Duck.
    auto* gain = new CKDrawerSlider(QRect(20, 24, 22, 130), &drawer);
    gain->setDoubleValue(0.8);
    auto* pan = new CKDrawerSlider(QRect(50, 24, 22, 130), &drawer);
    // The lower end is moved to -1 before the value is set, so the slider's range reaches below
    // zero. The gain slider keeps its default range.
    pan->setMinValue(-1);
    pan->setDoubleValue(0.2);
    auto* left = new ZEPAudioMeter(QRect(86, 24, 10, 100), &drawer);
    auto* right = new ZEPAudioMeter(QRect(100, 24, 10, 100), &drawer);
    // Each peak lies above its level, 0.78 over 0.62 and 0.71 over 0.55, so the peak can be told
    // from the level, and the two sides differ.
    left->setFloatValue(0.62f);
    left->setPeakValue(0.78f);
    right->setFloatValue(0.55f);
    right->setPeakValue(0.71f);
    bigButton(&drawer, QRect(116, 24, 88, 52), "Pause All", "bigbutton-icon-pause");
    bigButton(&drawer, QRect(116, 90, 88, 52), "Duck (33%)", "bigbutton-icon-duck");
    auto* stopAll = new CKButton(QRect(20, 156, 80, 22), &drawer);
    stopAll->cell()->setLeftName("footerbutton-leftcap");
    stopAll->cell()->setMiddleName("footerbutton-tile");
    stopAll->cell()->setRightName("footerbutton-rightcap");
    stopAll->cell()->setPressedSuffix("-press");
    stopAll->cell()->setTextColor(QColor::fromRgbF(0.19f, 0.19f, 0.19f, 1.0f));
    stopAll->setTitle("Stop All");

    // Now playing: a titled well with a list and its scroller.
    auto* title = new CKShadowLabel("Now Playing", &drawer);
    title->setGeometry(214, 6, 200, 18);
    title->setFont(ZEPSystemFontOfSize(11));
    title->setStyleSheet("color: #e6e6e6");
    title->setShadow(ZEPShadow{Qt::black, QPointF(0, 1), 1.0});
    auto* well = new CKNinePartImageView(QRect(210, 28, 290, 130), &drawer);
    // Positions from here on are relative to the well, not the drawer. The list ends at x = 4 +
    // 266 = 270 and the scroller starts at 272, which leaves a gap of 2 pixels between them inside
    // the well's width of 290.
    auto* list = new CKDrawerListContainerView(QRect(4, 4, 266, 122), well);
    for (const char* name : {"Thunder Roll", "Door Slam", "Crowd Murmur (loop)", "Phone Ring"})
        list->addRow(row(name));
    auto* scroller = new CKDrawerScroller(well);
    scroller->setFrame(QRect(272, 4, 13, 122));
    // The scroller's numbers are set by hand and not worked out from the four rows. By Qt's scroll
    // bar convention the whole length is 40 + 100 = 140, so a page of 100 covers about 71% of it,
    // and the value 10 puts the thumb a quarter of the way along its travel.
    scroller->setRange(0, 40);
    scroller->setPageStep(100);
    scroller->setValue(10);
    return pictureOfWindow(drawer);
}
