// The chain table over a real chain (MDA Overdrive, then MDA Delay): reordering by a drop,
// the one-click bypass, the keys, the selection rules and the selected effect's editor.
#include "EffectsTestSupport.h"

#include "effects/ZEPAudioGraphTableModel.h"
#include "effects/ZEPAudioGraphView.h"
#include "platform/UserDefaults.h"
#include "support/SettleEventLoop.h"

#include "audio/engine/ZEPAudioGraphNode.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>

using namespace effectstest;

namespace {

struct CountingDelegate : ZEPAudioGraphViewDelegate {
    void deleteSelectedAudioUnits(ZEPAudioGraphView*) override { ++deletes; }
    void selectedAudioUnitChanged(ZEPAudioGraphView*) override { ++changes; }
    int deletes = 0;
    int changes = 0;
};

class ChainTableTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        configuration = makeController();
        ASSERT_TRUE(configuration->addNodeWithDictionary({{"uri", kOverdriveURI}}));
        ASSERT_TRUE(configuration->addNodeWithDictionary({{"uri", kDelayURI}}));
        view = std::make_unique<ZEPAudioGraphView>(QRect(0, 0, 300, 200));
        view->setDelegate(&delegate);
        view->setGraph(configuration->audioGraph());
        view->show();
        clipdeck::test::settleEventLoop();
    }
    void TearDown() override
    {
        view.reset();
        configuration.reset();
        EffectsTest::TearDown();
    }
    ZEPGraphTableView* table() const { return view->tableView(); }
    QPoint centreOf(int row, int column) const
    {
        return table()->visualRect(view->model()->index(row, column)).center();
    }
    // A drop on the table's viewport at point carrying data (taken).
    void drop(QMimeData* data, QPoint point)
    {
        // As a drag arrives: it enters, moves to the point, and drops there.
        QDragEnterEvent enter(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table()->viewport(), &enter);
        QDragMoveEvent move(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table()->viewport(), &move);
        QDropEvent event(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        QCoreApplication::sendEvent(table()->viewport(), &event);
        delete data;
        clipdeck::test::settleEventLoop();
    }
    QPoint belowTheRows() const
    {
        const QRect last = table()->visualRect(view->model()->index(view->numberOfRows() - 1, 0));
        return QPoint(last.center().x(), last.bottom() + 20);
    }
    // A fresh chain of the two in the given order, rendered.
    // The table's chain is stored as the custom one soon after each change, and a new
    // controller starts with the stored chain: the reference starts from none.
    std::vector<Float32> referenceRender(const QString& first, const QString& second)
    {
        UserDefaults::standardUserDefaults().removeObjectForKey(ZEPAUConfigurationController::CustomChainKey);
        auto reference = ZEPAUConfigurationController::create(folder.path() + "/Reference");
        reference->addNodeWithDictionary({{"uri", first}});
        reference->addNodeWithDictionary({{"uri", second}});
        EXPECT_EQ(chainURIs(*reference->audioGraph()), (QStringList{first, second}));
        return renderSine(*reference->audioGraph(), 8192);
    }

    std::unique_ptr<ZEPAUConfigurationController> configuration;
    std::unique_ptr<ZEPAudioGraphView> view;
    CountingDelegate delegate;
};

TEST_F(ChainTableTest, DroppingTheFirstRowBelowTheLastMovesItToTheEndAndSelectsIt)
{
    ASSERT_EQ(view->numberOfRows(), 2);
    EXPECT_EQ(view->model()->data(view->model()->index(0, 0)).toString(),
              configuration->audioGraph()->nodes()[0]->properties().value("name").toString());
    drop(ZEPAudioGraphTableModel::movedRowData(0), belowTheRows());

    EXPECT_EQ(chainURIs(*configuration->audioGraph()), (QStringList{kDelayURI, kOverdriveURI}));
    EXPECT_EQ(view->selectedRow(), 1) << "the moved effect's own row";
    ASSERT_EQ(view->selectedAUs().size(), 1u);
    EXPECT_EQ(view->selectedAUs()[0]->node(), configuration->audioGraph()->nodes()[1]->node());

    // The render runs the new order.
    const std::vector<Float32> moved = renderSine(*configuration->audioGraph(), 8192);
    const std::vector<Float32> delayFirst = referenceRender(kDelayURI, kOverdriveURI);
    const std::vector<Float32> overdriveFirst = referenceRender(kOverdriveURI, kDelayURI);
    EXPECT_EQ(moved, delayFirst);
    EXPECT_NE(moved, overdriveFirst);
}

