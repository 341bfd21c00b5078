// The preference panes as a user works them: modifier pop-ups that cannot clash, the editor's
// output device and colours, the durations' ranges, the ducking field, the log folder, and
// MIDI learning one control at a time.
#include "app/shell/AppController.h"
#include "app/shell/CKClipdeckWindow.h"
#include "app/preferences/CKColorWell.h"
#include "app/preferences/CKEditorPreferencesController.h"
#include "app/preferences/CKGeneralPreferencesController.h"
#include "app/preferences/CKMIDIPreferencesController.h"
#include "app/preferences/CKModifierPopUpButton.h"
#include "app/preferences/CKPlaybackPreferencesController.h"
#include "app/shell/CKSheetPresenter.h"
#include "app/windows/ZEPPreferencesController.h"
#include "clipdeck/CKLoggingController.h"
#include "clipdeck/CKPlaybackController.h"
#include "editor/sheet/CKEditorController.h"
#include "midi/CKMIDIController.h"
#include "midi/ZEPMIDIClient.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/midi/MIDIVirtualSource.h"
#include "platform/ui/AppKitExtensions.h"

#include "AppTestSupport.h"
#include "support/TestEnvironment.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUrl>

#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

// Drives the preference panes through their own widgets and checks what comes out: values in the
// user defaults, masks in the application, posted notifications, a log file on disk. Apart from
// the first test, which opens the window through the application controller, each builds a pane
// directly, acts on its controls and reads the results back. The defaults, the notification
// center, the sheet presenter and the MIDI client are shared by the whole process, so values are
// seeded before a pane is built and observers, sheets and the client are released afterwards.
UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

// Counts the posts of a notification while it lives.
class PostCounter {
public:
    explicit PostCounter(const QString& name)
    {
        // The callback captures this, so the counter must stay at one address while registered.
        // The same pointer is the token the destructor removes it by.
        NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this](const Notification&) { ++count; });
    }
    // Without the removal, a later post would increment a count that no longer exists.
    ~PostCounter() { NotificationCenter::defaultCenter().removeObserver(this); }
    int count = 0;
};

// Picks the item at index as a user does: selected, then activated.
void pick(QComboBox* popUp, int index)
{
    // Qt emits activated only for a user's action, not for setCurrentIndex, so it is emitted by
    // hand. The index is set first so that a handler reading the current item sees the new one.
    popUp->setCurrentIndex(index);
    emit popUp->activated(index);
}

// Which items of a modifier pop-up are enabled, by title.
QStringList enabledTitles(const CKModifierPopUpButton* popUp)
{
    QStringList titles;
    // The callers open the pop-up first and hide it afterwards, so the enabled state is read while
    // the list is showing.
    for (int i = 0; i < popUp->count(); ++i)
        if (popUp->isItemEnabled(i))
            titles << popUp->itemText(i);
    return titles;
}

} // namespace

TEST(PreferencesWindow, ThePreferencesCommandOpensTheFivePanesInOrderOverTheMainWindow)
{
    AppController controller;
    application().setDelegate(&controller);
    controller.awakeFromNib();
    controller.mainWindow()->show();
    ASSERT_TRUE(waitUntil([&] { return controller.mainWindow()->isVisible(); }));
    controller.mainWindow()->preferencesAction()->trigger();
    ZEPPreferencesController* preferences = controller.preferencesController();
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(waitUntil([&] { return preferences->window()->isVisible(); }));
    // Over the main window, not in a corner of the screen.
    EXPECT_TRUE(controller.mainWindow()->frameGeometry().contains(preferences->window()->frameGeometry().center()));
    QStringList titles;
    for (ZEPPreferencesViewController* pane : preferences->controllers()) {
        titles << pane->title();
        EXPECT_FALSE(pane->toolbarImage().isNull()) << pane->toolbarImageName().toStdString();
    }
    EXPECT_EQ(titles, QStringList({"General", "Playback", "Editor", "MIDI", "Remote"}));
    controller.mainWindow()->preferencesAction()->trigger(); // again: the same window
    EXPECT_EQ(controller.preferencesController(), preferences);
    preferences->window()->close();
    // The presenter is asked again after each done(0), so sheets that follow one another are all
    // dismissed as rejected.
    while (QDialog* sheet = CKSheetPresenter::shared().currentSheet())
        sheet->done(0);
    // The delegate is a local of this test and must be detached before it is destroyed.
    application().setDelegate(nullptr);
}

