// The main window's skinned controls under Qt's offscreen platform: bezels from named
// images, the drawer slider's wheel, the scroller's shape, the resizer thumb's drag.
#include "app/controls/CKBigButtonCell.h"
#include "app/controls/CKButton.h"
#include "app/controls/CKButtonCell.h"
#include "app/controls/CKDrawerScroller.h"
#include "app/controls/CKDrawerSlider.h"
#include "app/controls/CKListContainerView.h"
#include "app/controls/CKMasterOutputBackgroundView.h"
#include "app/controls/CKNinePartImageView.h"
#include "app/controls/CKPlaybackWindow.h"
#include "app/controls/CKSegmentedControl.h"
#include "app/controls/CKShadowLabel.h"
#include "app/controls/CKWindowVerticalResizerThumb.h"
#include "app/controls/ZEPAudioMeter.h"
#include "platform/ui/ZEPImageNamed.h"
#include "platform/ui/ZEPTextAttributes.h"

#include "../platform/ui/RenderedPicture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Counts the warnings with a given text while it lives.
class WarningCounter {
public:
    // A Qt message handler is a plain function pointer and cannot carry an object, so the wanted
    // text and the count are static. Two counters alive at once would therefore share them, the
    // later one resetting the count of the earlier.
    explicit WarningCounter(const char* text)
    {
        wanted_ = text;
        count_ = 0;
        // The handler in place until now comes back as the return value; the destructor puts it
        // back, so counting ends with the scope.
        previous_ = qInstallMessageHandler(&WarningCounter::handle);
    }
    ~WarningCounter() { qInstallMessageHandler(previous_); }
    int count() const { return count_; }

private:
    // Takes the place of the previous handler without calling it: while a counter lives, other
    // messages are dropped. The type is ignored, so a message of another severity with exactly
    // this text counts too.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (message == wanted_)
            ++count_;
    }
    static inline QString wanted_;
    static inline int count_ = 0;
    QtMessageHandler previous_;
};

// The colour at a point, not premultiplied.
QColor colourAt(const QImage& picture, int x, int y)
{
    // pixel() gives the stored value, which is premultiplied in the pictures made here: red at
    // half opacity is stored as 128, 0, 0 with alpha 128 and comes back as 255, 0, 0 with alpha
    // 128.
    return QColor::fromRgba(qUnpremultiply(picture.pixel(x, y)));
}

