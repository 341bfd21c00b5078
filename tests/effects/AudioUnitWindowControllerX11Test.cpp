/*
 * Runs the editor windows on a real X server: a plug-in's own UI inside a bubble, values and
 * resizes passing both ways, the bubble following its parent. The fixture's open() returns a
 * controller whose bubble is already exposed and fully faded in, so tests can go straight to the
 * view and its UI. Plug-in UIs work on idle ticks, hence the waits around what they are told or
 * draw. The last test also saves its screen pictures into the source tree's docs folder.
 */
#include "EditorTestSupport.h"

#include "effects/CKAudioUnitWindowController.h"
#include "effects/CKResizingAttachedWindow.h"
#include "effects/ZEPAUPluginView.h"
#include "platform/plugins/LV2PluginUI.h"
#include "support/ServerRequirement.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <xcb/xcb.h>

#include <cmath>

using namespace clipdeck::test;

// No leak check in this program: the plug-in's OpenGL editor loads Mesa's software driver,
// which Mesa unloads again, leaving allocations that LeakSanitizer can neither attribute
// nor suppress. The same editor code runs leak-checked in the offscreen tests.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

// The X11 parent of window, or 0.
uintptr_t parentOfWindow(uintptr_t window)
{
    // A connection of its own is enough, because window ids hold for the whole server, whichever
    // client made the window.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    uintptr_t parent = 0;
    // A failed query gives a null reply and leaves parent at 0. A reply that does come is
    // allocated by xcb and has to be freed here.
    if (xcb_query_tree_reply_t* reply =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, xcb_window_t(window)), nullptr)) {
        parent = reply->parent;
        free(reply);
    }
    xcb_disconnect(connection);
    return parent;
}

// The source tree's docs/ folder, found upward from the test data folder.
QString docsFolder()
{
    QDir dir(qEnvironmentVariable("CLIPDECK_TEST_DATA"));
    // Climbs until a folder holds the marker file. cdUp() fails at the root, which ends the loop
    // when no folder has it.
    while (!dir.exists(QStringLiteral("docs/remote-protocol.md")) && dir.cdUp()) {
    }
    return dir.filePath(QStringLiteral("docs"));
}

// What the X server shows of a window (its children included, the plugin's own among them).
QImage grabFromScreen(QWidget* window)
{
    // Grabs from the root window (id 0) because a plug-in's window paints outside Qt and would be
    // missing from a widget's own rendering. The widget must be a top-level one, as its x and y
    // are used as screen positions.
    return QGuiApplication::primaryScreen()->grabWindow(0, window->x(), window->y(), window->width(), window->height())
        .toImage();
}

// One colour everywhere: nothing was drawn.
bool isBlank(const QImage& picture)
{
    // Compares every second pixel of every second row with the top left one. An empty picture runs
    // no loop and counts as blank, so a caller waiting for content goes on waiting.
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            if (picture.pixel(x, y) != picture.pixel(0, 0))
                return false;
    return true;
}

UInt32 portWithSymbol(const LV2EffectUnit& unit, const char* symbol)
{
    for (const LV2ControlPort& port : unit.plugin().controlInputs)
        if (port.symbol == QLatin1String(symbol))
            return port.index;
    ADD_FAILURE() << "no port " << symbol;
    // The failure is recorded but does not stop the test, which goes on with port 0.
    return 0;
}

class X11EditorWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useTestPlugins(); }
    void SetUp() override
    {
        // The parent query and the embedded UI need X11 itself, so another Qt platform will not
        // do.
        CLIPDECK_REQUIRE_SERVER(QGuiApplication::platformName() == QLatin1String("xcb"), "Xvfb");
        anchor.setWindowTitle(QStringLiteral("Effects"));
        anchor.setGeometry(40, 500, 560, 200);
        anchor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor, kLoadedWait));
    }
    std::shared_ptr<CKAudioUnitWindowController> open(AudioUnit* unit, bool forceGeneric)
    {
        auto controller = CKAudioUnitWindowController::create(unit, forceGeneric, &delegate, QSize(400, 300),
                                                              &anchor, QPointF(500, 160));
        // Null is passed on for the caller to assert. The checks inside are EXPECTs because ASSERT
        // cannot be used in a function that returns a value.
        if (controller) {
            controller->showWindow();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->bubbleWindow(), kLoadedWait));
            EXPECT_TRUE(QTest::qWaitFor([&] { return controller->bubbleWindow()->windowOpacity() == 1.0; }, kLoadedWait));
        }
        return controller;
    }
    QWidget anchor;
    RecordingDelegate delegate;
};

TEST_F(X11EditorWindows, TheEqualisersOwnX11EditorEmbedsInTheBubble)
{
    auto unit = makeEffect(kThreeBandEQURI);
    ASSERT_TRUE(unit);
    auto controller = open(unit.get(), false);
    ASSERT_TRUE(controller) << "an X11 UI with the features we give";
    auto* view = qobject_cast<ZEPAUPluginView*>(controller->cocoaView());
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->pluginUI()) << "opened when the bubble was shown";
    const uintptr_t uiWindow = view->pluginUI()->window();
    ASSERT_NE(uiWindow, 0u);
    // find() knows only widgets of this process, so a result proves that the UI's parent is ours
    // and not, say, the root window.
    QWidget* socketWidget = QWidget::find(WId(parentOfWindow(uiWindow)));
    ASSERT_TRUE(socketWidget) << "the UI lives in a window of ours";
    EXPECT_EQ(socketWidget->window(), controller->bubbleWindow());
    EXPECT_FALSE(view->size().isEmpty());
    // The view has a margin of 10 on either side, so the bubble is at least 20 wider.
    EXPECT_GE(controller->bubbleWindow()->width(), view->width() + 20);

    // The unforced matrix's other half: no UI, or only a Gtk one, gives nothing here too.
    for (const char* uri : {kMdaDelayURI, kScopeURI}) {
        auto other = makeEffect(uri);
        EXPECT_FALSE(CKAudioUnitWindowController::create(other.get(), false, &delegate, QSize(400, 300), &anchor,
                                                         QPointF(500, 160)))
            << uri;
    }
}