TEST(GeneralPreferences, AModifierUsedByAnotherActionCannotBeChosenAndAChoiceReachesTheKeyMasks)
{
    finishLaunching(); // the application reads the masks from here on
    // Each stored number is a bit position: 18 is Super and 19 is Alt, while 0 means no modifier.
    // Two actions start with a key and two without, so both taken and free items can be seen.
    defaults().setInteger(18, "pauseSoundKey");
    defaults().setInteger(19, "toggleLoopingKey");
    defaults().setInteger(0, "stopOnLiftKey");
    defaults().setInteger(0, "restartOnPressKey");
    CKGeneralPreferencesController pane;

    QStringList items;
    for (int i = 0; i < pane.stopOnLiftButton()->count(); ++i)
        items << QString("%1 %2").arg(pane.stopOnLiftButton()->itemText(i)).arg(pane.stopOnLiftButton()->itemData(i).toInt());
    EXPECT_EQ(items, QStringList({"None 0", "Shift 17", "Super 18", "Alt 19", "Ctrl 20"}));
    // The edit button is the one backed by "pauseSoundKey", hence 18 here.
    EXPECT_EQ(pane.editSoundButton()->selectedTag(), 18);
    EXPECT_EQ(pane.toggleLoopingButton()->selectedTag(), 19);

    pane.stopOnLiftButton()->showPopup();
    // Super and Alt belong to the two other actions. "None" stays on offer although the restart
    // action also holds 0, because 0 takes nothing.
    EXPECT_EQ(enabledTitles(pane.stopOnLiftButton()), QStringList({"None", "Shift", "Ctrl"}));
    pane.stopOnLiftButton()->hidePopup();
    pane.editSoundButton()->showPopup();
    // An action's own modifier stays enabled: Super is still listed here, and only Alt, held by
    // looping, is missing.
    EXPECT_EQ(enabledTitles(pane.editSoundButton()), QStringList({"None", "Shift", "Super", "Ctrl"}));
    pane.editSoundButton()->hidePopup();

    pick(pane.stopOnLiftButton(), pane.stopOnLiftButton()->indexOfItemWithTag(17));
    EXPECT_EQ(defaults().integerForKey("stopOnLiftKey"), 17);
    // Tag 17 becomes the mask 1 << 17, which is 0x20000.
    EXPECT_EQ(application().stopOnLiftKeyMask(), 1u << 17);
    // Shift is now taken for the other actions, and freed again by "None".
    pane.restartOnPressButton()->showPopup();
    EXPECT_EQ(enabledTitles(pane.restartOnPressButton()), QStringList({"None", "Ctrl"}));
    pane.restartOnPressButton()->hidePopup();
    pick(pane.stopOnLiftButton(), pane.stopOnLiftButton()->indexOfItemWithTag(0));
    // Tag 0 must give an empty mask and not 1 << 0, which would be 1.
    EXPECT_EQ(application().stopOnLiftKeyMask(), 0u);
    pane.restartOnPressButton()->showPopup();
    EXPECT_EQ(enabledTitles(pane.restartOnPressButton()), QStringList({"None", "Shift", "Ctrl"}));
    pane.restartOnPressButton()->hidePopup();

    defaults().setInteger(20, "pauseSoundKey"); // changed elsewhere: the pop-up follows
    EXPECT_EQ(pane.editSoundButton()->selectedTag(), 20);
    defaults().setInteger(40, "toggleLoopingKey"); // no modifier has that bit: nothing is taken
    // Bit 40 does not fit a 32-bit mask, and shifting by that much is undefined in C++, so the
    // value has to be left out. With the two other actions at 0, only bit 20 from "pauseSoundKey"
    // remains.
    pane.updateUsedKeyMasks();
    EXPECT_EQ(pane.usedKeysMask(), 1u << 20);
}

