// The list container: rows stacked top to bottom, the empty row, lazy layout.
#include "app/controls/CKListContainerView.h"

#include "support/SettleEventLoop.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using clipdeck::test::settleEventLoop;

namespace {

// The row has no parent yet, since the list takes it over when it is added. The width of 10 is
// arbitrary because the list stretches rows to its own width, while the height is kept.
QWidget* makeRow(int height)
{
    auto* row = new QWidget;
    row->resize(10, height);
    return row;
}

// Keeps every height change the list reports, so tests can check both the last height and how
// often it was told.
struct HeightRecorder : CKListContainerViewDelegate {
    void listContainerView(CKListContainerView*, float from, float to) override { changes.emplace_back(from, to); }
    std::vector<std::pair<float, float>> changes;
};

// A container with an empty row view, as the panes make it.
struct ListFixture {
    // The list is given the address of holder, which works because holder is declared before it
    // and so is built first. As the list's parent, holder also deletes it.
    ListFixture() : list(new CKListContainerView(QRect(0, 0, 200, 100), &holder))
    {
        emptyRow = new QWidget;
        emptyRow->resize(200, 21);
        list->setEmptyRowView(emptyRow);
    }
    QWidget holder;
    CKListContainerView* list;
    QWidget* emptyRow;
};

} // namespace

TEST(CKListContainerViewTest, StacksRowsAtTheirOwnHeightsAndGrowsInsideAScrollArea)
{
    QScrollArea scrollArea;
    scrollArea.resize(220, 200);
    auto* list = new CKListContainerView(QRect(0, 0, 200, 10));
    scrollArea.setWidget(list);
    scrollArea.show();
    HeightRecorder recorder;
    list->setDelegate(&recorder);
    // The middle row is taller, so the positions 0, 21 and 51 can only come from adding up each
    // row's own height.
    QWidget* rows[] = {makeRow(21), makeRow(30), makeRow(21)};
    for (QWidget* row : rows)
        list->addRow(row);
    // Adding rows only asks for a layout; geometry is valid once the event loop has turned.
    settleEventLoop();
    EXPECT_EQ(rows[0]->geometry(), QRect(0, 0, list->width(), 21));
    EXPECT_EQ(rows[1]->geometry(), QRect(0, 21, list->width(), 30));
    EXPECT_EQ(rows[2]->geometry(), QRect(0, 51, list->width(), 21));
    EXPECT_EQ(list->height(), 72);
    // The list was made 200 wide but has to take the width of the viewport, leaving only the
    // height to scroll.
    EXPECT_EQ(list->width(), scrollArea.viewport()->width());
    ASSERT_FALSE(recorder.changes.empty());
    EXPECT_FLOAT_EQ(recorder.changes.back().second, 72);
    EXPECT_EQ(list->rectOfRowAtIndex(1), QRect(0, 21, list->width(), 30));
}

TEST(CKListContainerViewTest, IndexesOutOfRangeAppendOrDoNothing)
{
    ListFixture fixture;
    CKListContainerView& list = *fixture.list;
    QWidget* first = makeRow(21);
    QWidget* second = makeRow(21);
    list.addRow(first);
    list.addRow(second, 7); // past the end: appended
    QWidget* third = makeRow(21);
    // Inserting at 0 pushes the earlier rows down by one, which the three index checks below
    // confirm.
    list.addRow(third, 0);
    EXPECT_EQ(list.numberOfRows(), 3);
    EXPECT_EQ(list.indexOfRow(third), 0);
    EXPECT_EQ(list.indexOfRow(first), 1);
    EXPECT_EQ(list.indexOfRow(second), 2);

    // With three rows the valid indexes are 0 to 2, so 3 is the first one past the end. Removing
    // at any of these must leave the list alone.
    for (int index : {3, 42, -1, CKListContainerView::kNotFound}) {
        list.removeRowAtIndex(index);
        EXPECT_EQ(list.numberOfRows(), 3) << index;
    }
    EXPECT_EQ(list.rowAtIndex(3), nullptr);
    EXPECT_EQ(list.rectOfRowAtIndex(3), QRect());
    EXPECT_EQ(list.rectOfRowAtIndex(CKListContainerView::kNotFound), QRect());
    // The empty row is not one of the list's rows, so looking it up finds nothing.
    EXPECT_EQ(list.indexOfRow(fixture.emptyRow), CKListContainerView::kNotFound);
}

