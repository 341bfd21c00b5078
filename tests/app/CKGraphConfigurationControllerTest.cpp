// The drawer's effects pane over a real master chain of installed plugins: the presets menu
// and its buttons, adding from "Add Effect", the editor bubble of a row, saving over a preset,
// deleting one, "None", and the pane's narrowest layout.
#include "app/drawer/CKGraphConfigurationController.h"

#include "app/controls/CKButton.h"
#include "app/controls/CKListContainerView.h"
#include "app/controls/CKNinePartImageView.h"

#include "EffectsTestSupport.h"
#include "effects/CKAudioUnitWindowController.h"
#include "effects/CKResizingAttachedWindow.h"
#include "effects/ZEPAUEffectsPopUpButton.h"
#include "effects/ZEPAudioUnits.h"
#include "effects/ZEPSavePresetSheetController.h"
#include "platform/ui/ZEPImageButton.h"
#include "platform/ui/ZEPPopUpButton.h"
#include "support/SettleEventLoop.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace effectstest;
using clipdeck::test::waitUntil;

namespace {

// Separators become "-", so a whole menu, grouping included, can be compared with one list of
// strings.
QStringList titles(const QMenu* menu)
{
    QStringList result;
    for (const QAction* item : menu->actions())
        result.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    return result;
}

// The item of the Add Effect menu (or its submenus) whose title ends with name.
QAction* findItem(QMenu* menu, const QString& name)
{
    // The search goes depth first and returns the first match in menu order. An item that opens a
    // submenu is only descended into, and its own title is never compared.
    for (QAction* item : menu->actions()) {
        if (item->menu()) {
            if (QAction* found = findItem(item->menu(), name))
                return found;
        } else if (item->text().endsWith(name)) {
            return item;
        }
    }
    return nullptr;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the pane in a visible window over a real configuration controller. Each test calls
// makePane() itself, so that it can first arrange the defaults and preset files that the
// configuration starts from.
class EffectsPaneTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        ZEPAudioUnits& catalogue = ZEPAudioUnits::sharedAudioUnits();
        // The catalogue is shared by the whole process: a scan is started only if none has
        // finished or is under way, so later tests reuse the first one's result.
        if (!catalogue.isLoaded() && !catalogue.isLoading())
            catalogue.reloadThreaded();
        // The tests choose units by title from the Add Effect menu, which needs the finished scan.
        ASSERT_TRUE(waitUntil([&] { return catalogue.isLoaded() && !catalogue.isLoading(); }));
        window.resize(700, 400);
        window.show();
    }
    void TearDown() override
    {
        // The pane was given plain pointers to the configuration and its audio graph, so it has to
        // go before them, and both go before the base class cleans up.
        pane.reset();
        configuration.reset();
        EffectsTest::TearDown();
    }
    void makePane()
    {
        // Assigning here destroys any earlier configuration, so a test that calls makePane() twice
        // must reset the old pane first.
        configuration = makeController();
        pane = std::make_unique<CKGraphConfigurationController>(configuration->audioGraph(), configuration.get());
        pane->view()->setParent(&window);
        pane->view()->setGeometry(300, 100, 320, 179);
        pane->view()->show();
        // Lets pending layout and queued updates run, so that callers can read rows and geometry
        // straight away.
        clipdeck::test::settleEventLoop();
    }
    // Chooses the unit named name from the Add Effect menu, as a user does.
    void addFromMenu(const QString& name)
    {
        // The signal makes the menu bring itself up to date as if it were opening, without a popup
        // on the screen. The item is looked up only afterwards, so that it comes from the current
        // menu.
        emit pane->addEffectPopUp()->menu()->aboutToShow();
        QAction* item = findItem(pane->addEffectPopUp()->menu(), name);
        ASSERT_TRUE(item) << name.toStdString();
        ASSERT_TRUE(item->isEnabled()) << name.toStdString();
        item->trigger();
        clipdeck::test::settleEventLoop();
    }
    QStringList presetTitles() const { return titles(pane->presetsPopUp()->menu()); }
    QString selectedPreset() const { return pane->presetsPopUp()->titleOfSelectedItem(); }
    int rows() const { return pane->audioUnitsList()->numberOfRows(); }
    void clickInfo(int row)
    {
        // A missing row fails here instead of crashing on the next line. The assertion leaves only
        // this helper, and the calling test goes on.
        ASSERT_TRUE(pane->rowAtIndex(row));
        pane->rowAtIndex(row)->infoButton()->click();
    }
    // The bubble's frame on the screen (y-down).
    QRect bubbleFrame() const { return pane->audioUnitWindowController()->bubbleWindow()->geometry(); }