TEST(EditorPreferences, DefaultOutputDeviceRemovesTheStoredDeviceOnceAndAListChangeWritesNothing)
{
    // Stored before the pane exists, so the pane meets a device that is missing from the start.
    // The placeholder below shows the identifier without its "alsa:" prefix.
    defaults().setObject("alsa:Gone Card", CKEditorController::OutputDeviceKey);
    CKEditorPreferencesController pane;
    pane.viewWillAppear();
    QComboBox* popUp = pane.editorOutputButton();
    EXPECT_EQ(popUp->itemText(0), "Default Output Device");
    EXPECT_EQ(popUp->itemData(0).toInt(), 0x7fffffff);
    EXPECT_EQ(popUp->currentIndex(), -1); // the stored device is not connected
    EXPECT_EQ(popUp->placeholderText(), "Gone Card (not connected)");

    // Counting starts after the pane has filled its pop-up, so only what follows is measured.
    PostCounter changes(CKEditorController::OutputDeviceChangedNotification);
    emit CKPlaybackController::sharedPlaybackController()->outputDevicesChanged();
    EXPECT_EQ(defaults().stringForKey(CKEditorController::OutputDeviceKey), "alsa:Gone Card");
    EXPECT_EQ(changes.count, 0);

    pick(popUp, 0);
    // The default device is stored as the absence of the key, not as a value of its own.
    EXPECT_FALSE(defaults().objectForKey(CKEditorController::OutputDeviceKey).isValid());
    EXPECT_EQ(changes.count, 1);
    // The key is already gone, so a second pick of the same item changes nothing and posts
    // nothing.
    pick(popUp, 0);
    EXPECT_EQ(changes.count, 1);
    emit CKPlaybackController::sharedPlaybackController()->outputDevicesChanged();
    // With no key stored, a refilled list selects the default item, not -1 as it did for the
    // missing device.
    EXPECT_EQ(popUp->currentIndex(), 0);
    EXPECT_EQ(changes.count, 1);
}

TEST(EditorPreferences, AChosenColourIsStoredInEditorSettingsAndAnnounced)
{
    // The test needs untouched settings, since it checks that the pane itself writes the default
    // colours.
    ASSERT_FALSE(defaults().objectForKey("editorSettings").isValid());
    CKEditorPreferencesController pane;
    pane.show();
    pane.viewWillAppear();
    // No colours were stored: the editor's defaults are, and the wells show them.
    const QVariantMap stored = defaults().dictionaryForKey("editorSettings");
    EXPECT_EQ(stored, CKEditorController::defaultEditorColors());
    QStringList keys;
    for (const CKColorWell* well : pane.colorWells())
        keys << well->key();
    EXPECT_EQ(keys, QStringList({"backgroundColor", "trackOneColor", "trackTwoColor", "trackOneSecondaryColor",
                                 "trackTwoSecondaryColor", "fadeColor", "selectionColor"}));
    EXPECT_EQ(pane.colorWellForKey("trackOneColor")->color(), colorForKey(stored, "trackOneColor"));

    // Both observers are attached after the defaults were written, so that first write is not
    // counted.
    PostCounter announced(CKEditorPreferencesController::ColorsChangedNotification);
    int observed = 0;
    QObject context;
    CKEditorController::sharedEditorController()->observeKey("editorSettings", &context,
                                                             [&](const QVariant&, const QVariant&) { ++observed; });
    CKColorWell* well = pane.colorWellForKey("trackOneColor");
    // The click has to return while the dialog is still open, or the lines that fill it in would
    // never run.
    well->click();
    QColorDialog* dialog = well->colorDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentColor(QColor(200, 10, 20));
    dialog->accept();
    EXPECT_EQ(colorForKey(defaults().dictionaryForKey("editorSettings"), "trackOneColor"), QColor(200, 10, 20));
    // Choosing one colour replaces one entry of the stored map; the others must survive the write.
    EXPECT_EQ(colorForKey(defaults().dictionaryForKey("editorSettings"), "fadeColor"),
              colorForKey(stored, "fadeColor"));
    EXPECT_EQ(announced.count, 1);
    EXPECT_EQ(observed, 1);

    // A reset writes the whole map, brings the wells back in step and counts as one more
    // announcement.
    pane.resetColors();
    EXPECT_EQ(defaults().dictionaryForKey("editorSettings"), CKEditorController::defaultEditorColors());
    EXPECT_EQ(well->color(), colorForKey(stored, "trackOneColor"));
    EXPECT_EQ(announced.count, 2);
}