TEST(CKListContainerViewTest, EmptyRowStandsInForNoRows)
{
    ListFixture fixture;
    CKListContainerView& list = *fixture.list;
    // Index 0 gives the empty row although the count is 0, so a non-null result does not mean that
    // the list has rows. Use numberOfRows() for that.
    EXPECT_EQ(list.rowAtIndex(0), fixture.emptyRow);
    EXPECT_EQ(list.numberOfRows(), 0);

    // QPointer becomes null when the widget is deleted, which lets the end of the test see the
    // deletion without touching freed memory.
    QPointer<QWidget> row = makeRow(30);
    list.addRow(row);
    EXPECT_EQ(list.numberOfRows(), 1);
    EXPECT_EQ(list.rowAtIndex(0), row);
    EXPECT_EQ(list.rowAtIndex(1), nullptr); // the empty row went
    EXPECT_FALSE(list.emptyRowIsVisible());

    list.removeRowAtIndex(0);
    EXPECT_EQ(list.rowAtIndex(0), fixture.emptyRow);
    EXPECT_EQ(list.rowAtIndex(1), nullptr);
    EXPECT_EQ(list.numberOfRows(), 0);
    EXPECT_TRUE(list.emptyRowIsVisible());
    settleEventLoop();
    // Delivers pending deleteLater() requests outright, because Qt can hold them back when no
    // event loop is running around the call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(row.isNull()); // a removed row is deleted once the loop turns
    EXPECT_EQ(fixture.emptyRow->y(), 0);
}

TEST(CKListContainerViewTest, EmptyRowFlagCanOnlyBeSwitchedOff)
{
    ListFixture fixture;
    CKListContainerView& list = *fixture.list;
    // The setter ignores true. In this test the flag is switched on by the oddly named call
    // further down, so that call must stay.
    list.setAlwaysDisplaysEmptyRowAtBottom(true);
    EXPECT_FALSE(list.alwaysDisplaysEmptyRowAtBottom());

    // With the flag, the empty row stays below the rows and is not counted as one.
    list.ohNoGCCSeemsToHaveComeDownWithACaseOfStupid();
    list.removeAllRows();
    list.addRow(makeRow(30));
    EXPECT_EQ(list.numberOfRows(), 1);
    // With the flag on, the index just past the last row gives the empty row, while the count
    // remains 1.
    EXPECT_EQ(list.rowAtIndex(1), fixture.emptyRow);
    EXPECT_TRUE(list.emptyRowIsVisible());
    settleEventLoop();
    EXPECT_EQ(fixture.emptyRow->y(), 30);

    // Unlike true, false is obeyed: the empty row leaves the bottom at once and index 1 is null
    // again.
    list.setAlwaysDisplaysEmptyRowAtBottom(false);
    EXPECT_FALSE(list.alwaysDisplaysEmptyRowAtBottom());
    EXPECT_EQ(list.rowAtIndex(1), nullptr);
    EXPECT_EQ(list.numberOfRows(), 1);
}

TEST(CKListContainerViewTest, LayoutRequestsInOnePassGiveOneLayout)
{
    ListFixture fixture;
    CKListContainerView& list = *fixture.list;
    // Runs the layout still pending from the fixture before the delegate is attached, so that only
    // the two requests below can be counted.
    settleEventLoop();
    HeightRecorder recorder;
    list.setDelegate(&recorder);
    list.readjustEverything();
    list.readjustEverything();
    settleEventLoop();
    // The delegate is told once for the pass, even though no row was added or removed in between.
    EXPECT_EQ(recorder.changes.size(), 1u);
}

TEST(CKListContainerViewTest, RowDeletedElsewhereLeavesTheList)
{
    ListFixture fixture;
    QWidget* kept = makeRow(21);
    QWidget* deleted = makeRow(21);
    fixture.list->addRow(kept);
    fixture.list->addRow(deleted);
    // The row is deleted directly, without a call to the list, which has to drop its pointer by
    // itself. The checks follow at once, with no turn of the event loop, so no dangling entry may
    // remain even briefly.
    delete deleted;
    EXPECT_EQ(fixture.list->numberOfRows(), 1);
    EXPECT_EQ(fixture.list->rowAtIndex(0), kept);
}