    // Members are destroyed in reverse order, so even without TearDown the pane would go first,
    // then the configuration, then the window holding the view.
    QWidget window;
    std::unique_ptr<ZEPAUConfigurationController> configuration;
    std::unique_ptr<CKGraphConfigurationController> pane;
};

TEST_F(EffectsPaneTest, PresetsMenuAndButtonsFollowTheChainAndTheSelection)
{
    // Saving is offered only for a chain that has units and is not already a preset, deleting only
    // while a stored preset is selected. The menu's preset group, with its extra separator,
    // appears only when there is a preset.
    struct Case {
        const char* what;
        bool storedPreset;
        bool unitInChain;
        bool presetSelected;
        QStringList menu;
        QString selected;
        bool canSave;
        bool canDelete;
    };
    const std::vector<Case> cases{
        {"no preset, empty chain", false, false, false, {"None", "-", "Custom"}, "None", false, false},
        {"no preset, a custom chain", false, true, false, {"None", "-", "Custom"}, "Custom", true, false},
        {"one preset, a custom chain", true, true, false, {"None", "-", "Live", "-", "Custom"}, "Custom", true, false},
        {"one preset, selected", true, true, true, {"None", "-", "Live", "-", "Custom"}, "Live", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts with no selection, no stored chain and no "Live" file. This has to
        // happen before makePane(), which creates the configuration, or the previous case would
        // show through.
        UserDefaults::standardUserDefaults().removeObjectForKey(ZEPAUConfigurationController::SelectedPresetKey);
        UserDefaults::standardUserDefaults().removeObjectForKey(ZEPAUConfigurationController::CustomChainKey);
        QFile::remove(presetPath("Live"));
        makePane();
        if (c.unitInChain)
            addFromMenu("MDA Delay");
        if (c.storedPreset) {
            const QString keep = configuration->selectedPresetName();
            // Saving also makes "Live" the selection. For the case where it should not be
            // selected, markAsCustom() takes the selection back and leaves the file and the chain
            // as they are.
            ASSERT_TRUE(configuration->saveCurrentConfigurationWithName("Live"));
            if (!c.presetSelected)
                configuration->markAsCustom();
            // The preset was saved on the configuration directly and not through the pane's own
            // button, so the pane is told to build its menu again.
            pane->updatePresetsMenu();
            clipdeck::test::settleEventLoop();
        }
        EXPECT_EQ(presetTitles(), c.menu);
        EXPECT_FALSE(pane->presetsPopUp()->menu()->actions().last()->isEnabled()) << "Custom is never chosen";
        EXPECT_EQ(selectedPreset(), c.selected);
        EXPECT_EQ(pane->addPresetButton()->isEnabled(), c.canSave);
        EXPECT_EQ(pane->deletePresetButton()->isEnabled(), c.canDelete);
        // The pane goes before the configuration it points to, and both are gone before the next
        // case clears the stored state.
        pane.reset();
        configuration.reset();
    }
}

TEST_F(EffectsPaneTest, AddingFromTheMenuAddsARowTurnsCustomAndASecondConverterIsOffered)
{
    makePane();
    addFromMenu("MDA Delay");
    ASSERT_EQ(rows(), 1);
    EXPECT_TRUE(pane->rowAtIndex(0)->filterLabel()->text().endsWith(QStringLiteral("MDA Delay")));
    EXPECT_EQ(chainURIs(*configuration->audioGraph()), QStringList{kDelayURI});
    EXPECT_EQ(selectedPreset(), QStringLiteral("Custom"));
    // The button goes back to its own title after a pick: it is a menu of actions and does not
    // keep a selection.
    EXPECT_EQ(pane->addEffectPopUp()->titleOfSelectedItem(), ZEPAUEffectsPopUpButton::AddEffectTitle);

    // A chain holds one format converter: with one in it, the other is offered disabled.
    emit pane->addEffectPopUp()->menu()->aboutToShow();
    ASSERT_TRUE(findItem(pane->addEffectPopUp()->menu(), "Varispeed"));
    EXPECT_TRUE(findItem(pane->addEffectPopUp()->menu(), "Varispeed")->isEnabled());
    addFromMenu("AUConverter");
    EXPECT_EQ(rows(), 2);
    // The menu is brought up to date again, since an item's enabled state reflects the chain at
    // the moment of opening. Ordinary effects stay enabled, even one that is already in the chain.
    emit pane->addEffectPopUp()->menu()->aboutToShow();
    EXPECT_FALSE(findItem(pane->addEffectPopUp()->menu(), "Varispeed")->isEnabled());
    EXPECT_TRUE(findItem(pane->addEffectPopUp()->menu(), "MDA Delay")->isEnabled());
}

// An item of the menu whose plug-in cannot be made now (not read yet while the plug-ins are
// read after the start, or gone since the menu was made) adds nothing and says why.
TEST_F(EffectsPaneTest, AnEffectThatCannotBeAddedSaysWhyWhileThePlugInsAreReadAndAfter)
{
    makePane();
    // Has the fields of a real menu item but a URI that belongs to no installed plug-in, so making
    // the unit must fail in both cases.
    const QVariantMap missing{{"type", qlonglong(FourCC("aufx"))},
                              {"subtype", 7},
                              {"manufacturer", 7},
                              {"name", "Nobody: Gone Echo"},
                              {"uri", "urn:clipdeck:test:gone-echo"}};
    ZEPAudioUnits& catalogue = ZEPAudioUnits::sharedAudioUnits();
    struct Case {
        bool whileRead;
        const char* reasonStart;
    };
    for (const Case& c : {Case{true, "Clipdeck is still reading the plug-ins"}, Case{false, "Its plug-in could not be made"}}) {
        // The host collects errors across passes, and clearing them makes the count of one below
        // hold for each case.
        host.errors.clear();
        // Holding the scan keeps the catalogue in its reading state for as long as the add is
        // tried. It is released only after that, because the reason given depends on the state at
        // the moment of failure.
        if (c.whileRead)
            catalogue.holdScan();
        pane->addAUEffectFromMenuItem(missing);
        if (c.whileRead)
            catalogue.releaseScan();
        EXPECT_EQ(rows(), 0);
        ASSERT_EQ(host.errors.size(), 1u) << c.reasonStart;
        // The code and the description are the same in both cases, and only the failure reason
        // tells them apart.
        EXPECT_EQ(host.errors[0].code, ZEPAudioUnits::kEffectNotAddedError);
        EXPECT_EQ(host.errors[0].localizedDescription, QStringLiteral("The effect \u201cNobody: Gone Echo\u201d could not be added."));
        EXPECT_TRUE(host.errors[0].localizedFailureReason.startsWith(QLatin1String(c.reasonStart))) << host.errors[0].localizedFailureReason.toStdString();
        // The released scan has to finish before the next pass, which expects the reason given
        // when no reading is going on.
        ASSERT_TRUE(waitUntil([&] { return catalogue.isLoaded() && !catalogue.isLoading(); }));
    }
}

TEST_F(EffectsPaneTest, TheInfoButtonTogglesTheBubbleWhichFollowsRemovalsAndClosesOnChangesAndScrolling)
{
    makePane();
    // Three rows are needed: one above to remove, the bubble's own at the bottom, and one that is
    // left for the preset and scrolling steps.
    for (const char* name : {"MDA Delay", "MDA Ambience", "MDA Overdrive"})
        addFromMenu(name);
    ASSERT_EQ(rows(), 3);

    clickInfo(2);
    ASSERT_TRUE(pane->audioUnitWindowController());
    EXPECT_EQ(pane->infoPanelIndex(), 2);
    // Anchored 10 right of the info button's bottom-left corner and 18 below it, y-up in the window.
    const QWidget* info = pane->rowAtIndex(2)->infoButton();
    // mapTo gives the corner with y running down, while the bubble's point has y running up from
    // the window's bottom. In a window 400 high, a corner at y 150 gives 400 - 150 - 18 = 232.
    const QPoint corner = info->mapTo(&window, QPoint(0, info->height()));
    EXPECT_EQ(pane->audioUnitWindowController()->bubbleWindow()->point(),
              QPointF(corner.x() + 10, window.height() - corner.y() - 18));
    EXPECT_TRUE(pane->audioUnitWindowController()->bubbleWindow()->isVisible());

    // A second click on the same row's button closes the bubble and resets the index to the "no
    // panel" value.
    clickInfo(2);
    EXPECT_FALSE(pane->audioUnitWindowController());
    EXPECT_EQ(pane->infoPanelIndex(), CKGraphConfigurationController::kNoInfoPanel);

    // Removing a row above moves it up by 40 and keeps it open; removing its own row closes it.
    clickInfo(2);
    // The frame is kept before the removal so that the shift can be checked as a difference,
    // wherever the bubble was placed. Screen coordinates run down, so moving up is a negative
    // shift.
    const QRect before = bubbleFrame();
    pane->rowAtIndex(0)->removeButton()->click();
    clipdeck::test::settleEventLoop();
    ASSERT_TRUE(pane->audioUnitWindowController());
    // The bubble still belongs to the same unit: with row 0 gone, its index drops from 2 to 1.
    EXPECT_EQ(pane->infoPanelIndex(), 1);
    EXPECT_EQ(bubbleFrame(), before.translated(0, -CKGraphConfigurationController::kBubbleShiftOnRemoval));
    EXPECT_EQ(chainURIs(*configuration->audioGraph()), (QStringList{kAmbienceURI, kOverdriveURI}));
    pane->rowAtIndex(1)->removeButton()->click();
    clipdeck::test::settleEventLoop();
    EXPECT_FALSE(pane->audioUnitWindowController());
    EXPECT_EQ(rows(), 1);

    // A preset replacing the chain closes it; so does scrolling the list.
    ASSERT_TRUE(configuration->saveCurrentConfigurationWithName("Live"));
    // Takes the selection off "Live", which saving had just set, so that choosing it below is a
    // real change of preset.
    configuration->markAsCustom();
    clickInfo(0);
    ASSERT_TRUE(pane->audioUnitWindowController());
    pane->selectConfigurationFromPopup("Live");
    // Checked before the event loop runs: the bubble must be gone as soon as the chain is
    // replaced, not some time later. The settling that follows gives the new rows time to appear
    // before one is clicked.
    EXPECT_FALSE(pane->audioUnitWindowController());
    clipdeck::test::settleEventLoop();
    clickInfo(0);
    ASSERT_TRUE(pane->audioUnitWindowController());
    // triggerAction emits actionTriggered even when the value cannot move, which matters with a
    // single row that may fit without scrolling.
    pane->scrollView()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_FALSE(pane->audioUnitWindowController());
}

TEST_F(EffectsPaneTest, SavingOverAPresetAsksAndDeletingRemovesTheFileAndTheItem)
{
    makePane();
    addFromMenu("MDA Delay");
    ASSERT_TRUE(configuration->saveCurrentConfigurationWithName("Live"));
    // These are the bytes of the chain with one unit. They serve twice: unchanged after "Cancel",
    // different after "Replace".
    const QByteArray stored = contentsOf(presetPath("Live"));
    // The second unit makes the chain differ from the saved preset, which turns the selection to
    // "Custom" and enables the save button again.
    addFromMenu("MDA Ambience");
    ASSERT_EQ(selectedPreset(), QStringLiteral("Custom"));
    ASSERT_TRUE(pane->addPresetButton()->isEnabled());

    // Goes through the sheet as a user would and returns the question it leads to, or null if none
    // was asked. The checks inside are EXPECTs with a manual return, because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    auto saveAs = [&](const QString& name) -> QMessageBox* {
        pane->addPresetButton()->click();
        ZEPSavePresetSheetController* sheet = pane->savePresetController();
        EXPECT_TRUE(sheet && sheet->isVisible());
        if (!sheet)
            return nullptr;
        EXPECT_EQ(sheet->saveName(), CKGraphConfigurationController::UntitledName);
        // The proposed name is selected in the focused field: what is typed replaces it.
        EXPECT_EQ(sheet->nameField()->selectedText(), CKGraphConfigurationController::UntitledName);
        EXPECT_EQ(sheet->focusWidget(), sheet->nameField());
        QTest::keyClicks(sheet->nameField(), name);
        EXPECT_EQ(sheet->saveName(), name);
        sheet->ok();
        // The question is found by its object name among the window's children, so it has to be
        // parented to the window for this to work.
        return window.findChild<QMessageBox*>("ReplacePresetQuestion");
    };

    // "Cancel" (the default) keeps the file byte for byte, and the menu is built again.
    QMessageBox* question = saveAs("Live");
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->isVisible());
    EXPECT_EQ(question->windowModality(), Qt::WindowModal);
    EXPECT_EQ(question->text(), QStringLiteral("Replace preset?"));
    EXPECT_EQ(question->informativeText(),
              QStringLiteral("A preset with that name already exists.  Are you sure you want to replace it?"));
    ASSERT_TRUE(question->defaultButton());
    EXPECT_EQ(question->defaultButton()->text(), QStringLiteral("Cancel"));
    // This copy is made behind the pane's back. If "Other" turns up in the menu after "Cancel",
    // the menu must have been read from the folder again.
    ASSERT_TRUE(QFile::copy(presetPath("Live"), presetPath("Other")));
    question->defaultButton()->click();
    clipdeck::test::settleEventLoop();
    EXPECT_EQ(contentsOf(presetPath("Live")), stored);
    EXPECT_TRUE(presetTitles().contains("Other")) << presetTitles().join(',').toStdString();

    // "Replace" writes the chain of two over it.
    question = saveAs("Live");
    ASSERT_TRUE(question);
    // "Replace" is not the default button, so it is looked up by its text.
    for (QAbstractButton* button : question->buttons()) {
        if (button->text() == QStringLiteral("Replace"))
            button->click();
    }
    clipdeck::test::settleEventLoop();
    EXPECT_NE(contentsOf(presetPath("Live")), stored);
    EXPECT_EQ(selectedPreset(), QStringLiteral("Live"));
    EXPECT_TRUE(pane->deletePresetButton()->isEnabled());

    // Deleting removes the file and its item.
    pane->deletePresetButton()->click();
    clipdeck::test::settleEventLoop();
    EXPECT_FALSE(QFile::exists(presetPath("Live")));
    EXPECT_FALSE(presetTitles().contains("Live"));
    // Deleting the selected preset does not touch the running chain, which from then on counts as
    // a custom one.
    EXPECT_EQ(selectedPreset(), QStringLiteral("Custom"));
    EXPECT_EQ(rows(), 2) << "the chain stays";
}

