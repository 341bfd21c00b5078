#pragma once
// The windows and sheets the documentation shows, each as a function that builds it with
// sample contents and answers its picture. ClipdeckScreenshots.cpp lists them; a window
// added to the program adds its function here and a line there.

#include <QImage>
#include <QWidget>

#include <functional>

class AppController;
class ZEPAudioFileEditor;

// Runs the event loop until done answers true (a state, not a time: a deadline of 10 s only
// stops a program whose display never answers). Answers done's last answer.
bool processEventsUntil(const std::function<bool()>& done);

// The window's picture once it is on screen: shown, exposed, laid out and painted.
QImage pictureOfWindow(QWidget& window);
// Runs the event loop until the controller's window shows its shown board in the grid (the
// grid takes a board a moment after it is shown).
void waitForShownBoard(const AppController& controller);

// Writes a spoken-phrase-like stereo sound of `frames` frames (bursts of a tone under a slow
// envelope) as a WAVE file at path; answers its path, empty when it could not be written.
QString writeSamplePhrase(const QString& path, long long frames);

// The sample phrase's length, and the edits its pictures show: every kind of deleted region
// (crops, a closed and an open cut, a silence) with fades, and two markers.
constexpr long long kSamplePhraseFrames = 44100 * 6;
void addSampleEdits(ZEPAudioFileEditor& model);

QImage generalPreferencesScreenshot();
QImage playbackPreferencesScreenshot();
QImage editorPreferencesScreenshot();
QImage midiPreferencesScreenshot();
QImage remotePreferencesScreenshot();
QImage aboutBoxScreenshot();
QImage splashScreenScreenshot();
QImage textViewerScreenshot();
QImage mainWindowScreenshot();
QImage nameSheetScreenshot();
QImage remotePairingSheetScreenshot();
QImage quitConfirmationScreenshot();
QImage deleteConfirmationScreenshot();
QImage errorSheetScreenshot();
QImage unsavedChangesScreenshot();
QImage diskFullScreenshot();
QImage pluginsLeftOutScreenshot();
QImage chainLeftOutScreenshot();
QImage soundErrorScreenshot();
QImage exportSheetScreenshot();
QImage importPanelScreenshot();
QImage addSoundPanelScreenshot();
QImage drawerControlsScreenshot();
QImage drawerOpenScreenshot();
QImage drawerClosedScreenshot();
QImage drawerAloneScreenshot();
QImage boardGridScreenshot();
QImage longNamesScreenshot();
QImage manyBoardsScreenshot();
QImage cellMenuScreenshot();
QImage volumeBubbleScreenshot();
QImage emptyBoardScreenshot();
QImage savePresetSheetScreenshot();
QImage addEffectMenuScreenshot();
QImage effectsPaneScreenshot();
QImage editorViewScreenshot();
QImage editorSheetScreenshot();
