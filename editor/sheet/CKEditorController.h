#pragma once
// The sound editor sheet's controller, one per program: it opens one sound of a board in a
// sheet over the main window, with a fresh edit model of the sound's cached audio and its
// stored edit settings, shows it in the waveform editor, the overview strip and the zoom
// slider, and on OK writes the edits, the trigger behaviours, the name and the MIDI binding
// back into the sound; Cancel drops them. While the sheet is open the board starts no new
// sound (the playback controller's canPlay), its keys trigger nothing, and the edited sound
// is not playable.
//
// Opening is refused, changing nothing at all, for no sound (an empty cell), a sound that is
// playing, one whose feed has not loaded, or while a sound is open; every refusal is
// checked before the board is touched. A cache file no edit model can be made of shows its
// error, and the board and the sound are as they were (when the file only fails once its
// background load ends, the sheet that was opening goes again).
//
// Every change the sheet makes to the sound goes through an editor proxy (ZEPEditorProxy)
// and reaches the sound only at OK, so the remote's mirror hears of them then, never after
// a Cancel.
//
// Peak cache: the editor view's peak cache is stored beside the cached audio
// (CKEditorSampleCache, the sound's sampleCachePath()) when its analysis ends, and read
// again at the next open, which then shows the waveform and plays at once. A file of
// another shape, or whose values the peak cache refuses, is analysed again and rewritten.
//
// Colours live in the user default "editorSettings", a dictionary of colours by key
// ("backgroundColor", "trackOneColor", ... stored with setColorForKey()). setEditorSettings()
// announces the key "editorSettings" (ObservableObject), which is how open editor views learn
// of new colours; resetEditorColors() writes the default colours without announcing them.
//
// The editor plays through the device whose uid the user default
// "kCKEditorOutputDeviceDefaultsKey" holds (absent: the default output device); whoever
// changes that key posts "CKEditorOutputDeviceChanged" (without an object the sheet stops
// its playback before switching).
//
// MIDI learn: the learn button listens for the next note-on of any channel; the first one
// sets the proxy's binding and the listener goes (as it does at OK and Cancel). Notes come on
// the MIDI thread and are handed to the main thread; one that arrives once the learn is over
// is ignored.
//
// Observed keys: "editorSettings", "soundSource", "isPlayable", "loading".
//
// Main thread only, but for the MIDI client's learn callback (see above).

#include "audio/editor/ZEPAudioEditorDelegate.h"
#include "editor/view/ZEPAudioEditorViewDelegates.h"
#include "midi/ZEPMIDIListener.h"
#include "platform/Error.h"
#include "platform/ObservableObject.h"

#include <QPointer>
#include <QTransform>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class CKAudioFileEditor;
class CKEditorCommands;
class CKEditorWindow;
class CKSoundCachedFileSource;
class CKSoundSource;
class QDialog;
class UndoManager;
class UserDefaults;
class ZEPAudioDevice;
class ZEPEditorProxy;
class ZEPMIDIClient;

