// The editor sheet's commands as a user reaches them, in the real sheet over a sound of a
// board on disk: each from its item of the waveform's menu and from its shortcut, what each
// menu enables, Undo and Redo named after their steps, and the sheet following an undo; and
// the times of the part shown while the overview strip is dragged. Return and Escape while a
// marker is named; a silence across a cut, from the keys to what the board plays after OK.
#include "audio/editor/CKAudioFileEditor.h"
#include "editor/sheet/CKAudioEditorOverview.h"
#include "editor/sheet/CKAudioEditorView.h"
#include "editor/sheet/CKEditorCommands.h"
#include "editor/sheet/CKEditorController.h"
#include "editor/sheet/CKEditorWindow.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ZEPEditorProxy.h"

#include "SheetOnABoard.h"
#include "audio/editor/EditorFixtures.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace clipdeck::test;

namespace {

constexpr long long kFrames = 44100 * 3;

class EditorSheetCommands : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sheet.open(makeWAV(sheet.files, QStringLiteral("tone.wav"), kFrames)));
        controller = sheet.controller.get();
        sound = sheet.sound;
        // Shortcuts go to the active window's focus.
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
        view()->setFocus();
        // A fresh sound: its start and end regions, as the commands' cases begin from.
        for (const ZEPAudioRegionRef& region : model()->skippedRegions())
            freshRegions.append(region->copy());
    }
    CKEditorWindow* window() const { return sheet.window(); }
    CKAudioEditorView* view() const { return sheet.view(); }
    CKAudioFileEditor* model() const { return sheet.model(); }
    CKEditorCommands* commands() const { return controller->commands(); }
    QAction* action(CKEditorCommands::Command command) const { return commands()->action(command); }

    // The item as the waveform's menu shows it, enabled or not as it opens.
    QAction* openedMenuItem(CKEditorCommands::Command command) const
    {
        QMenu* menu = view()->commandsMenu();
        emit menu->aboutToShow();
        QAction* item = action(command);
        EXPECT_TRUE(menu->actions().contains(item));
        return item;
    }
    void backToAFreshSound()
    {
        if (QLineEdit* field = view()->markerNameField(); field && field->isVisible())
            view()->endEditingMarkerName();
        ZEPAudioRegionList regions;
        for (const ZEPAudioRegionRef& region : freshRegions)
            regions.append(region->copy());
        model()->setSkippedRegions(regions);
        model()->setMarkers({});
        view()->setSelectedRegion(nullptr);
        controller->undoManager()->removeAllActions();
        view()->setFocus();
    }
    ZEPAudioRegionRef regionStartingAt(SInt64 index) const
    {
        for (const ZEPAudioRegionRef& region : model()->skippedRegions())
            if (region->index() == index)
                return region;
        return nullptr;
    }

    SheetOnABoard sheet;
    CKEditorController* controller = nullptr;
    std::shared_ptr<CKSoundCachedFileSource> sound;
    ZEPAudioRegionList freshRegions;
};

TEST_F(EditorSheetCommands, EachCommandActsFromItsMenuItemAndFromItsShortcut)
{
    const auto select = [this] { view()->setSelectedRegion(ZEPAudioRegion::regionAtIndex(30000, 49999)); };
    const auto twoMarkers = [this] {
        model()->setMarkers({ZEPAudioMarker::markerWithName(QStringLiteral("A"), 10000),
                             ZEPAudioMarker::markerWithName(QStringLiteral("B"), 60000)});
    };
    const auto selectedMarker = [this]() -> SInt64 {
        const ZEPAudioMarkerList selected = model()->selectedMarkers();
        return selected.size() == 1 ? selected.first()->location() : -1;
    };
    const auto deleteOne = [this, select] {
        select();
        view()->deleteSelection();
    };
    struct Case {
        CKEditorCommands::Command command;
        std::function<void()> before;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {CKEditorCommands::Crop, select,
         [this] { return model()->skippedRegions().first()->end() == 29999 && model()->skippedRegions().last()->index() == 50000; }},
        {CKEditorCommands::Silence, select,
         [this] {
             const ZEPAudioRegionRef silence = regionStartingAt(30000);
             return silence && silence->type() == kZEPAudioRegionSilence;
         }},
        {CKEditorCommands::Delete, select,
         [this] {
             const ZEPAudioRegionRef cut = regionStartingAt(30000);
             return cut && cut->type() == kZEPAudioRegionCut && !cut->visible();
         }},
        {CKEditorCommands::AddMarker, [this] { model()->setPlaybackLocation(20000); },
         [this] { return model()->markers().size() == 1 && model()->markers().first()->location() == 20000; }},
        {CKEditorCommands::NextMarker, twoMarkers, [selectedMarker] { return selectedMarker() == 10000; }},
        {CKEditorCommands::PreviousMarker, twoMarkers, [selectedMarker] { return selectedMarker() == 60000; }},
        {CKEditorCommands::SelectAll, [] {},
         [this] {
             const ZEPAudioRegionRef selection = view()->selectedRegion();
             return selection && selection->index() == 0 &&
                    selection->end() >= model()->totalRegionVisible(true)->end();
         }},
        {CKEditorCommands::Undo, deleteOne, [this] { return !regionStartingAt(30000); }},
        {CKEditorCommands::Redo,
         [this, deleteOne] {
             deleteOne();
             controller->undoManager()->undo();
         },
         [this] { return bool(regionStartingAt(30000)); }},
    };
    for (const Case& c : cases) {
        for (bool byShortcut : {false, true}) {
            SCOPED_TRACE(testing::Message() << action(c.command)->text().toStdString()
                                            << (byShortcut ? " by its shortcut" : " from the menu"));
            backToAFreshSound();
            c.before();
            ASSERT_FALSE(c.done());
            QAction* item = openedMenuItem(c.command);
            EXPECT_TRUE(item->isEnabled());
            EXPECT_FALSE(item->shortcut().isEmpty()) << "the menu shows a shortcut";
            emit view()->commandsMenu()->aboutToHide();
            if (byShortcut)
                QTest::keySequence(view(), item->shortcut());
            else
                item->trigger();
            EXPECT_TRUE(c.done());
        }
    }
}

