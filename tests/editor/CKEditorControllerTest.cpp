// The editor sheet over a real board on disk: a generated sound converted to its lossless
// cache, opened from the controller as the grid's openers do. What reaches the sound and its
// files at OK and at Cancel, the refusals that change nothing, the peak cache file, the
// trigger pop-ups through the proxy, MIDI learn, and the button layer's animation.
#include "audio/editor/CKAudioFileEditor.h"
#include "editor/sheet/CKAudioEditorOverview.h"
#include "editor/sheet/CKAudioEditorView.h"
#include "editor/sheet/CKEditorController.h"
#include "editor/sheet/CKEditorSampleCache.h"
#include "editor/sheet/CKEditorWindow.h"
#include "editor/waveform/ZEPWaveformPeakCache.h"
#include "midi/ZEPMIDIAction.h"
#include "midi/ZEPMIDIClient.h"
#include "platform/midi/MIDIVirtualSource.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ZEPEditorProxy.h"

#include "BoardTestSupport.h"
#include "support/SettleEventLoop.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTransform>

#include <gtest/gtest.h>


using namespace clipdeck::test;

namespace {

class EditorSheet : public testing::Test {
protected:
    void SetUp() override
    {
        shell.clipdecks << board;
        board->save();
        sound = addSound(3, 44100 * 3);
        ASSERT_TRUE(sound);
        controller = std::make_unique<CKEditorController>(UserDefaults::standardUserDefaults());
        CKEditorController::Host host;
        host.beginSheet = [this](QDialog* sheet, QWidget*) {
            ++sheetsBegun;
            sheet->show();
        };
        host.setForwardingEvents = [this](bool forwarding) { forwardingCalls << forwarding; };
        host.presentError = [this](const Error& error) { errors << error; };
        host.setCanPlay = [this](bool can) { canPlayCalls << can; };
        controller->setHost(host);
    }
    void TearDown() override
    {
        if (controller && controller->isShowing())
            controller->cancelClicked();
        controller.reset();
    }

    // A sound converted into the board's cache, its feed loaded, in cell index.
    std::shared_ptr<CKSoundCachedFileSource> addSound(std::size_t index, qint64 frames)
    {
        const auto made = CKSoundCachedFileSource::initWithPath(makeWAV(files, QStringLiteral("tone%1.wav").arg(index), frames),
                                                                board.get());
        board->addSound(made, index, false);
        made->setName(QStringLiteral("Tone %1").arg(index));
        if (!loadFeed(*made))
            return nullptr;
        return made;
    }
    // Opens the sound and waits for its waveform (read or analysed).
    bool open(const std::shared_ptr<CKSoundSource>& which)
    {
        controller->editSoundSource(which);
        return waitUntil([&] { return controller->isShowing() && controller->isPlayable() && !controller->isLoading(); });
    }
    CKEditorWindow* window() { return controller->window(); }
    QVariantMap settingsFile() const { return PropertyList::readFromFile(sound->settingsPath()).value_or(QVariant()).toMap(); }
    // The board was left alone: no suspension, no sheet, no key switch.
    void expectBoardUntouched(const char* what)
    {
        EXPECT_TRUE(canPlayCalls.isEmpty()) << what;
        EXPECT_TRUE(forwardingCalls.isEmpty()) << what;
        EXPECT_FALSE(controller->isShowing()) << what;
    }