TEST_F(EffectsPaneTest, NoneEmptiesTheChainForTheNextLaunchToo)
{
    makePane();
    addFromMenu("MDA Delay");
    addFromMenu("MDA Ambience");
    QAction* none = pane->presetsPopUp()->menu()->actions().first();
    ASSERT_EQ(none->text(), QStringLiteral("None"));
    none->trigger();
    clipdeck::test::settleEventLoop();
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(configuration->audioGraph()->nodes().size(), 0u);
    EXPECT_EQ(selectedPreset(), QStringLiteral("None"));

    // Plays a quit and a new launch: onQuit() stores the state, then a fresh configuration is made
    // from it. The pane goes first because it points to the old one.
    pane.reset();
    configuration->onQuit();
    configuration.reset();
    makePane();
    // An empty chain must be restored as empty; the two units chosen earlier must not come back.
    EXPECT_EQ(configuration->audioGraph()->nodes().size(), 0u);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(selectedPreset(), QStringLiteral("None"));
}

// At the start the stored chain is made in the background: the pane shown meanwhile names the
// stored preset once its chain is in, and keeps it the selection (the next start's too).
TEST_F(EffectsPaneTest, APresetMadeInTheBackgroundIsNamedOnceItsChainIsIn)
{
    // The first half is an earlier run of the program that leaves "Live" stored as the selected
    // preset.
    makePane();
    addFromMenu("MDA Delay");
    ASSERT_TRUE(configuration->saveCurrentConfigurationWithName("Live"));
    pane.reset();
    configuration->onQuit();
    configuration.reset();

    // Made directly rather than through makePane(), which would create its own configuration and
    // not in the background.
    configuration = ZEPAUConfigurationController::create(presetsFolder(),
                                                         ZEPAUConfigurationController::Making::InTheBackground);
    ASSERT_TRUE(configuration);
    // If the chain were already finished here, the pane would never be seen in the state under
    // test, so the test stops.
    ASSERT_TRUE(configuration->isMakingStoredChain());
    pane = std::make_unique<CKGraphConfigurationController>(configuration->audioGraph(), configuration.get());
    pane->view()->setParent(&window);
    pane->view()->show();
    // Real plug-ins are being made meanwhile, so this wait gets a much higher limit than the
    // others.
    ASSERT_TRUE(waitUntil([&] { return !configuration->isMakingStoredChain(); }, 120000));
    clipdeck::test::settleEventLoop();
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(selectedPreset(), QStringLiteral("Live"));
    EXPECT_FALSE(pane->addPresetButton()->isEnabled()) << "a preset is saved already";
    EXPECT_TRUE(pane->deletePresetButton()->isEnabled());
    EXPECT_EQ(configuration->selectedPresetName(), QStringLiteral("Live"));
    // Quitting once more checks what is stored: a pane shown over the still empty chain must not
    // have replaced "Live" with "None" or "Custom".
    configuration->onQuit();
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(ZEPAUConfigurationController::SelectedPresetKey),
              QStringLiteral("Live"));
}

TEST_F(EffectsPaneTest, APaneNarrowerThanTheMinimumIsLaidOutAtTheMinimum)
{
    makePane();
    // The minimum is 175: the background takes 165 with 5 on either side. A width of 100 must give
    // the same geometry as 175, where the presets menu has shrunk to exactly 0.
    for (int width : {100, 175}) {
        pane->view()->resize(width, 179);
        EXPECT_EQ(pane->backgroundView()->geometry(), QRect(5, 23, 165, 124)) << width;
        EXPECT_EQ(pane->presetsPopUp()->geometry(), QRect(115, 152, 0, 22)) << width;
    }
    // Above the minimum both parts grow with the pane: the background is 400 - 10 = 390 wide, and
    // the menu 400 - 115 - 60 = 225.
    pane->view()->resize(400, 179);
    EXPECT_EQ(pane->backgroundView()->geometry(), QRect(5, 23, 390, 124));
    EXPECT_EQ(pane->presetsPopUp()->geometry(), QRect(115, 152, 225, 22));
}

} // namespace