TEST_F(EditorSheetCommands, TheMenusEnableWhatTheViewWouldDoAndTheShortcutsLeaveTheViewsKeysAlone)
{
    backToAFreshSound();
    QMenu* menu = view()->commandsMenu();
    const auto enabled = [&](CKEditorCommands::Command command) { return openedMenuItem(command)->isEnabled(); };
    // Nothing selected, no marker, nothing done.
    for (CKEditorCommands::Command command : {CKEditorCommands::Undo, CKEditorCommands::Redo, CKEditorCommands::Crop,
                                              CKEditorCommands::Silence, CKEditorCommands::Delete,
                                              CKEditorCommands::NextMarker, CKEditorCommands::PreviousMarker})
        EXPECT_FALSE(enabled(command)) << action(command)->text().toStdString();
    EXPECT_TRUE(enabled(CKEditorCommands::AddMarker));
    EXPECT_TRUE(enabled(CKEditorCommands::SelectAll));
    // With a selection: no marker over it; the first frame, which the start region holds
    // while no crop moved it, is heard and edited like any other; the whole sound, from its
    // first frame to its last, is neither deleted nor silenced.
    view()->setSelectedRegion(ZEPAudioRegion::regionAtIndex(30000, 49999));
    EXPECT_FALSE(enabled(CKEditorCommands::AddMarker));
    EXPECT_TRUE(enabled(CKEditorCommands::Silence));
    view()->setSelectedRegion(ZEPAudioRegion::regionAtIndex(0, 0));
    EXPECT_TRUE(enabled(CKEditorCommands::Silence));
    EXPECT_TRUE(enabled(CKEditorCommands::Delete));
    view()->setSelectedRegion(ZEPAudioRegion::regionAtIndex(0, model()->totalLengthVisible(true) - 1));
    EXPECT_FALSE(enabled(CKEditorCommands::Silence));
    EXPECT_FALSE(enabled(CKEditorCommands::Delete));
    EXPECT_TRUE(enabled(CKEditorCommands::Crop));
    // Closed, the menu leaves every shortcut to its command.
    emit menu->aboutToHide();
    EXPECT_TRUE(action(CKEditorCommands::Delete)->isEnabled());

    // The Edit menu of the sheet's menu bar holds the same items.
    QMenu* edit = nullptr;
    for (QAction* top : window()->menuBar()->actions())
        if (top->menu() && top->menu()->actions().contains(action(CKEditorCommands::Undo)))
            edit = top->menu();
    ASSERT_TRUE(edit);
    const auto items = [](QMenu* of) {
        QList<QAction*> found;
        for (QAction* item : of->actions())
            if (!item->isSeparator())
                found << item;
        return found;
    };
    EXPECT_EQ(items(edit), items(menu));

    // In the open menu each item answers a letter of its own.
    QSet<QChar> letters;
    for (QAction* item : items(menu)) {
        const qsizetype amp = item->text().indexOf(QLatin1Char('&'));
        ASSERT_GE(amp, 0) << item->text().toStdString();
        EXPECT_FALSE(letters.contains(item->text().at(amp + 1).toLower())) << item->text().toStdString();
        letters.insert(item->text().at(amp + 1).toLower());
    }

    // No shortcut takes a key the waveform answers itself.
    for (int key : {Qt::Key_Space, Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_Up, Qt::Key_Down,
                    Qt::Key_Delete})
        for (QAction* item : menu->actions())
            for (const QKeySequence& shortcut : item->shortcuts())
                EXPECT_NE(shortcut[0].key(), Qt::Key(key)) << item->text().toStdString();
}