    BoardsFolder folder;
    TestShell shell;
    TempFolder files;
    std::shared_ptr<CKClipdeck> board = std::make_shared<CKClipdeck>();
    std::shared_ptr<CKSoundCachedFileSource> sound;
    std::unique_ptr<CKEditorController> controller;
    QList<bool> canPlayCalls;
    QList<bool> forwardingCalls;
    QList<Error> errors;
    int sheetsBegun = 0;
};

TEST_F(EditorSheet, OKWritesTheEditsAndTheTriggerSettingsAndGivesTheBoardBack)
{
    ASSERT_TRUE(open(sound));
    EXPECT_EQ(canPlayCalls, QList<bool>({false}));
    EXPECT_EQ(forwardingCalls, QList<bool>({false}));
    EXPECT_EQ(sheetsBegun, 1);
    EXPECT_FALSE(sound->isPlayable()) << "the edited sound does not play from the board";

    // A cut, a changed pop-up and a new name: none reaches the sound before OK.
    controller->audioEditor()->removeRegion(ZEPAudioRegion::regionAtIndex(22050, 44099));
    QComboBox* finished = window()->soundFinishedPopUp();
    finished->setCurrentIndex(finished->findData(1));
    controller->soundFinishedToggled();
    controller->soundSource()->setValueForKey("name", "Edited");
    EXPECT_FALSE(sound->loops());
    EXPECT_EQ(sound->name(), "Tone 3");
    EXPECT_TRUE(controller->soundSource()->valueForKey("loopsNumber").toBool());

    controller->okClicked();
    EXPECT_TRUE(sound->loops());
    EXPECT_EQ(sound->name(), "Edited");
    EXPECT_TRUE(sound->isPlayable());
    EXPECT_TRUE(board->needsSave());
    EXPECT_EQ(canPlayCalls, QList<bool>({false, true}));
    EXPECT_EQ(forwardingCalls, QList<bool>({false, true}));
    EXPECT_FALSE(controller->isShowing());
    EXPECT_FALSE(controller->audioEditor());
    EXPECT_FALSE(window()->isVisible());
    const QVariantMap stored = settingsFile();
    ASSERT_TRUE(stored.contains("Edits"));
    EXPECT_EQ(stored.value("Edits").toList().size(), 1 + 2) << "the cut besides the start and end regions";
    EXPECT_EQ(stored.value("TrackSettings").toList().size(), 1) << "one stereo track";
    EXPECT_EQ(sound->editorSettings().value("Edits"), stored.value("Edits"));
}

TEST_F(EditorSheet, CancelKeepsOnlyTheAnalysisOfASoundWithoutSettingsAndNothingElse)
{
    ASSERT_TRUE(sound->editorSettings().isEmpty());
    // What the sound announces (the remote's mirror hears these) while the sheet is open.
    QStringList announced;
    QObject::connect(sound.get(), &ObservableObject::valueChanged, sound.get(),
                     [&announced](const QString& key, const QVariant&, const QVariant&) { announced << key; });
    ASSERT_TRUE(open(sound));
    controller->audioEditor()->removeRegion(ZEPAudioRegion::regionAtIndex(22050, 44099));
    controller->soundSource()->setValueForKey("liftBehaviorNumber", CKSoundSource::kStopOnLift);
    controller->soundSource()->setValueForKey("name", "Renamed");
    controller->cancelClicked();
    EXPECT_EQ(announced, QStringList({"isPlayable", "isPlayable"})) << "unplayable while open, and back";
    EXPECT_EQ(sound->editorSettings().keys(), QStringList({"TrackSettings"}));
    EXPECT_EQ(sound->liftBehavior(), CKSoundSource::kKeepPlayingOnLift);
    EXPECT_TRUE(sound->isPlayable());
    EXPECT_EQ(canPlayCalls, QList<bool>({false, true}));
    EXPECT_EQ(forwardingCalls, QList<bool>({false, true}));

    // A sound with settings keeps exactly them.
    const QVariantMap before = sound->editorSettings();
    ASSERT_TRUE(open(sound));
    controller->audioEditor()->removeRegion(ZEPAudioRegion::regionAtIndex(22050, 44099));
    window()->done(0); // ended from outside (the sheet presenter at the program's end): a Cancel
    EXPECT_FALSE(controller->isShowing());
    EXPECT_EQ(sound->editorSettings(), before);
    EXPECT_EQ(canPlayCalls.back(), true);
}

TEST_F(EditorSheet, RefusedOpensChangeNothing)
{
    std::shared_ptr<CKSoundSource> none;
    controller->editSoundSource(none);
    expectBoardUntouched("an empty cell");

    sound->setIsPlaying(true);
    controller->editSoundSource(sound);
    expectBoardUntouched("a playing sound");
    sound->setIsPlaying(false);

    const auto unloaded = addSound(4, 22050);
    ASSERT_TRUE(unloaded);
    unloaded->unloadEditor();
    controller->editSoundSource(unloaded);
    expectBoardUntouched("a sound whose feed is not loaded");
    EXPECT_TRUE(unloaded->isPlayable());

    ASSERT_TRUE(open(sound));
    const auto second = addSound(5, 22050);
    ASSERT_TRUE(second);
    controller->editSoundSource(second);
    EXPECT_EQ(canPlayCalls, QList<bool>({false})) << "a second sound";
    EXPECT_TRUE(second->isPlayable());
    EXPECT_EQ(controller->realSoundSource(), sound.get());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(EditorSheet, AnUnreadableCacheFileIsReportedAndLeavesTheBoardPlayable)
{
    QFile cache(sound->fullCachePath());
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cache.write("not audio at all");
    cache.close();
    controller->editSoundSource(sound);
    // Found out once the file's background load ends: the opening sheet goes again.
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_FALSE(controller->isShowing());
    EXPECT_FALSE(controller->audioEditor());
    EXPECT_TRUE(canPlayCalls.isEmpty() || canPlayCalls.back()) << "board playback comes back";
    EXPECT_TRUE(forwardingCalls.isEmpty());
    EXPECT_FALSE(window()->isVisible());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().description().contains("Tone 3")) << qPrintable(errors.front().description());
    EXPECT_TRUE(errors.front().localizedFailureReason.contains(sound->fullCachePath()));
    EXPECT_TRUE(sound->isPlayable());
    // A sound that opens fine afterwards still does.
    const auto other = addSound(6, 22050);
    ASSERT_TRUE(other);
    ASSERT_TRUE(open(other));
}

TEST_F(EditorSheet, TheSecondOpenShowsTheStoredWaveformAtOnceAndBadFilesAreRebuilt)
{
    ASSERT_TRUE(open(sound));
    const auto stored = CKEditorSampleCache::read(sound->sampleCachePath());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1);
    controller->cancelClicked();