TEST(EditorPreferences, DurationsStayInsideTheirRanges)
{
    CKEditorPreferencesController pane;
    struct Range {
        QDoubleSpinBox* field;
        const char* key;
        double minimum, maximum;
    };
    // The braced list lives as long as the loop, so holding its entries by reference is sound.
    for (const Range& r : {Range{pane.minimumScrubDurationField(), "MinimumScrubDuration", 0.25, 0.5},
                           Range{pane.scrubDurationField(), "ScrubDuration", 0.5, 1.5},
                           Range{pane.fadeDurationField(), "DefaultFadeDuration", 0.0, 30.0}}) {
        // Exact comparison works because all these limits have exact binary forms.
        EXPECT_EQ(r.field->minimum(), r.minimum) << r.key;
        EXPECT_EQ(r.field->maximum(), r.maximum) << r.key;
        EXPECT_EQ(r.field->value(), defaults().doubleForKey(r.key)) << r.key;
        // The spin box clamps what it is given: for the fade, 130 becomes 30, and the clamped
        // value must be the one stored.
        r.field->setValue(r.maximum + 100);
        EXPECT_EQ(defaults().doubleForKey(r.key), r.maximum) << r.key;
    }
}

TEST(PlaybackPreferences, TheDuckingFieldTakesPercentagesAndRefusesText)
{
    CKPlaybackPreferencesController pane;
    QLineEdit* field = pane.duckingVolumeField();
    EXPECT_EQ(field->text(), "33%");
    field->setText("abc");
    // Setting the text does not finish an edit, so the signal that Return or a lost focus would
    // send is emitted by hand.
    emit field->editingFinished();
    // The stored default is a float widened to double, about 0.330000013, so a comparison with
    // plain 0.33 would fail. The refused text also leaves the field showing the old percentage.
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("duckingVolume"), double(0.33f));
    EXPECT_EQ(field->text(), "33%");
    // Spaces around the number and the sign are accepted; 50 is divided by 100 for storage and the
    // field is rewritten in its plain form.
    field->setText(" 50 % ");
    emit field->editingFinished();
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("duckingVolume"), 0.5);
    EXPECT_EQ(field->text(), "50%");
}