// Delivers the event directly, so its effects are complete on return. The buttons are those held
// after the event, hence NoButton for a release. The global position is worked out at each call,
// so it follows a widget that has moved since the last one.
void sendMouse(QWidget& widget, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), widget.mapToGlobal(QPointF(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

QImage bezelOf(CKButtonCell& cell, QSize size)
{
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; clearing them makes any alpha above 0 a sign that the
    // cell drew there.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    cell.drawBezelWithFrame(painter, QRectF(QPointF(0, 0), size));
    return picture;
}

// The drawn pixels' bounding box (alpha above 0).
QRect drawnBox(const QImage& picture)
{
    // A null QRect adds nothing to a union, so the box starts at the first drawn pixel. It stays
    // null, and so empty, when nothing was drawn.
    QRect box;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) > 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(SkinnedControlsTest, EveryImageTheControlsNameIsThere)
{
    const char* names[] = {
        "meter_bg", "meter_lit", "meter_disabled", "drawer-slider-vertical-bg", "drawer-slider-vertical-thumb",
        "drawer-tableviewscrollbg-topcap", "drawer-tableviewscrollbg-tile", "drawer-tableviewscrollbg-bottomcap",
        "drawer-tableviewscrollthumb-topcap", "drawer-tableviewscrollthumb-tile",
        "drawer-tableviewscrollthumb-bottomcap", "drawer-bg-left", "drawer-bg", "drawer-bg-right",
        "footerbutton-leftcap", "footerbutton-tile", "footerbutton-rightcap", "footerbutton-leftcap-press",
        "footerbutton-tile-press", "footerbutton-rightcap-press"};
    for (const char* name : names)
        EXPECT_FALSE(ZEPImageNamed(QString::fromLatin1(name)).isNull()) << name;
    // The nine parts are asked for by suffix alone; the view supplies the rest of each name.
    CKNinePartImageView view(QRect(0, 0, 40, 40));
    for (const char* part : {"-topleft", "-left", "-bottomleft", "-top", "-tile", "-bottom", "-topright", "-right",
                             "-bottomright"})
        EXPECT_FALSE(view.imageWithPartNamed(QString::fromLatin1(part)).isNull()) << part;
}

TEST(SkinnedControlsTest, MissingImageIsReportedOncePerDrawAndTheRestStillDraws)
{
    CKButtonCell cell;
    cell.setLeftName("footerbutton-leftcap");
    cell.setMiddleName("footerbutton-tile");
    cell.setRightName("no-such-image");
    // Installed after the names are set, so that just the messages sent while drawing are counted.
    WarningCounter warnings("Error: No image!");
    const QImage picture = bezelOf(cell, QSize(60, 22));
    EXPECT_EQ(warnings.count(), 1);
    EXPECT_GT(qAlpha(picture.pixel(3, 11)), 0);  // the left cap
    EXPECT_GT(qAlpha(picture.pixel(30, 11)), 0); // the middle
    // The same cell draws again and warns again: the count follows the draws, not the distinct
    // missing names.
    bezelOf(cell, QSize(60, 22));
    EXPECT_EQ(warnings.count(), 2);

    // A bezel made of one full image warns once as well, which takes the running count from 2 to
    // 3.
    CKButtonCell full;
    full.setFullName("no-such-image");
    bezelOf(full, QSize(60, 22));
    EXPECT_EQ(warnings.count(), 3);
}

TEST(SkinnedControlsTest, BezelImageFollowsHighlightThenDisabledState)
{
    struct Case {
        bool highlighted;
        bool enabled;
        QColor colour;
    };
    // Each row sets both states, and the colour tells which of the three images was picked. The
    // last row is the one that fixes the order: both suffixes could apply there, and the
    // highlighted one must be chosen.
    const Case cases[] = {
        {false, true, QColor(255, 0, 0)},  // "testbutton"
        {true, true, QColor(0, 255, 0)},   // "testbutton-press"
        {false, false, QColor(0, 0, 255)}, // "testbutton-disable"
        {true, false, QColor(0, 255, 0)},  // pressed wins over disabled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "highlighted " << c.highlighted << ", enabled " << c.enabled);
        CKButtonCell cell;
        cell.setFullName("testbutton");
        cell.setPressedSuffix("-press");
        cell.setDisabledSuffix("-disable");
        cell.setHighlighted(c.highlighted);
        cell.setEnabled(c.enabled);
        const QImage picture = bezelOf(cell, QSize(30, 20)); // stretched over the frame
        // Opposite corners of the 30 x 20 frame: an image that was not stretched to the whole
        // frame would miss one of them.
        EXPECT_EQ(colourAt(picture, 0, 0), c.colour);
        EXPECT_EQ(colourAt(picture, 29, 19), c.colour);
    }

    // Three-part bezels have no disabled look; the button itself draws at half opacity.
    auto threeParts = std::make_unique<CKButtonCell>();
    // All three parts name the same image, so the colour at the middle does not depend on where
    // one part ends and the next begins.
    threeParts->setLeftName("testbutton");
    threeParts->setMiddleName("testbutton");
    threeParts->setRightName("testbutton");
    threeParts->setPressedSuffix("-press");
    CKButton button(QRect(0, 0, 30, 20), nullptr, std::move(threeParts));
    button.setEnabled(false);
    QColor drawn = colourAt(renderedPicture(button), 15, 10);
    // The red is still 255 because colourAt undoes the premultiplication; the half opacity shows
    // in the alpha alone, 255 / 2 rounded either way.
    EXPECT_EQ(drawn.red(), 255);
    EXPECT_NEAR(drawn.alpha(), 128, 1);
    button.setEnabled(true);
    // Enabled again first, so that the green comes from the pressed image at full opacity.
    button.setDown(true);
    EXPECT_EQ(colourAt(renderedPicture(button), 15, 10), QColor(0, 255, 0));
}

TEST(SkinnedControlsTest, BigButtonDrawsItsStateImageAtItsOwnSizeOnTheBottomEdge)
{
    auto owned = std::make_unique<CKBigButtonCell>();
    // The button takes over the cell, so this plain pointer is for setting the names and must not
    // outlive the button.
    CKBigButtonCell* cell = owned.get();
    cell->setNormalStateName("testbutton");
    cell->setPressedStateName("testbutton-press");
    CKButton button(QRect(0, 0, 10, 10), nullptr, std::move(owned));
    QImage picture = renderedPicture(button);
    // The four points bound the drawn image: columns 0 to 3 and rows 6 to 9 are painted, while row
    // 5 and column 4 are not. That is a 4 x 4 image in the bottom left corner of the 10 x 10
    // button, neither stretched nor centred.
    EXPECT_EQ(colourAt(picture, 0, 9), QColor(255, 0, 0));
    EXPECT_EQ(colourAt(picture, 3, 6), QColor(255, 0, 0));
    EXPECT_EQ(qAlpha(picture.pixel(0, 5)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(4, 9)), 0);
    button.setDown(true);
    EXPECT_EQ(colourAt(renderedPicture(button), 0, 9), QColor(0, 255, 0));
}

TEST(SkinnedControlsTest, BigButtonKeepsItsIconAboveItsTitle)
{
    // The drawer's big buttons with the titles they show; no bezel, so only icon and title draw.
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::white);
    for (const char* title : {"Pause All", "Resume All", "Duck (33%)", "Un-Duck"}) {
        SCOPED_TRACE(title);
        CKButton button(QRect(0, 0, 88, 52), nullptr, std::make_unique<CKBigButtonCell>());
        button.setImage(icon);
        // Icon and title are drawn in separate pictures, since one bounding box over both could
        // not show a gap or an overlap. This relies on neither being placed differently when the
        // other is absent.
        const QRect iconBox = drawnBox(renderedPicture(button));
        button.setImage(QImage());
        button.setTitle(title);
        const QRect titleBox = drawnBox(renderedPicture(button));
        ASSERT_FALSE(iconBox.isEmpty());
        ASSERT_FALSE(titleBox.isEmpty());
        EXPECT_EQ(iconBox.size(), QSize(16, 16));
        // bottom() is the last row inside the box, so a strict comparison means that the two share
        // no row.
        EXPECT_LT(iconBox.bottom(), titleBox.top()) << "the title runs into the icon";
        EXPECT_TRUE(button.rect().contains(titleBox));
        // Centred both ways on the button's width, and the title whole, not elided.
        EXPECT_NEAR(iconBox.center().x(), 44, 1);
        // 44 is half of the button's 88. The tolerance is wider than the icon's because the ink of
        // the letters need not lie evenly within the width of the text.
        EXPECT_NEAR(titleBox.center().x(), 44, 2);
        // Measures the title in the bold 11 point system font; at 88 or less it fits the button's
        // full width without being cut.
        QFont bold = ZEPSystemFontOfSize(11);
        bold.setBold(true);
        EXPECT_LE(QFontMetrics(bold).horizontalAdvance(title), 88);
    }
}

TEST(SkinnedControlsTest, WheelStepMovesDrawerSliderByAHundredthWithOneAction)
{
    struct Case {
        const char* what;
        double minimum, start;
        int angleDelta;
        double expected;
    };
    // An angle delta of 120 is one notch of a common wheel. The pan row tells a fixed step from
    // one scaled to the range: from -1 to 1 the range is 2 wide, and a hundredth of it would give
    // 0.02 instead of 0.01.
    const Case cases[] = {
        {"one step up", 0, 0.5, 120, 0.51},
        {"one step down", 0, 0.5, -120, 0.49},
        {"pan, one step up from the centre", -1, 0, 120, 0.01},
        {"at the top the value stays; the action is still sent", 0, 1.0, 120, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKDrawerSlider slider(QRect(0, 0, 22, 120));
        slider.setMinValue(c.minimum);
        slider.setDoubleValue(c.start);
        std::vector<double> deltasSeenByTheAction;
        // The scroll event can be asked for while the action runs, so it is read inside the slot.
        // A missing event is recorded as 0, which matches no expected delta.
        QObject::connect(&slider, &ZEPSlider::sliderMoved, [&] {
            const QWheelEvent* event = slider.currentScrollEvent();
            deltasSeenByTheAction.push_back(event ? CKDrawerSlider::verticalDeltaOf(*event) : 0);
        });
        // The pixel delta is left empty, so the angle delta alone can move the slider.
        QWheelEvent wheel(QPointF(11, 60), slider.mapToGlobal(QPointF(11, 60)), QPoint(), QPoint(0, c.angleDelta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&slider, &wheel);
        EXPECT_NEAR(slider.doubleValue(), c.expected, 1e-9);
        // Comparing the whole list checks two things: the action was sent exactly once, and it saw
        // the delta in notches, 1 for 120 and -1 for -120.
        EXPECT_EQ(deltasSeenByTheAction, std::vector<double>{c.angleDelta / 120.0});
        // The event lives on the stack of the sender, so a pointer kept after delivery would
        // dangle.
        EXPECT_EQ(slider.currentScrollEvent(), nullptr);
    }
}

TEST(SkinnedControlsTest, DrawerScrollerIsThirteenWideWithoutArrowsOrPaging)
{
    CKDrawerScroller scroller;
    scroller.setGeometry(0, 0, 20, 100);
    // The width asked for was 20; both setGeometry and setFrame must end at 13 and leave the
    // height and position as given.
    EXPECT_EQ(scroller.width(), 13);
    scroller.setFrame(QRect(5, 0, 20, 120));
    EXPECT_EQ(scroller.geometry(), QRect(5, 0, 13, 120));

    // These values give the knob its length: page step over range plus page step, 50 / (100 + 50),
    // is a third of the slot's 120, so 40.
    scroller.setRange(0, 100);
    scroller.setPageStep(50);
    using Part = CKDrawerScroller::Part;
    for (Part part : {Part::DecrementPage, Part::IncrementPage, Part::DecrementLine, Part::IncrementLine})
        EXPECT_TRUE(scroller.rectForPart(part).isEmpty());
    EXPECT_EQ(scroller.rectForPart(Part::KnobSlot), QRectF(0, 0, 13, 120));
    const QRectF knob = scroller.rectForPart(Part::Knob);
    EXPECT_EQ(knob, QRectF(2, 0, 13, 40));

    // Dragging the knob halfway down its travel scrolls halfway; a press beside it does not.
    sendMouse(scroller, QEvent::MouseButtonPress, QPoint(6, 20), Qt::LeftButton);
    // The knob can travel 120 - 40 = 80. Moving it from 20 to 60 is 40, half of that, and half of
    // the range 0 to 100 is 50.
    sendMouse(scroller, QEvent::MouseMove, QPoint(6, 60), Qt::LeftButton);
    sendMouse(scroller, QEvent::MouseButtonRelease, QPoint(6, 60), Qt::NoButton);
    EXPECT_EQ(scroller.value(), 50);
    // After the drag the knob covers 40 to 80, so a press at 5 lands on the empty slot above it. A
    // scroller that pages would go back by 50 here.
    sendMouse(scroller, QEvent::MouseButtonPress, QPoint(6, 5), Qt::LeftButton);
    sendMouse(scroller, QEvent::MouseButtonRelease, QPoint(6, 5), Qt::NoButton);
    EXPECT_EQ(scroller.value(), 50);
}

namespace {

// A delegate that lets the window shrink by up to 30 and records what it was told.
struct ThumbDelegate : CKWindowVerticalResizerThumbDelegate {
    void didStartDraggingThumb(CKWindowVerticalResizerThumb*) override { ++starts; }
    float thumbShouldResizeToOffset(CKWindowVerticalResizerThumb*, float dy) override
    {
        // Records the offset as the thumb asked for it, before the limit, so a test can tell what
        // was asked from what was granted.
        asked.push_back(dy);
        // Limits upward drags only: 50 becomes 30, while a negative offset, which would make the
        // window taller, passes unchanged.
        return std::min(dy, 30.0f);
    }
    void thumbDidFinishDraggingToOffset(CKWindowVerticalResizerThumb*, float offset) override
    {
        finished.push_back(offset);
    }
    int starts = 0;
    std::vector<float> asked;
    std::vector<float> finished;
};

// A 400 x 300 window at (100, 100) with the thumb at its bottom, centred.
struct ThumbFixture {
    ThumbFixture() : thumb(QRect(190, 280, 20, 20), &window)
    {
        window.setGeometry(100, 100, 400, 300);
        thumb.setDelegate(&delegate);
    }
    // Declared before the thumb, so it exists when the thumb is given its address and is destroyed
    // after it. A QWidget deletes the children it still has, and the thumb is a member that must
    // not be deleted that way.
    QWidget window;
    CKWindowVerticalResizerThumb thumb;
    ThumbDelegate delegate;
};

} // namespace

TEST(SkinnedControlsTest, ThumbDragResizesTheWindowKeepingItsTopEdge)
{
    ThumbFixture fixture;
    QWidget& window = fixture.window;
    CKWindowVerticalResizerThumb& thumb = fixture.thumb;
    ThumbDelegate& delegate = fixture.delegate;

    // The thumb's corner is at (290, 380) on the screen, so this press is at (300, 390), the point
    // from which the offsets are measured.
    sendMouse(thumb, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
    EXPECT_EQ(delegate.starts, 1);
    // 20 up: the window loses 20 at the bottom. The offset is taken from the start, so the
    // thumb's own move with the window does not count.
    sendMouse(thumb, QEvent::MouseMove, QPoint(10, -10), Qt::LeftButton);
    EXPECT_EQ(window.geometry(), QRect(100, 100, 400, 280));
    // 50 up: the delegate holds it at 30.
    const QPoint fiftyUp = thumb.mapFromGlobal(QPoint(300, 390 - 50));
    // The point was mapped from the screen because the thumb has moved up with the window's bottom
    // edge; a local point of (10, -40) would no longer be 50 above the press.
    sendMouse(thumb, QEvent::MouseMove, fiftyUp, Qt::LeftButton);
    EXPECT_EQ(window.geometry(), QRect(100, 100, 400, 270));
    sendMouse(thumb, QEvent::MouseButtonRelease, fiftyUp, Qt::NoButton);
    // Two moves and the release each ask the delegate. The third offset is not compared: the
    // release reuses a local point although the window has shrunk by another 10 since it was
    // mapped.
    ASSERT_EQ(delegate.asked.size(), 3u);
    EXPECT_FLOAT_EQ(delegate.asked[0], 20);
    EXPECT_FLOAT_EQ(delegate.asked[1], 50);
    ASSERT_EQ(delegate.finished.size(), 1u);
    EXPECT_FLOAT_EQ(delegate.finished[0], 30);
    EXPECT_FALSE(thumb.isDragging());
}

TEST(SkinnedControlsTest, DoubleClickOnTheThumbDragsNothing)
{
    ThumbFixture fixture;
    QWidget& window = fixture.window;
    CKWindowVerticalResizerThumb& thumb = fixture.thumb;
    ThumbDelegate& delegate = fixture.delegate;

    // The first click of the pair is a click (offset 0); the second press starts nothing.
    sendMouse(thumb, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
    sendMouse(thumb, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::NoButton);
    ASSERT_EQ(delegate.finished.size(), 1u);
    EXPECT_FLOAT_EQ(delegate.finished[0], 0);
    // Assigning in place clears the records but keeps the object's address, so the pointer that
    // the thumb holds stays valid.
    delegate = ThumbDelegate();

    // Qt sends a double click event in place of the second press. The move that follows goes 50 up
    // and would shrink the window if a drag had begun.
    sendMouse(thumb, QEvent::MouseButtonDblClick, QPoint(10, 10), Qt::LeftButton);
    sendMouse(thumb, QEvent::MouseMove, QPoint(10, -40), Qt::LeftButton);
    sendMouse(thumb, QEvent::MouseButtonRelease, QPoint(10, -40), Qt::NoButton);
    EXPECT_EQ(delegate.starts, 0);
    EXPECT_TRUE(delegate.asked.empty());
    EXPECT_TRUE(delegate.finished.empty());
    EXPECT_EQ(window.geometry(), QRect(100, 100, 400, 300));
}

TEST(SkinnedControlsTest, NoControlTakesTheKeyboardFocus)
{
    std::vector<std::unique_ptr<QWidget>> controls;
    controls.push_back(std::make_unique<CKButton>(QRect(0, 0, 60, 22)));
    controls.push_back(std::make_unique<CKDrawerSlider>(QRect(0, 0, 22, 120)));
    controls.push_back(std::make_unique<CKDrawerScroller>());
    controls.push_back(std::make_unique<CKWindowVerticalResizerThumb>(QRect(0, 0, 20, 20)));
    controls.push_back(std::make_unique<ZEPAudioMeter>(QRect(0, 0, 10, 100)));
    controls.push_back(std::make_unique<CKShadowLabel>("Now Playing"));
    controls.push_back(std::make_unique<CKNinePartImageView>(QRect(0, 0, 40, 40)));
    controls.push_back(std::make_unique<CKMasterOutputBackgroundView>(QRect(0, 0, 40, 179)));
    controls.push_back(std::make_unique<CKListContainerView>(QRect(0, 0, 200, 100)));
    controls.push_back(std::make_unique<CKSegmentedControl>());
    // Checked through the base class in one loop, so a new control needs just one more line above;
    // the class name tells which one failed.
    for (const auto& control : controls)
        EXPECT_EQ(control->focusPolicy(), Qt::NoFocus) << control->metaObject()->className();
}

TEST(SkinnedControlsTest, SegmentSendsItsTagOnlyForAReleaseOverTheEnabledSegmentPressed)
{
    CKSegmentedControl control;
    control.addSegment(-1, QImage(), "Previous");
    control.addSegment(1, QImage(), "Next");
    ASSERT_EQ(control.size(), QSize(2 * CKSegmentedControl::kSegmentWidth, CKSegmentedControl::kHeight));
    QList<int> clicked;
    QObject::connect(&control, &CKSegmentedControl::segmentClicked, [&](int tag) { clicked << tag; });
    const QPoint first = control.rectForSegment(0).center();
    const QPoint second = control.rectForSegment(1).center();
    // The move is sent with the button held before the release, so the control sees the pointer
    // leave the pressed segment as it would in a real drag.
    const auto gesture = [&](QPoint press, QPoint release) {
        sendMouse(control, QEvent::MouseButtonPress, press, Qt::LeftButton);
        sendMouse(control, QEvent::MouseMove, release, Qt::LeftButton);
        sendMouse(control, QEvent::MouseButtonRelease, release, Qt::NoButton);
    };
    // The second segment goes first, so the expected list 1, -1 shows that the tags are sent, and
    // in the order of the clicks, not the positions 0 and 1.
    gesture(second, second);
    gesture(first, first);
    gesture(first, second); // dragged off onto the other segment
    gesture(second, QPoint(-5, 5)); // dragged off the control
    gesture(QPoint(200, 5), QPoint(200, 5)); // beside the segments
    EXPECT_EQ(clicked, (QList<int>{1, -1}));

    // Segments are enabled by tag but located by position: tag 1 is the segment at position 1,
    // while tag -1 is the one at position 0.
    control.setSegmentEnabled(1, false);
    EXPECT_FALSE(control.isSegmentEnabled(1));
    EXPECT_TRUE(control.isSegmentEnabled(-1));
    gesture(second, second);
    EXPECT_EQ(clicked, (QList<int>{1, -1}));
    // Turned off while held down: the release does nothing.
    sendMouse(control, QEvent::MouseButtonPress, first, Qt::LeftButton);
    // The segment was enabled at the press, so the state has to be looked at again on release for
    // nothing to be sent.
    control.setSegmentEnabled(-1, false);
    sendMouse(control, QEvent::MouseButtonRelease, first, Qt::NoButton);
    EXPECT_EQ(clicked, (QList<int>{1, -1}));
}

TEST(SkinnedControlsTest, DrawerBackgroundIsRecomposedAfterAResize)
{
    CKMasterOutputBackgroundView view(QRect(0, 0, 300, 179));
    view.setLeftImage(solidImage(Qt::red, 8, 179));
    view.setCenterImage(solidImage(Qt::green, 1, 179));
    view.setRightImage(solidImage(Qt::blue, 8, 179));
    // Asking for the picture here makes sure that one of the old width exists before the resize,
    // which must then be replaced.
    EXPECT_EQ(view.cachedImage().size(), QSize(300, 179));
    view.resize(500, 179);
    const QImage picture = renderedPicture(view);
    // At the new width the right image covers columns 492 to 499. A picture left at 300 wide would
    // have nothing at 495.
    EXPECT_EQ(colourAt(picture, 495, 90), QColor(Qt::blue));
    EXPECT_EQ(colourAt(picture, 250, 90), QColor(Qt::green));
}

TEST(SkinnedControlsTest, PlaybackWindowFloatsOnRequestAndNeverTakesTheKeyboard)
{
    CKPlaybackWindow panel;
    EXPECT_FALSE(panel.isFloatingWindow());
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    panel.show();
    panel.setFloatingWindow(true);
    EXPECT_TRUE(panel.isFloatingWindow());
    // Qt hides a widget when setWindowFlags changes its flags, so a shown panel has to be visible
    // again after the switch.
    EXPECT_TRUE(panel.isVisible());
    panel.setFloatingWindow(false);
    EXPECT_FALSE(panel.isFloatingWindow());
}