    // Read back: complete and playable as soon as the model has loaded, no analysis.
    controller->editSoundSource(sound);
    ASSERT_TRUE(waitUntil([&] { return controller->isShowing(); }));
    EXPECT_TRUE(controller->isPlayable());
    EXPECT_TRUE(window()->editorView()->peakCache().isComplete());
    EXPECT_FALSE(window()->overview()->samples().isEmpty());
    controller->cancelClicked();

    QByteArray whole;
    {
        QFile file(sound->sampleCachePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        whole = file.readAll();
    }
    const struct {
        const char* what;
        QByteArray contents;
    } bad[] = {{"truncated", whole.left(whole.size() / 2)}, {"garbage", QByteArray(4096, 'x')}};
    for (const auto& row : bad) {
        QFile file(sound->sampleCachePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.contents);
        file.close();
        ASSERT_TRUE(open(sound)) << row.what;
        const auto rebuilt = CKEditorSampleCache::read(sound->sampleCachePath());
        ASSERT_TRUE(rebuilt) << row.what;
        EXPECT_EQ(*rebuilt, *stored) << row.what;
        controller->cancelClicked();
    }
}

// The overview strip shows the sound as it plays: after OK and a new open, which reads the
// stored waveform back, it draws the stored silence exactly as it did while the sheet was open.
TEST_F(EditorSheet, TheOverviewDrawsTheStoredEditsAsTheyWereDrawnBeforeOK)
{
    ASSERT_TRUE(open(sound));
    CKAudioEditorView* view = window()->editorView();
    CKAudioEditorOverview* overview = window()->overview();
    view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(44100, 88199));
    view->silenceSelection();
    view->repaint();
    const QList<ZEPAudioWaveformView::TrackSamples> drawn = overview->samples();
    ASSERT_FALSE(drawn.isEmpty());
    const ZEPAudioWaveformView::TrackSamples& track = drawn.first();
    // Its middle third is the silence.
    ASSERT_GT(track.size(), 30);
    EXPECT_EQ(track[track.size() / 2], 0.0f);
    EXPECT_GT(std::abs(track[track.size() / 6]), 0.1f);
    controller->okClicked();