TEST_F(X11EditorWindows, WritesOfTheUIAreHeardAndValuesSetElsewhereReachIt)
{
    auto unit = makeEffect(kThreeBandEQURI);
    ASSERT_TRUE(unit);
    OfflineRender render(unit.get());
    auto controller = open(unit.get(), false);
    ASSERT_TRUE(controller);
    // Belongs to the view, so it is good only while the controller keeps that view.
    LV2PluginUI* ui = qobject_cast<ZEPAUPluginView*>(controller->cocoaView())->pluginUI();
    const UInt32 master = portWithSymbol(*unit, "master");
    const UInt32 low = portWithSymbol(*unit, "low");
    // NaN marks a port whose value the UI has not been told yet. Waiting here keeps that first
    // round of values apart from the changes made below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !std::isnan(ui->valueSentToUI(master)); }, kLoadedWait))
        << "the first idle tick tells the UI every value";

    const std::vector<Float32> before = render.render();
    ParameterListener listener(unit.get());
    // Takes the path of a knob turned in the UI: the write must reach the unit, and the unit's
    // listeners after it.
    ui->portWrite(master, -24.0f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.count > 0; }, kLoadedWait));
    EXPECT_EQ(listener.lastID, master);
    EXPECT_FLOAT_EQ(listener.lastValue, -24.0f);
    // This block is dropped, so the one compared starts 1024 frames after the change was heard.
    render.render();
    const std::vector<Float32> after = render.render();
    // -24 dB is a factor of about 0.063, far below the half asked for. Magnitudes are compared
    // because frame 512 of the tone and frame 2560, read here, lie in half-waves of opposite sign.
    EXPECT_LT(std::abs(after[512]), 0.5 * std::abs(before[512])) << "-24 dB is heard";

    const AudioUnitParameter parameter{unit.get(), low, kAudioUnitScope_Global, 0};
    AUParameterSet(nullptr, nullptr, &parameter, 6.0f, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui->valueSentToUI(low) == 6.0f; }, kLoadedWait));
}

TEST_F(X11EditorWindows, AResizeAskedByTheUIReachesTheDelegateAndTheBubble)
{
    auto unit = makeEffect(kThreeBandEQURI);
    ASSERT_TRUE(unit);
    auto controller = open(unit.get(), false);
    ASSERT_TRUE(controller);
    auto* view = qobject_cast<ZEPAUPluginView*>(controller->cocoaView());
    // Drops sizes noted while the editor opened, so that the count of one below stands for this
    // request alone.
    delegate.sizes.clear();
    const QSize wanted = view->size() + QSize(60, 40);
    // 0 means success in LV2's resize feature. The checks that follow do not wait, so the whole
    // resize must be done before requestSize() returns.
    EXPECT_EQ(view->pluginUI()->requestSize(wanted), 0);
    ASSERT_EQ(delegate.sizes.size(), 1u);
    EXPECT_EQ(delegate.sizes[0], wanted);
    EXPECT_EQ(delegate.resizedWindow, controller->bubbleWindow());
    EXPECT_EQ(view->size(), wanted);
    EXPECT_EQ(controller->bubbleWindow()->containerView()->size(), wanted + QSize(20, 20));
}

TEST_F(X11EditorWindows, MovingTheParentWindowMovesTheBubbleByTheSameAmount)
{
    auto unit = makeEffect(kMdaDelayURI);
    auto controller = open(unit.get(), true);
    ASSERT_TRUE(controller);
    QWidget* bubble = controller->bubbleWindow();
    const QPoint before = bubble->pos();
    anchor.move(anchor.pos() + QPoint(30, 25));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bubble->pos() == before + QPoint(30, 25); }, kLoadedWait));
}

TEST_F(X11EditorWindows, PicturesOfBothKindsOfEditor)
{
    struct Shot {
        const char* uri;
        bool forceGeneric;
        const char* fileName;
    } shots[] = {
        {kMdaDelayURI, true, "effect-editor-generic.png"},
        {kThreeBandEQURI, false, "effect-editor-own.png"},
    };
    for (const Shot& shot : shots) {
        auto unit = makeEffect(shot.uri);
        ASSERT_TRUE(unit);
        auto controller = open(unit.get(), shot.forceGeneric);
        ASSERT_TRUE(controller) << shot.uri;
        // Declared outside the wait, so the picture saved is the very one that passed the check.
        QImage picture;
        // The plugin draws on its own idle ticks: wait until the picture shows something.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            picture = grabFromScreen(controller->bubbleWindow());
            // Cuts 20 pixels off the left, top and right and 40 off the bottom, so the bubble's
            // own edge does not pass for something the editor drew.
            return !isBlank(picture.copy(picture.rect().adjusted(20, 20, -20, -40)));
        }, kLoadedWait)) << shot.fileName;
        ASSERT_TRUE(picture.save(QDir(docsFolder()).filePath(QString::fromUtf8(shot.fileName))));
        // Both bubbles point at the same spot of the anchor, so this one goes before the next is
        // opened and grabbed from the screen.
        controller->close(false);
    }
}

} // namespace