TEST(PlaybackPreferences, AChosenLogFolderIsStoredAsAFolderURLAndTheLogIsWrittenThere)
{
    QTemporaryDir home;
    // The space in the name makes the URL encoding visible: it must be stored as %20 and shown
    // decoded.
    const QString folder = home.filePath("Show logs");
    ASSERT_TRUE(QDir().mkpath(folder));
    CKPlaybackPreferencesController pane;
    pane.show();
    pane.chooseLoggingFolder();
    auto* panel = qobject_cast<QFileDialog*>(CKSheetPresenter::shared().currentSheet());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel, pane.loggingFolderPanel());
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_FALSE(panel->testOption(QFileDialog::ReadOnly)); // new folders can be made
    // While the sheet is up, the application must not forward events.
    EXPECT_FALSE(application().isForwardingEvents());
    panel->setDirectory(home.path());
    panel->selectFile(folder);
    // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(panel)->accept(); // as the Choose button does
    ASSERT_TRUE(waitUntil([] { return !CKSheetPresenter::shared().isShowingSheet(); }));

    const QString stored = defaults().stringForKey(CKLoggingController::PathKey);
    EXPECT_TRUE(stored.startsWith("file:///")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("Show%20logs")) << stored.toStdString(); // a URL, encoded
    // The stored URL ends in a slash, which marks a folder; the path control shows the path
    // without it.
    EXPECT_EQ(QUrl(stored).toLocalFile(), folder + "/");
    EXPECT_TRUE(stored.endsWith("/"));
    EXPECT_EQ(pane.loggingPathControl()->text(), folder);

    // Logging is switched on before the controller is built and stopped before the folder is read,
    // so the line is looked for in a finished file.
    defaults().setBool(true, CKLoggingController::EnabledKey);
    CKLoggingController log;
    log.writeToFile("Started playing: Thunder");
    log.stopLogging();
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(folder).filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Started playing: Thunder"));
}

TEST(MIDIPreferences, LearningOnOneControlStopsTheOthers)
{
    MIDIVirtualSource device("Test Keys");
    ASSERT_TRUE(ZEPMIDIClient::sharedMIDIClient());
    {
        // The inner block destroys the pane and its controllers before the shared client is
        // disposed of at the end.
        CKMIDIPreferencesController pane;
        const std::vector<CKMIDIController*> controllers = pane.allMIDIControllers();
        ASSERT_EQ(controllers.size(), 3u);
        QStringList keys;
        for (const CKMIDIController* controller : controllers) {
            keys << controller->defaultsKey();
            EXPECT_TRUE(controller->needsExclusive());
        }
        EXPECT_EQ(keys, QStringList({"MIDILooping", "MIDIStopOnLift", "MIDIRestartOnPress"}));

        // States come in the order of the keys above: looping, stop on lift, restart on press.
        const auto learning = [&] {
            QList<bool> states;
            for (const CKMIDIController* controller : controllers)
                states << controller->learning();
            return states;
        };
        // What each row's learn button says.
        const auto titles = [&] {
            QStringList shown;
            // Only checkable buttons are learn buttons here, so other push buttons in the pane are
            // skipped.
            for (const QPushButton* button : pane.findChildren<QPushButton*>())
                if (button->isCheckable())
                    shown << button->text() + (button->isChecked() ? " (on)" : "");
            return shown;
        };
        EXPECT_EQ(titles(), QStringList({"Learn MIDI", "Learn MIDI", "Learn MIDI"}));
        pane.loopingController()->learnButtonPressed();
        EXPECT_EQ(learning(), QList<bool>({true, false, false}));
        EXPECT_EQ(titles(), QStringList({"Cancel (on)", "Learn MIDI", "Learn MIDI"}));
        // Looping is still learning and is not cancelled by hand; starting this one has to end it.
        // Its stop must not release the lock that the new learner now needs.
        pane.restartOnPressController()->learnButtonPressed();
        EXPECT_EQ(learning(), QList<bool>({false, false, true}));
        // The one that learns keeps the client's event lock.
        EXPECT_TRUE(ZEPMIDIClient::sharedMIDIClient()->learning());
        pane.stopOnLiftController()->learnButtonPressed();
        EXPECT_EQ(learning(), QList<bool>({false, true, false}));
        EXPECT_EQ(titles(), QStringList({"Learn MIDI", "Cancel (on)", "Learn MIDI"}));
        // A second press on the control that is learning cancels it. No other takes over, so the
        // client's lock is released too.
        pane.stopOnLiftController()->learnButtonPressed(); // cancel
        EXPECT_EQ(learning(), QList<bool>({false, false, false}));
        EXPECT_FALSE(ZEPMIDIClient::sharedMIDIClient()->learning());
    }
    ZEPMIDIClient::disposeSharedMIDIClient();
}