    controller->editSoundSource(sound);
    ASSERT_TRUE(waitUntil([&] { return controller->isShowing(); }));
    ASSERT_TRUE(window()->editorView()->peakCache().isComplete()) << "read back, not analysed again";
    EXPECT_EQ(window()->overview()->samples(), drawn);
}

// Element i of "TrackSettings" is track i's target. (A board's cache file is one stereo
// track; the element of a second track must not land on the first.)
TEST_F(EditorSheet, StoredNormalisationTargetsGoToTheirOwnTracks)
{
    QVariantMap settings;
    settings.insert("TrackSettings", QVariantList{QVariantMap{{"NormalizedMax", 0.5}}, QVariantMap{{"NormalizedMax", 0.8}}});
    sound->setEditorSettings(settings);
    ASSERT_TRUE(open(sound));
    ASSERT_EQ(controller->audioEditor()->trackCount(), 1u);
    EXPECT_FLOAT_EQ(controller->audioEditor()->normalizedMaxForTrack(0), 0.5f);
    controller->okClicked();
    const QVariantList tracks = settingsFile().value("TrackSettings").toList();
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_FLOAT_EQ(tracks[0].toMap().value("NormalizedMax").toFloat(), 0.5f);
}

TEST_F(EditorSheet, ThePopUpsFollowTheProxyAndAnEmptyNameDisablesOK)
{
    sound->setLoops(true);
    sound->setRestartOnPress(true);
    ASSERT_TRUE(open(sound));
    EXPECT_EQ(CKEditorWindow::selectedTag(window()->soundFinishedPopUp()), 1);
    EXPECT_EQ(CKEditorWindow::selectedTag(window()->triggerPressedAgainPopUp()), 1);
    EXPECT_EQ(CKEditorWindow::selectedTag(window()->triggerReleasedPopUp()), 0);
    EXPECT_TRUE(controller->audioEditor()->loop());
    controller->soundSource()->setValueForKey("loopsNumber", false);
    EXPECT_EQ(CKEditorWindow::selectedTag(window()->soundFinishedPopUp()), 0);
    EXPECT_FALSE(controller->audioEditor()->loop());

    EXPECT_TRUE(window()->okButton()->isEnabled());
    controller->soundSource()->setValueForKey("name", "");
    EXPECT_FALSE(window()->okButton()->isEnabled());
    window()->accept(); // Return does nothing while OK is off
    EXPECT_TRUE(controller->isShowing());
    controller->soundSource()->setValueForKey("name", "Back");
    EXPECT_TRUE(window()->okButton()->isEnabled());
    window()->reject(); // Escape cancels through the controller
    EXPECT_FALSE(controller->isShowing());
    EXPECT_TRUE(sound->loops());
}

// A typed or pasted name takes no more than a name holds, and the sheet says so; a name the
// sound would refuse is told beside the field and OK waits, so no rename is lost at OK.
TEST_F(EditorSheet, ANameCutOrRefusedIsToldAndOKTakesOnlyANameTheSoundKeeps)
{
    ASSERT_TRUE(open(sound));
    QLineEdit* field = window()->nameField();
    QLabel* message = window()->nameMessage();
    EXPECT_TRUE(message->isHidden());

    field->selectAll();
    field->insert(QString(300, u'n'));
    EXPECT_EQ(field->text(), QString(255, u'n'));
    EXPECT_FALSE(message->isHidden());
    EXPECT_EQ(message->text(), "A name holds at most 255 characters: the rest was left out.");
    EXPECT_TRUE(window()->okButton()->isEnabled());
    field->backspace();
    EXPECT_TRUE(message->isHidden()) << "told once, at the cut";

    field->selectAll();
    field->insert(QStringLiteral("Go \U0010EADE"));
    EXPECT_FALSE(message->isHidden());
    EXPECT_EQ(message->text(), "This name cannot be taken: it holds the character U+10EADE, which remotes cannot be sent.");
    EXPECT_FALSE(window()->okButton()->isEnabled());
    window()->accept(); // Return does nothing while OK waits
    EXPECT_TRUE(controller->isShowing());

    field->backspace();
    field->insert(QString(260, u'k'));
    EXPECT_TRUE(window()->okButton()->isEnabled());
    window()->accept();
    EXPECT_FALSE(controller->isShowing());
    EXPECT_EQ(sound->name(), QStringLiteral("Go ") + QString(252, u'k')) << "the name typed is the name kept";
}