TEST_F(EditorSheetCommands, UndoAndRedoAreNamedAfterTheirStepAndTheSheetFollowsThem)
{
    backToAFreshSound();
    CKAudioEditorOverview* overview = window()->overview();
    // The overview's values as an edit makes them.
    view()->waveformEdited();
    view()->repaint();
    const QList<ZEPAudioWaveformView::TrackSamples> whole = overview->samples();
    view()->setSelectedRegion(ZEPAudioRegion::regionAtIndex(30000, 49999));
    QTest::keySequence(view(), action(CKEditorCommands::Silence)->shortcut());
    view()->repaint();
    ASSERT_NE(overview->samples(), whole) << "the overview shows the silence";
    EXPECT_EQ(openedMenuItem(CKEditorCommands::Undo)->text(), "&Undo Silence");

    QTest::keySequence(view(), action(CKEditorCommands::Undo)->shortcut());
    EXPECT_FALSE(regionStartingAt(30000));
    view()->repaint();
    EXPECT_EQ(overview->samples(), whole) << "and the sound whole again";
    ASSERT_TRUE(view()->selectedRegion()) << "the selection comes back with the undo";
    EXPECT_EQ(view()->selectedRegion()->index(), 30000);
    EXPECT_EQ(openedMenuItem(CKEditorCommands::Redo)->text(), "&Redo Silence");
    emit view()->commandsMenu()->aboutToHide();
    // Ctrl+Y redoes as well.
    QTest::keySequence(view(), QKeySequence(Qt::CTRL | Qt::Key_Y));
    EXPECT_TRUE(regionStartingAt(30000));
    QTest::keySequence(view(), QKeySequence(Qt::CTRL | Qt::Key_Z));

    // A renamed sound, undone from the waveform: the name field shows the name again.
    window()->nameField()->setText(QStringLiteral("Renamed"));
    emit window()->nameField()->textEdited(QStringLiteral("Renamed"));
    ASSERT_TRUE(waitUntil([&] { return controller->undoManager()->canUndo() &&
                                       controller->undoManager()->undoActionName().isEmpty(); }));
    view()->setFocus();
    QTest::keySequence(view(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(window()->nameField()->text(), sound->name());
    EXPECT_EQ(controller->soundSource()->valueForKey("name").toString(), sound->name());
}

// Return and Escape while a marker's name is typed belong to the name: Return ends it,
// Escape drops what was typed (the marker keeps its name, or a new marker the default one),
// and the sheet stays open with every edit. With no name being typed Return is OK again.
TEST_F(EditorSheetCommands, ReturnAndEscapeWhileNamingAMarkerEndTheNameAndLeaveTheSheetOpen)
{
    backToAFreshSound();
    view()->setSelectedRegion(ZEPAudioRegion::regionAtIndex(30000, 49999));
    QTest::keySequence(view(), action(CKEditorCommands::Silence)->shortcut());
    ASSERT_TRUE(regionStartingAt(30000));
    const auto markerAt = [this](SInt64 location) -> ZEPAudioMarkerRef {
        for (const ZEPAudioMarkerRef& marker : model()->markers())
            if (marker->location() == location)
                return marker;
        return nullptr;
    };
    // Adds a marker by its shortcut at location and types text into its name.
    const auto addAndType = [this](SInt64 location, const QString& text) -> QLineEdit* {
        model()->setPlaybackLocation(location);
        view()->setFocus();
        QTest::keySequence(view(), action(CKEditorCommands::AddMarker)->shortcut());
        QLineEdit* field = view()->markerNameField();
        if (!field || !field->isVisible())
            return nullptr;
        QTest::keyClicks(field, text);
        return field;
    };
    const auto sheetStaysOpen = [this](const char* after) {
        EXPECT_TRUE(controller->isShowing()) << after;
        EXPECT_TRUE(window()->isVisible()) << after;
        EXPECT_TRUE(regionStartingAt(30000)) << after << ": the silence is kept";
    };

    QLineEdit* field = addAndType(20000, QStringLiteral("Intro"));
    ASSERT_TRUE(field);
    QTest::keyClick(field, Qt::Key_Return);
    sheetStaysOpen("Return");
    EXPECT_FALSE(field->isVisible());
    ASSERT_TRUE(markerAt(20000));
    EXPECT_EQ(markerAt(20000)->name(), "Intro");

    model()->setPlaybackLocation(60000);
    view()->setFocus();
    QTest::keySequence(view(), action(CKEditorCommands::AddMarker)->shortcut());
    ASSERT_TRUE(field->isVisible());
    const QString defaultName = field->text();
    QTest::keyClicks(field, QStringLiteral("Outro"));
    QTest::keyClick(field, Qt::Key_Escape);
    sheetStaysOpen("Escape on a new marker");
    EXPECT_FALSE(field->isVisible());
    ASSERT_TRUE(markerAt(60000)) << "the marker stays";
    EXPECT_EQ(markerAt(60000)->name(), defaultName);

    // Renaming a marker, abandoned: the name it had, and no step to undo for it.
    const QString undoBefore = controller->undoManager()->undoActionName();
    view()->setEditMarker(markerAt(20000));
    view()->setEditMode(ZEPAudioEditorView::EditMarkerName);
    view()->beginEditingMarkerName();
    QTest::keyClicks(field, QStringLiteral("Other"));
    EXPECT_EQ(markerAt(20000)->name(), "Other") << "the flag shows what is typed";
    QTest::keyClick(field, Qt::Key_Escape);
    sheetStaysOpen("Escape on a renamed marker");
    EXPECT_EQ(markerAt(20000)->name(), "Intro");
    EXPECT_EQ(controller->undoManager()->undoActionName(), undoBefore);

    // No name being typed: Return is the sheet's OK, with the edits.
    view()->setFocus();
    QTest::keyClick(view(), Qt::Key_Return);
    EXPECT_FALSE(controller->isShowing()) << "Return is OK";
    EXPECT_EQ(sound->editorSettings().value("Markers").toList().size(), 2);
}

TEST_F(EditorSheetCommands, DraggingTheOverviewShowsTheTimesOfThePartShown)
{
    CKAudioEditorOverview* overview = window()->overview();
    const QPoint knob = overview->convertRectToQt(overview->knobRect()).center().toPoint();
    QTest::mousePress(overview, Qt::LeftButton, Qt::NoModifier, knob);
    EXPECT_TRUE(view()->showsTimeRange());
    QTest::mouseRelease(overview, Qt::LeftButton, Qt::NoModifier, knob);
    EXPECT_FALSE(view()->showsTimeRange());
}

// A newcomer's steps: a sound of eight one-second tones (300, 400 ... 1000 Hz); 2.0 to 3.0 s
// deleted (Backspace), then 1.6 to 2.6 s of what is left silenced (Ctrl+L), across the cut.
// What the board plays after OK is silent for the whole second selected, the 0.6 s after the
// cut included.
TEST(EditorSheetAcrossACut, SilenceAcrossACutSilencesTheWholeSelectionAfterOK)
{
    constexpr long long kRate = 44100;
    const auto step = [](long long k) {
        const double hz = 300.0 + 100.0 * double(k / kRate);
        return float(0.5 * std::sin(2 * M_PI * hz * double(k) / double(kRate)));
    };
    SheetOnABoard sheet;
    const QString path = writeSoundFile(sheet.files.file("steps.wav"), 8 * kRate, step, step);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(sheet.open(path));
    sheet.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.window()));
    CKAudioEditorView* view = sheet.view();
    view->setFocus();
    // Selections are of the timeline (frame 0 is the start region's, shown in place).
    view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(2 * kRate, 3 * kRate - 1));
    QTest::keyClick(view, Qt::Key_Backspace);
    view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(kRate * 16 / 10, kRate * 26 / 10 - 1));
    QTest::keySequence(view, QKeySequence(Qt::CTRL | Qt::Key_L));
    const QString edited = sheet.model()->audioFile()->path();
    sheet.controller->okClicked();
    ASSERT_FALSE(sheet.controller->isShowing());

    // The board's sound as it plays: its cache file under the stored edits.
    std::unique_ptr<ZEPAudioFileEditor> played = ZEPAudioFileEditor::initWithPath(edited, false);
    ASSERT_TRUE(played);
    played->setSettings(sheet.sound->editorSettings());
    played->repairEdits();
    const EditedRead read = readWholeEdited(*played);
    ASSERT_EQ(read.status, kZEPAudioSourceEndOfData);
    ASSERT_GE(read.frames(), size_t(6 * kRate));
    const auto loudest = [&read](double from, double to) {
        float peak = 0;
        for (auto k = size_t(from * kRate); k < size_t(to * kRate); ++k)
            peak = std::max(peak, std::abs(read.left[k]));
        return peak;
    };
    // Heard 1.6 s to 2.0 s is the file's 1.6 s to 2.0 s, heard 2.0 s to 2.6 s its 3.0 s to 3.6 s
    // (each a frame later: the start region holds the file's first frame).
    EXPECT_EQ(loudest(1.6, 2.0), 0.0f) << "before the cut";
    EXPECT_EQ(loudest(2.0, 2.599), 0.0f) << "after the cut";
    EXPECT_GT(loudest(0.5, 0.9), 0.4f);
    EXPECT_GT(loudest(3.2, 3.8), 0.4f) << "the sound comes back after the selection";
}

} // namespace