TEST_F(ChainTableTest, ADropWithoutMovedRowsChangesNothing)
{
    auto* data = new QMimeData;
    data->setData(ZEPAudioGraphTableModel::MovedAudioUnitType, QByteArray("0"));
    drop(data, belowTheRows());
    EXPECT_EQ(chainURIs(*configuration->audioGraph()), (QStringList{kOverdriveURI, kDelayURI}));
    EXPECT_EQ(view->selectedRow(), -1);
}

TEST_F(ChainTableTest, AClickInEnabledTogglesBypassWithoutSelecting)
{
    ZEPAudioGraphNode& overdrive = *view->model()->nodes()[0];
    ASSERT_TRUE(overdrive.bypassIsEditable());
    ASSERT_FALSE(overdrive.bypass());
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, centreOf(0, ZEPAudioGraphTableModel::EnabledColumn));
    EXPECT_TRUE(overdrive.bypass());
    EXPECT_EQ(table()->columnClicked(), ZEPAudioGraphTableModel::EnabledIdentifier);
    EXPECT_EQ(view->selectedRow(), -1);
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, centreOf(0, ZEPAudioGraphTableModel::EnabledColumn));
    EXPECT_FALSE(overdrive.bypass());

    // A click on the name selects and makes that effect's editor on the next pass, unshown.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, centreOf(1, ZEPAudioGraphTableModel::NameColumn));
    EXPECT_EQ(view->selectedRow(), 1);
    EXPECT_FALSE(view->auWindowController());
    clipdeck::test::settleEventLoop();
    ASSERT_TRUE(view->auWindowController());
    EXPECT_EQ(view->auWindowController()->editedUnit(), view->model()->nodes()[1]->audioUnit());
    EXPECT_FALSE(view->auWindowController()->window()->isVisible());
    EXPECT_GE(delegate.changes, 1);
}

// The keeper of the chain hears a bypass clicked in the table as a change of the chain: a preset
// selected turns custom, and the chain stored has the effect bypassed.
TEST_F(ChainTableTest, ABypassClickedInTheTableIsAChangeOfTheChainItsKeeperStores)
{
    ASSERT_TRUE(configuration->saveCurrentConfigurationWithName(QStringLiteral("Live")));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, centreOf(0, ZEPAudioGraphTableModel::EnabledColumn));
    ASSERT_TRUE(clipdeck::test::waitUntil([&] { return configuration->selectedPresetName().isEmpty(); }))
        << "the bypass was not heard";
    const QVariantList stored =
        UserDefaults::standardUserDefaults().arrayForKey(ZEPAUConfigurationController::CustomChainKey);
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[1].toMap().value("uri").toString(), kOverdriveURI);
    EXPECT_TRUE(stored[1].toMap().value(kZEPAudioGraphNodeBypassKey).toBool());
}

TEST_F(ChainTableTest, KeysAndSelectionRequestsOutsideTheRowsDoNothingButDeleteAndEscape)
{
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_Delete);
    QTest::keyClick(table(), Qt::Key_Backspace);
    EXPECT_EQ(delegate.deletes, 0) << "nothing selected";

    for (int outside : {-1, 2}) {
        view->setSelectedRow(outside);
        EXPECT_EQ(view->selectedRow(), -1) << outside;
    }
    view->setSelectedRow(0);
    EXPECT_EQ(view->selectedRow(), 0);
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_End})
        QTest::keyClick(table(), key);
    EXPECT_EQ(view->selectedRow(), 0);
    view->setSelectedRow(2);
    EXPECT_EQ(view->selectedRow(), 0);

    QTest::keyClick(table(), Qt::Key_Delete);
    QTest::keyClick(table(), Qt::Key_Backspace);
    EXPECT_EQ(delegate.deletes, 2);
    EXPECT_EQ(view->numberOfRows(), 2) << "the delegate deletes, not the view";

    // Escape closes the table's window.
    QTest::keyClick(table(), Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
}

TEST_F(ChainTableTest, TheViewClosesAndFreesItsEditorWhenItGoes)
{
    view->setSelectedRow(0);
    clipdeck::test::settleEventLoop();
    ASSERT_TRUE(view->auWindowController());
    QPointer<QWidget> editorWindow = view->auWindowController()->window();
    ASSERT_TRUE(editorWindow);
    view.reset();
    EXPECT_FALSE(editorWindow);
}

} // namespace