class CKEditorController : public ObservableObject,
                           public ZEPAudioEditorDelegate,
                           public ZEPAudioEditorViewDelegate,
                           public ZEPAudioEditorViewSampleUpdateDelegate,
                           public ZEPAudioEditorScrollerDelegate {
    Q_OBJECT
    Q_PROPERTY(QVariantMap editorSettings READ editorSettings WRITE setEditorSettings)
public:
    static inline const QString EditorSettingsKey = QStringLiteral("editorSettings");
    static inline const QString OutputDeviceKey = QStringLiteral("kCKEditorOutputDeviceDefaultsKey");
    static inline const QString OutputDeviceChangedNotification = QStringLiteral("CKEditorOutputDeviceChanged");
    static inline const QString ScrubbingEnabledKey = QStringLiteral("scrubbingEnabled");
    // The normalisation display is refreshed this long after a sound has loaded.
    static constexpr int kNormalizationUpdateDelayMs = 100;

    // What the sheet asks of the program around it. The shell installs its own; without one
    // the sheet opens as a window-modal dialog on no window, keys are not switched and
    // errors go to the playback host.
    struct Host {
        std::function<QWidget*()> mainWindow;
        // Shows the sheet on window (it ends with done(1) or done(0)).
        std::function<void(QDialog* sheet, QWidget* window)> beginSheet;
        // Key triggers off (false) and on again (true), one call each.
        std::function<void(bool forwarding)> setForwardingEvents;
        std::function<void(const Error& error)> presentError;
        // Board playback suspended (false) and resumed (true).
        std::function<void(bool canPlay)> setCanPlay;
    };

    // Made on first use, on the standard user defaults; never freed.
    static CKEditorController* sharedEditorController();

    explicit CKEditorController(UserDefaults& defaults, QObject* parent = nullptr);
    ~CKEditorController() override;

    void setHost(Host host);

    // ---- Colours ----
    // The stored colours; when none are stored, the default colours are written first.
    QVariantMap editorSettings();
    // Stores settings and writes the defaults out; observers of "editorSettings" hear of it.
    void setEditorSettings(const QVariantMap& settings);
    // Stores the default colours and writes the defaults out, telling no observer.
    void resetEditorColors();
    static QVariantMap defaultEditorColors();

    // The device named by "kCKEditorOutputDeviceDefaultsKey"; null when the key is absent or
    // no connected device has that uid.
    static std::shared_ptr<ZEPAudioDevice> editorOutputDevice();

    // ---- The sheet ----
    // The sheet's window, made on first use.
    CKEditorWindow* window();
    // The sheet's Edit menu and the waveform's menu, with their shortcuts (null until the
    // window is made).
    CKEditorCommands* commands() const;
    // Opens the sheet on the sound (see the header note for refusals). The grid's openers
    // pass no layer; with one, the layer's "transform" property is animated to a turned,
    // enlarged card over 1 s. editRequested() is told of every request with a sound.
    void editSoundSource(const std::shared_ptr<CKSoundSource>& sound, QObject* layer = nullptr);
    void okClicked();
    void cancelClicked();
    void playPause();
    void stop();
    void zoom(float level);
    void overviewChanged();
    void soundFinishedToggled();
    void triggerPressedAgainToggled();
    void triggerReleasedToggled();
    void updateToggleButtons();
    void learnMIDIButton();
    // The learn listener's note, on the main thread.
    void learnThisButton(int32_t channel, uint16_t buttonID);
    void editorOutputDeviceChanged(bool withObject);

    // YES from the end of the load-finished step until OK or Cancel (the grid ignores
    // presses then).
    bool isShowing() const { return mIsShowing; }
    bool isPlayable() const { return mIsPlayable; }
    // The edit model or the editor view is loading.
    bool isLoading() const;
    CKAudioFileEditor* audioEditor() const { return mFileEditor.get(); }
    ZEPEditorProxy* soundSource() const { return mProxy.get(); }
    CKSoundCachedFileSource* realSoundSource() const { return mRealSoundSource.get(); }
    UndoManager* undoManager();
    bool isLearningMIDI() const { return bool(mLearnListener); }
    // The button layer's transform progress of the way (0 to 1) through its animation.
    static QTransform layerTransform(double progress);

    // ---- Edit model and view callbacks ----
    void editorDidFinishLoading(ZEPAudioEditor* editor) override;
    void editorViewDidBeginSampleUpdate(ZEPAudioEditorView*) override {}
    void editorViewDidUpdateSamples(ZEPAudioEditorView* view) override;
    void editorViewDidFinishSampleUpdate(ZEPAudioEditorView* view) override;
    void editorViewDidUpdatePlaybackLocation(ZEPAudioEditorView* view, SInt64 location) override;
    void editorViewDidUpdateNormalization(ZEPAudioEditorView* view) override;
    void editorViewDidEditSamples(ZEPAudioEditorView* view) override;
    // The waveform's Space: as the play button.
    void play(ZEPAudioEditorView* view) override;
    void scrollerChanged(ZEPAudioEditorScroller* scroller) override;

signals:
    // A sound was asked for (before the refusals are checked).
    void editRequested(std::shared_ptr<CKSoundSource> sound);

private:
    void handleEditorLoadFinished();
    void setSoundSource(const std::shared_ptr<CKSoundCachedFileSource>& sound);
    // The name field's message (a name cut to the limit, or one the sound would refuse, and
    // why) and OK, which waits for a name the sound takes.
    void showNameState(const QString& name);
    void setFileEditor(std::unique_ptr<CKAudioFileEditor> editor);
    void setIsPlayable(bool playable);
    void setIsShowing(bool showing);
    void announceLoading();
    void showPlayingLook();
    void showStoppedLook();
    void showMIDIBinding(int32_t channel, uint16_t buttonID);
    void stopLearning();
    void applyCachedNormalization();
    void writeSampleCache();
    void animateLayer(QObject* layer);
    // The cache file turned out unreadable: the sheet goes as at Cancel (the sound and the
    // board back as they were) and the error shows.
    void failOpening();
    static Error unreadableCacheError(CKSoundCachedFileSource& sound, const QString& path);
    // The sheet's end: the window goes, keys and board playback come back.
    void closeSheet(int returnCode);
    void holdKeys(bool hold);

    UserDefaults& defaults_;
    Host mHost;
    QPointer<CKEditorWindow> mWindow;
    QPointer<CKEditorCommands> mCommands;
    std::shared_ptr<CKSoundCachedFileSource> mRealSoundSource;
    std::unique_ptr<ZEPEditorProxy> mProxy;
    QPointer<QObject> mSoundSourceLayer;
    std::unique_ptr<CKAudioFileEditor> mFileEditor;
    std::unique_ptr<UndoManager> mUndoManager;
    ZEPMIDIClient* mMIDIClient = nullptr;
    std::shared_ptr<ZEPMIDIListener> mLearnListener;
    // Each track's normalisation target as the sound's stored settings hold it.
    QList<std::optional<float>> mCachedNormalizedMax;
    QMetaObject::Connection mPlayingConnection;
    bool mIsShowing = false;
    bool mIsPlayable = false;
    bool mHoldsKeys = false;
    // The name field cut what was typed or pasted in the edit under way.
    bool mNameWasCut = false;
    bool mBoardSuspended = false;
};