// Notes from a MIDI source inside the process, as the MIDI client hears any source: on its
// own thread.
TEST_F(EditorSheet, LearningTakesTheFirstNoteOnlyAndReachesTheSoundOnlyAtOK)
{
    MIDIVirtualSource pads("Sheet Pads");
    ZEPMIDIClient* client = ZEPMIDIClient::sharedMIDIClient();
    ASSERT_TRUE(client);
    ASSERT_TRUE(waitUntil([&] {
        client->listenToAllSources();
        return client->destinationConnections().contains(pads.uid());
    }));
    // A note has reached the main thread once this listener has counted it.
    QObject counter;
    int notes = 0;
    const auto counting = client->addListener(&counter, [&notes](const ZEPMIDIAction&) { ++notes; },
                                              ZEPMIDIAction::kAnyChannel, ZEPMIDIAction::kNoteDownEvent,
                                              ZEPMIDIListener::Delivery::MainThread);
    const auto note = [&](uint8_t button) {
        const int before = notes;
        return pads.send({0x93, button, 100}) == 1 && waitUntil([&] { return notes > before; });
    };
    for (const bool ok : {false, true}) {
        ASSERT_TRUE(open(sound));
        controller->learnMIDIButton();
        EXPECT_EQ(window()->MIDIButtonLabel()->text(), "Press a MIDI button.");
        ASSERT_TRUE(note(60));
        ASSERT_TRUE(waitUntil([&] { return !controller->isLearningMIDI(); }));
        EXPECT_EQ(window()->MIDIButtonLabel()->text(), "Channel 3, button #60");
        EXPECT_FALSE(window()->learnButton()->isChecked());
        ASSERT_TRUE(note(61)); // after the learn: ignored
        settleEventLoop();
        EXPECT_EQ(window()->MIDIButtonLabel()->text(), "Channel 3, button #60");
        EXPECT_FALSE(sound->hasMIDIBinding()) << "nothing reaches the sound before OK";
        if (ok)
            controller->okClicked();
        else
            controller->cancelClicked();
        EXPECT_EQ(sound->hasMIDIBinding(), ok);
    }
    EXPECT_EQ(sound->midiChannel(), 3);
    EXPECT_EQ(sound->midiButton(), 60);
    // The sound listens for the binding it took (one path: the sheet's proxy, at OK).
    ASSERT_TRUE(sound->MIDIListener());
    EXPECT_EQ(sound->MIDIListener()->desiredChannel(), 3);
    EXPECT_EQ(sound->MIDIListener()->desiredButtonID(), 60);
    // With the sheet closed another note binds nothing.
    ASSERT_TRUE(note(62));
    settleEventLoop();
    EXPECT_EQ(sound->midiButton(), 60);
    client->removeListener(counting);
}

TEST_F(EditorSheet, AButtonLayerGivenIsTurnedAndEnlarged)
{
    QObject layer;
    layer.setProperty("transform", QTransform());
    controller->editSoundSource(sound, &layer);
    ASSERT_TRUE(waitUntil([&] { return controller->isShowing(); }));
    ASSERT_TRUE(waitUntil([&] { return layer.property("transform").value<QTransform>().m11() != 1.0; }, 5000));
    QTransform end;
    end.rotateRadians(1.57f, Qt::YAxis);
    end = QTransform::fromScale(3, 3) * end;
    EXPECT_EQ(CKEditorController::layerTransform(1.0), end);
    EXPECT_EQ(CKEditorController::layerTransform(0.0), QTransform());
    ASSERT_TRUE(waitUntil([&] { return layer.property("transform").value<QTransform>() == end; }, 5000));
}

} // namespace
