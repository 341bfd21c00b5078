/*
 * Runs the editor sheet for one sound at a time, from opening its cached audio file to OK or
 * Cancel. editSoundSource() puts a proxy in front of the sound and a file editor model behind the
 * view; handleEditorLoadFinished() completes the sheet at once or when the model reports the end
 * of its loading. Changes of name, triggers and MIDI binding wait in the proxy, while audio edits
 * live in the model, and both share one undo manager. okClicked() writes them to the sound,
 * cancelClicked() discards the proxy's changes, and both end in closeSheet(). A non-null
 * mFileEditor means the sheet is in use and refuses another opening.
 */
#include "editor/sheet/CKEditorController.h"

#include "audio/editor/CKAudioFileEditor.h"
#include "audio/engine/ZEPAudioDevice.h"
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKMirroredValues.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKPlaybackHost.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "clipdeck/CKSoundParent.h"
#include "editor/sheet/CKAudioEditorOverview.h"
#include "editor/sheet/CKAudioEditorView.h"
#include "editor/sheet/CKEditorCommands.h"
#include "editor/sheet/CKEditorSampleCache.h"
#include "editor/sheet/CKEditorWindow.h"
#include "editor/controls/GJCustomSlider.h"
#include "editor/view/ZEPAudioEditorScroller.h"
#include "editor/view/ZEPAudioEditorViewRegion.h"
#include "editor/controls/ZEPSharedEditorImages.h"
#include "editor/waveform/ZEPWaveformPeakCache.h"
#include "midi/ZEPMIDIClient.h"
#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/ui/AppKitExtensions.h"
#include "platform/ui/LengthLimitValidator.h"
#include "platform/ui/ZEPEditorProxy.h"

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVariantAnimation>

namespace {

// The controller announces this key itself; the keys below name values of the sound, reached
// through mProxy.
const QString kLoadingKey = QStringLiteral("loading");
const QString kNameKey = QStringLiteral("name");
const QString kLoopsKey = QStringLiteral("loopsNumber");
const QString kLiftKey = QStringLiteral("liftBehaviorNumber");
const QString kRestartKey = QStringLiteral("restartOnPressNumber");
const QString kMIDIInformationKey = QStringLiteral("MIDIInformation");

QIcon buttonIcon(const QString& image, const QString& pressed)
{
    // Loaded once per process and kept.
    static QHash<QString, QIcon> icons;
    // Both names make the key, so one normal image may be paired with different pressed ones. A
    // later change of the image folder does not reach icons already made.
    const QString key = image + QLatin1Char('|') + pressed;
    auto found = icons.find(key);
    if (found == icons.end()) {
        QIcon icon(QPixmap::fromImage(ZEPSharedEditorImages::frameworkImageNamed(image)));
        icon.addPixmap(QPixmap::fromImage(ZEPSharedEditorImages::frameworkImageNamed(pressed)), QIcon::Active);
        found = icons.insert(key, icon);
    }
    return *found;
}

// Lets the controller work without an application around it: there is no main window, and the
// sheet is opened window-modal with QDialog::open(), which returns at once instead of waiting for
// the sheet to close.
CKEditorController::Host defaultHost()
{
    CKEditorController::Host host;
    host.mainWindow = [] { return nullptr; };
    host.beginSheet = [](QDialog* sheet, QWidget*) {
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
    };
    host.setForwardingEvents = [](bool) {};
    host.presentError = [](const Error& error) { CKPlaybackHost::current().presentError(error); };
    host.setCanPlay = [](bool canPlay) { CKPlaybackController::sharedPlaybackController()->setCanPlay(canPlay); };
    return host;
}

} // namespace

CKEditorController* CKEditorController::sharedEditorController()
{
    // Never deleted, so its destructor does not run at program exit.
    static CKEditorController* const shared = new CKEditorController(UserDefaults::standardUserDefaults());
    return shared;
}

CKEditorController::CKEditorController(UserDefaults& defaults, QObject* parent)
    : ObservableObject(parent), defaults_(defaults), mHost(defaultHost())
{
    // Only the presence of an object matters: without one, editorOutputDeviceChanged() stops the
    // playback.
    NotificationCenter::defaultCenter().addObserver(
        this, OutputDeviceChangedNotification, nullptr,
        [this](const Notification& notification) { editorOutputDeviceChanged(notification.object != nullptr); });
    // Scrubbing starts switched on; a stored false is a valid value and is kept.
    if (!defaults_.objectForKey(ScrubbingEnabledKey).isValid())
        defaults_.setBool(true, ScrubbingEnabledKey);
    // A change of the preference reaches the model that is open now; handleEditorLoadFinished()
    // reads it for later ones.
    connect(&defaults_, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == ScrubbingEnabledKey && mFileEditor)
            mFileEditor->setScrubs(defaults_.boolForKey(ScrubbingEnabledKey));
    });
}

CKEditorController::~CKEditorController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    stopLearning();
    // The model leaves the view before the window is deleted. The commands are a child of the
    // window and go with it, while the undo manager they point to is a member and lasts longer.
    setFileEditor(nullptr);
    delete mWindow.data();
}

// Fills each function left empty from the defaults, so the calls through mHost need no check.
void CKEditorController::setHost(Host host)
{
    const Host fallback = defaultHost();
    if (!host.mainWindow)
        host.mainWindow = fallback.mainWindow;
    if (!host.beginSheet)
        host.beginSheet = fallback.beginSheet;
    if (!host.setForwardingEvents)
        host.setForwardingEvents = fallback.setForwardingEvents;
    if (!host.presentError)
        host.presentError = fallback.presentError;
    if (!host.setCanPlay)
        host.setCanPlay = fallback.setCanPlay;
    mHost = std::move(host);
}

// ---- Colours ----

QVariantMap CKEditorController::editorSettings()
{
    // The first read stores the default colours, so a caller gets a filled map even when nothing
    // was ever saved.
    if (!defaults_.objectForKey(EditorSettingsKey).isValid())
        resetEditorColors();
    return defaults_.dictionaryForKey(EditorSettingsKey);
}

void CKEditorController::setEditorSettings(const QVariantMap& settings)
{
    // Read before the new value is stored, because observers are told both.
    const QVariantMap old = defaults_.dictionaryForKey(EditorSettingsKey);
    defaults_.setObject(settings, EditorSettingsKey);
    didChangeValueForKey(EditorSettingsKey, old, settings);
}

// The track keys are the ones CKAudioEditorOverview::updateWaveformColors() looks up, so a key
// renamed here has to be renamed there.
QVariantMap CKEditorController::defaultEditorColors()
{
    const auto rgb = [](double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b), 1.0f); };
    const QColor background = rgb(214 / 255.0, 217 / 255.0, 196 / 255.0);
    const QColor fade = rgb(0.261543, 0.294118, 0.235907);
    QVariantMap colors;
    setColorForKey(colors, background, QStringLiteral("backgroundColor"));
    setColorForKey(colors, background, QStringLiteral("waveformBackgroundColor"));
    setColorForKey(colors, rgb(0.530728, 0.542986, 0.479391), QStringLiteral("trackOneColor"));
    setColorForKey(colors, rgb(197 / 255.0, 199 / 255.0, 180 / 255.0), QStringLiteral("trackOneSecondaryColor"));
    setColorForKey(colors, rgb(0.473426, 0.49807, 0.54078), QStringLiteral("trackTwoColor"));
    setColorForKey(colors, rgb(0.699931, 0.728222, 0.780941), QStringLiteral("trackTwoSecondaryColor"));
    setColorForKey(colors, fade, QStringLiteral("endFadeColor"));
    setColorForKey(colors, fade, QStringLiteral("fadeColor"));
    setColorForKey(colors, QColor(Qt::yellow), QStringLiteral("selectionColor"));
    return colors;
}

void CKEditorController::resetEditorColors()
{
    defaults_.setObject(defaultEditorColors(), EditorSettingsKey);
}

std::shared_ptr<ZEPAudioDevice> CKEditorController::editorOutputDevice()
{
    const QString uid = UserDefaults::standardUserDefaults().stringForKey(OutputDeviceKey);
    // No stored device gives null, which the callers pass on to setOutputDevice().
    if (uid.isEmpty())
        return nullptr;
    return ZEPAudioDevice::audioDeviceWithDeviceUID(uid);
}

// ---- The window ----

CKEditorWindow* CKEditorController::window()
{
    // The window is built and wired once; connecting again at each opening would run every click
    // several times.
    if (mWindow)
        return mWindow;
    mWindow = new CKEditorWindow(this);
    CKEditorWindow* w = mWindow;
    connect(w->overview(), &ZEPAudioEditorOverview::changed, this, [this] { overviewChanged(); });
    // The strip is the sheet's scroller: while its knob is dragged the view shows the times
    // of the part it shows.
    connect(w->overview(), &ZEPAudioEditorOverview::trackingChanged, w->editorView(),
            [w](ZEPAudioEditorOverview* overview) { w->editorView()->setShowsTimeRange(overview->isTracking()); });
    // Needs the view and the window, and makes the Edit menu that the next line adds to the menu
    // bar.
    mCommands = new CKEditorCommands(w->editorView(), undoManager(), w);
    w->menuBar()->addMenu(mCommands->editMenu());
    w->overview()->setAudioEditorView(w->editorView());
    // From here on the view reports to the editorViewDid... methods and its scroller to
    // scrollerChanged().
    w->editorView()->setDelegate(this);
    w->editorView()->setScrollerDelegate(this);
    w->zoomSlider()->setBackgroundImage(ZEPSharedEditorImages::frameworkImageNamed(QStringLiteral("editor_zoomslider_bg")));
    w->zoomSlider()->setKnobImage(ZEPSharedEditorImages::frameworkImageNamed(QStringLiteral("editor_zoomslider_knob")));
    connect(w->zoomSlider(), &GJSlider::action, this, [this](GJSlider* slider) { zoom(slider->floatValue()); });
    connect(w->playPauseButton(), &QToolButton::clicked, this, [this] { playPause(); });
    connect(w->okButton(), &QPushButton::clicked, this, [this] { okClicked(); });
    connect(w->cancelButton(), &QPushButton::clicked, this, [this] { cancelClicked(); });
    connect(w->learnButton(), &QPushButton::clicked, this, [this] { learnMIDIButton(); });
    // activated() fires for a choice by the user and not for one made by code, so
    // updateToggleButtons() can set the pop-ups without writing back into the proxy.
    connect(w->soundFinishedPopUp(), &QComboBox::activated, this, [this] { soundFinishedToggled(); });
    connect(w->triggerReleasedPopUp(), &QComboBox::activated, this, [this] { triggerReleasedToggled(); });
    connect(w->triggerPressedAgainPopUp(), &QComboBox::activated, this, [this] { triggerPressedAgainToggled(); });
    // A name cut to what a name holds is told as it is cut (the validator cuts before the
    // edit reaches here), and told no more at the next edit.
    connect(w->nameLengthLimit(), &LengthLimitValidator::textCut, this, [this] { mNameWasCut = true; });
    // textEdited() likewise stays silent on setText(), so showing a name from the proxy does not
    // set it again.
    connect(w->nameField(), &QLineEdit::textEdited, this, [this](const QString& name) {
        if (mProxy)
            mProxy->setValueForKey(kNameKey, name);
        showNameState(name);
        mNameWasCut = false;
    });
    showStoppedLook();
    return w;
}

CKEditorCommands* CKEditorController::commands() const { return mCommands; }

UndoManager* CKEditorController::undoManager()
{
    if (!mUndoManager)
        mUndoManager = std::make_unique<UndoManager>();
    return mUndoManager.get();
}

bool CKEditorController::isLoading() const
{
    // Two kinds of loading count: the model reading the audio, and the view building its waveform
    // picture.
    return (mFileEditor && mFileEditor->isLoading()) || (mWindow && mWindow->editorView()->isLoading());
}

void CKEditorController::announceLoading()
{
    const bool loading = isLoading();
    // The old value is given as the opposite of the new one, so observers see a change at each
    // announcement, even if the state is the same as last time.
    didChangeValueForKey(kLoadingKey, !loading, loading);
}

void CKEditorController::setIsPlayable(bool playable)
{
    changeValue(QStringLiteral("isPlayable"), mIsPlayable, playable);
}

void CKEditorController::setIsShowing(bool showing) { mIsShowing = showing; }

void CKEditorController::holdKeys(bool hold)
{
    // The host hears of changes only. closeSheet() lets go of the keys also after a failed opening
    // that never held them.
    if (hold == mHoldsKeys)
        return;
    mHoldsKeys = hold;
    mHost.setForwardingEvents(!hold);
}

// ---- Opening ----

void CKEditorController::editSoundSource(const std::shared_ptr<CKSoundSource>& sound, QObject* layer)
{
    // Emitted for any sound, even if the sheet then refuses to open.
    if (sound)
        emit editRequested(sound);
    window();
    // Null for a sound that is not a cached file, which the check below refuses.
    const auto cached = std::dynamic_pointer_cast<CKSoundCachedFileSource>(sound);
    // Every refusal before anything is touched.
    if (mFileEditor || !cached || cached->isPlaying() || !cached->isEditorLoaded())
        return;

    // The model reads the cached file, so the file has to be there before its path is opened.
    cached->cacheIfNeeded();
    const QString path = cached->fullCachePath();
    std::unique_ptr<CKAudioFileEditor> model = CKAudioFileEditor::initWithPath(path);
    // The board is not suspended yet and no sound is set, so there is nothing to take back.
    if (!model) {
        mHost.presentError(unreadableCacheError(*cached, path));
        return;
    }

    mHost.setCanPlay(false);
    // Tells closeSheet() that it has to let the board play again.
    mBoardSuspended = true;
    // Steps left from the last sheet belong to another sound and model.
    undoManager()->removeAllActions();
    setIsPlayable(false);
    mSoundSourceLayer = layer;
    // Has to come before the model's load is handled: handleEditorLoadFinished() and failOpening()
    // both use the sound and the proxy.
    setSoundSource(cached);
    mWindow->nameField()->setText(cached->name());

    model->setSoundSource(cached.get());
    model->setSettings(cached->editorSettings());
    setFileEditor(std::move(model));
    mFileEditor->setOutputDevice(editorOutputDevice().get());

    // Set once the model is in mFileEditor, because editorDidFinishLoading() compares the sender
    // with it. A load that has already ended is dealt with by the checks below.
    mFileEditor->setDelegate(this);
    // Loading is over and there is nothing to play: the file could not be used as audio.
    if (!mFileEditor->isLoading() && !mFileEditor->canPlay()) {
        failOpening();
        return;
    }
    // A model that is still loading gets this call later, from editorDidFinishLoading(), with the
    // sheet already open.
    if (!mFileEditor->isLoading())
        handleEditorLoadFinished();
    mWindow->zoomSlider()->setFloatValue(0.0f);
    zoom(0.0f);
    overviewChanged();
    updateToggleButtons();
    mHost.beginSheet(mWindow, mHost.mainWindow());
    announceLoading();
}

// Swaps the edited sound and the proxy in front of it. The edited sound cannot be played from the
// board meanwhile; the one it replaces can be played again. Null ends the editing.
void CKEditorController::setSoundSource(const std::shared_ptr<CKSoundCachedFileSource>& sound)
{
    if (mRealSoundSource && mRealSoundSource != sound)
        mRealSoundSource->setIsPlayable(true);
    if (sound)
        sound->setIsPlayable(false);
    const QVariant old = QVariant::fromValue(static_cast<QObject*>(mProxy.get()));
    // The proxy was made from a plain pointer to the sound, so it goes before the reference that
    // keeps the sound alive.
    mProxy.reset();
    mRealSoundSource = sound;
    if (sound) {
        mProxy = std::make_unique<ZEPEditorProxy>(sound.get());
        // The same manager as the model's, so Ctrl+Z steps back through name, trigger and audio
        // changes in one order.
        mProxy->proxySetUndoManager(undoManager());
        mProxy->observeKey(kNameKey, this, [this](const QVariant&, const QVariant& name) {
            showNameState(name.toString());
            // An undo or redo of the name shows in the field (typing leaves it as it is).
            if (mWindow->nameField()->text() != name.toString())
                mWindow->nameField()->setText(name.toString());
        });
        // Runs for a choice in a pop-up and for its undo alike: the pop-ups follow the proxy, and
        // a playing model takes the new loop setting.
        for (const QString& key : {kLoopsKey, kLiftKey, kRestartKey}) {
            mProxy->observeKey(key, this, [this](const QVariant&, const QVariant&) {
                updateToggleButtons();
                if (mFileEditor)
                    mFileEditor->setLoop(mProxy->valueForKey(kLoopsKey).toBool());
            });
        }
        // A cut noted for the last sound's name says nothing about this one.
        mNameWasCut = false;
        showNameState(mProxy->valueForKey(kNameKey).toString());
    }
    didChangeValueForKey(QStringLiteral("soundSource"), old, QVariant::fromValue(static_cast<QObject*>(mProxy.get())));
}

void CKEditorController::showNameState(const QString& name)
{
    // A name the sound would refuse is never taken silently at OK: OK waits for one it takes.
    const CKMirroredValues::NameCheck check = CKMirroredValues::checkName(name, mNameWasCut);
    mWindow->nameMessage()->setText(check.message);
    mWindow->nameMessage()->setVisible(!check.message.isEmpty());
    // A message alone does not block OK; an empty name or a refusal does.
    mWindow->okButton()->setEnabled(!name.isEmpty() && check.refusal.isEmpty());
}

// Replaces the model, or removes it when editor is null. The old one is stopped and detached from
// the view, the undo manager and this delegate before it is destroyed.
void CKEditorController::setFileEditor(std::unique_ptr<CKAudioFileEditor> editor)
{
    if (mFileEditor) {
        // Stopped while the "playing" observer is still connected, so the button can still follow.
        mFileEditor->stopPlayback();
        disconnect(mPlayingConnection);
        // The view was given a plain pointer, which must be gone before the assignment below
        // deletes the model.
        if (mWindow)
            mWindow->editorView()->setAudioEditor(nullptr);
        mFileEditor->setUndoManager(nullptr);
        mFileEditor->setDelegate(nullptr);
    }
    mFileEditor = std::move(editor);
    // The stored targets belong to the tracks of the model that has just left.
    mCachedNormalizedMax.clear();
    if (!mFileEditor)
        return;
    mFileEditor->setUndoManager(undoManager());
    // The button follows the model's state, whoever starts or ends the playback. The connection is
    // kept so that it can be cut when the model is replaced.
    mPlayingConnection = mFileEditor->observeKey(QStringLiteral("playing"), this,
                                                 [this](const QVariant&, const QVariant& playing) {
                                                     if (playing.toBool())
                                                         showPlayingLook();
                                                     else
                                                         showStoppedLook();
                                                 });
}

void CKEditorController::editorDidFinishLoading(ZEPAudioEditor* editor)
{
    // Ignores a model that has been replaced, and a second report once handleEditorLoadFinished()
    // has marked the sheet as showing.
    if (editor != mFileEditor.get() || mIsShowing)
        return;
    if (mFileEditor->canPlay()) {
        handleEditorLoadFinished();
        return;
    }
    // Not from inside the model's own callback: the model goes with the sheet.
    QMetaObject::invokeMethod(
        this, [this, editor] {
            // The sheet may have been closed before this queued call runs. The pointer is only
            // compared, never followed, as its model may be gone.
            if (editor == mFileEditor.get())
                failOpening();
        },
        Qt::QueuedConnection);
}

void CKEditorController::failOpening()
{
    // closeSheet() clears mRealSoundSource, so the sound and its path are kept here for the error.
    const std::shared_ptr<CKSoundCachedFileSource> sound = mRealSoundSource;
    const QString path = sound->fullCachePath();
    // Before closeSheet(), which deletes the proxy.
    mProxy->discardChanges();
    closeSheet(0);
    mHost.presentError(unreadableCacheError(*sound, path));
}

Error CKEditorController::unreadableCacheError(CKSoundCachedFileSource& sound, const QString& path)
{
    // A sound without a board leaves the board part of the message empty. Both texts go into one
    // arg() call, so a "%2" inside the path is not taken for a placeholder.
    const QString board = sound.clipdeck() ? sound.clipdeck()->name() : QString();
    return Error(CKSoundSource::ImportErrorDomain, 0, tr("The sound \u201c%1\u201d cannot be edited.").arg(sound.name()),
                 tr("Its cached audio file \u201c%1\u201d%2 cannot be read; the board can still play it as before.")
                     .arg(path, board.isEmpty() ? QString() : tr(" on the board \u201c%1\u201d").arg(board)));
}

// Finishes the opening once the model has its audio: settings first, then the view and the stored
// waveform picture, then the build of the picture. Needs mFileEditor, mProxy and mRealSoundSource.
// Runs once per opening, since it marks the sheet as showing.
void CKEditorController::handleEditorLoadFinished()
{
    CKAudioEditorView* view = mWindow->editorView();
    mFileEditor->setLivePreviewEnabled(false);
    mFileEditor->setAudioRegionClass(ZEPAudioRegionClass::of<ZEPAudioEditorViewRegion>());
    if (defaults_.boolForKey(ScrubbingEnabledKey))
        mFileEditor->setScrubs(true);
    // Empty settings mean a sound without stored edits; the model then keeps its own.
    const QVariantMap settings = mRealSoundSource->editorSettings();
    if (!settings.isEmpty())
        mFileEditor->setSettings(settings);
    mFileEditor->setLoop(mProxy->valueForKey(kLoopsKey).toBool());
    mFileEditor->setOutputDevice(editorOutputDevice().get());

    // Each track's stored target, restored over what the analysis finds.
    const QVariantList tracks = settings.value(ZEPAudioFileEditor::TrackSettingsKey).toList();
    for (const QVariant& track : tracks) {
        const QVariant target = track.toMap().value(QStringLiteral("NormalizedMax"));
        // A track without a target still gets an entry, so that the index stays the track number:
        // targets of 0.9 for track 0 and none for track 1 give {0.9, nullopt}.
        mCachedNormalizedMax << (target.isValid() ? std::optional<float>(target.toFloat()) : std::nullopt);
    }

    const bool loaded = !mFileEditor->isLoading();
    if (loaded) {
        view->setAudioEditor(mFileEditor.get());
        // The model's tracks got cells of their own: they take the sheet's colours.
        view->updateWaveformColors();
        // The whole sound shows: the overview's knob says so.
        zoom(mWindow->zoomSlider()->floatValue());
        scrollerChanged(view->horizontalScroller());
        // A picture kept from an earlier visit makes the sheet playable at once, provided the view
        // accepts it. Otherwise that waits for editorViewDidFinishSampleUpdate().
        if (const auto stored = CKEditorSampleCache::read(mRealSoundSource->sampleCachePath())) {
            if (view->setSamplesCaches(*stored)) {
                editorViewDidUpdateSamples(view);
                setIsPlayable(true);
            }
        }
    }
    // The sheet may close during the delay: the view then has no model and nothing is done.
    QPointer<CKAudioEditorView> guarded(view);
    QTimer::singleShot(kNormalizationUpdateDelayMs, view, [guarded] {
        if (guarded && guarded->audioEditor())
            guarded->updateNormalization();
    });
    if (mRealSoundSource->hasMIDIBinding())
        showMIDIBinding(mRealSoundSource->midiChannel(), mRealSoundSource->midiButton());
    else
        mWindow->MIDIButtonLabel()->setText(tr("No MIDI button specified."));
    mWindow->learnButton()->setChecked(false);
    if (mSoundSourceLayer)
        animateLayer(mSoundSourceLayer);
    // Progress comes back through editorViewDidUpdateSamples(), the end through
    // editorViewDidFinishSampleUpdate().
    if (loaded)
        view->updateHighLevelSamplesWithDelegate(this);
    holdKeys(true);
    // From now on editorDidFinishLoading() returns early, so this setup is not repeated.
    setIsShowing(true);
    announceLoading();
}

void CKEditorController::animateLayer(QObject* layer)
{
    // Turned a quarter about the vertical axis while it grows threefold, over 1 s; the layer
    // keeps the last transform.
    auto* animation = new QVariantAnimation(layer);
    // As a child of the layer the animation is deleted with it, or by itself when it has run out.
    animation->setDuration(1000);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    QPointer<QObject> target(layer);
    connect(animation, &QVariantAnimation::valueChanged, layer, [target](const QVariant& value) {
        if (target)
            target->setProperty("transform", layerTransform(value.toDouble()));
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QTransform CKEditorController::layerTransform(double progress)
{
    QTransform turned;
    // 1.57 is slightly less than half of pi, so the picture ends just short of edge-on.
    turned.rotateRadians(1.57f * float(progress), Qt::YAxis);
    const double scale = 1.0 + 2.0 * progress;
    // QTransform applies the left factor first: the layer is scaled, then turned. Halfway, at 0.5,
    // it has twice its size and is turned by 0.785 radians, about 45 degrees.
    return QTransform::fromScale(scale, scale) * turned;
}

// ---- Closing ----

void CKEditorController::okClicked()
{
    // Without a sound no sheet is open, and there is nothing to save or close.
    if (!mRealSoundSource)
        return;
    const std::shared_ptr<CKSoundCachedFileSource> sound = mRealSoundSource;
    // The build of the picture works for the view's model, which closeSheet() is about to delete.
    mWindow->editorView()->cancelHighLevelSamplesUpdate();
    sound->setIsPlayable(true);
    // Ended before the proxy is saved, so that a late note cannot change the binding.
    stopLearning();
    if (mFileEditor) {
        sound->setEditorSettings(mFileEditor->settings());
        // A non-zero result is the system's error number. The failure is shown, but closing goes
        // on: the sound keeps the new settings in memory.
        if (const int failure = sound->saveEditorSettings()) {
            mHost.presentError(Error(Error::POSIXDomain, failure,
                                     tr("The edits of \u201c%1\u201d could not be saved.").arg(sound->name()),
                                     tr("The file \u201c%1\u201d could not be written: %2.")
                                         .arg(sound->settingsPath(), QString::fromLocal8Bit(strerror(failure)))));
        }
    }
    // The proxy holds every change of the sheet, the MIDI binding learnt in it among them: the
    // sound takes them here, and listens for its binding as it takes it.
    mProxy->saveChangesToProxiedObject();
    // Null for a sound that has no parent.
    if (CKSoundParent* board = sound->parentClipdeck())
        board->setNeedsSave();
    sound->markSettingsDirty();
    // Last, because it deletes the proxy and the model read above.
    closeSheet(1);
}

void CKEditorController::cancelClicked()
{
    if (!mRealSoundSource)
        return;
    const std::shared_ptr<CKSoundCachedFileSource> sound = mRealSoundSource;
    CKAudioEditorView* view = mWindow->editorView();
    sound->setIsPlayable(true);
    stopLearning();
    // Leaves the track settings with a sound that had no settings at all, so the next opening
    // finds them; existing settings are not touched. This is asked before the build is cancelled
    // below, while isLoading() still tells of an unfinished picture.
    if (mFileEditor && !view->isLoading() && sound->editorSettings().isEmpty())
        sound->setEditorSettings({{ZEPAudioFileEditor::TrackSettingsKey, mFileEditor->trackSettings()}});
    view->cancelHighLevelSamplesUpdate();
    view->setAudioEditor(nullptr);
    mWindow->overview()->setSamples({});
    // The sound itself never saw these changes, so dropping them is all it takes to keep its old
    // name, triggers and binding.
    mProxy->discardChanges();
    closeSheet(0);
}

// The common end of OK, Cancel and a failed opening. It saves nothing: the callers have saved or
// discarded the proxy's changes before, since the proxy is deleted here.
void CKEditorController::closeSheet(int returnCode)
{
    overviewChanged();
    setFileEditor(nullptr);
    // After the model has gone, so that its loading no longer counts.
    announceLoading();
    mWindow->end(returnCode);
    mWindow->hide();
    holdKeys(false);
    setIsShowing(false);
    // Deletes the proxy and makes the sound playable again, which failOpening() leaves to this
    // call.
    setSoundSource(nullptr);
    // The flag is cleared first, so the board is released once for each time it was suspended.
    if (mBoardSuspended) {
        mBoardSuspended = false;
        mHost.setCanPlay(true);
    }
}

// ---- Playing ----

void CKEditorController::showPlayingLook()
{
    if (!mWindow)
        return;
    mWindow->editorView()->startPlaybackUpdates();
    mWindow->playPauseButton()->setIcon(buttonIcon(QStringLiteral("editor_button_pause"),
                                                   QStringLiteral("editor_button_pause_pressed")));
    // The view scrolls along until overviewChanged() switches this off.
    mWindow->editorView()->setSyncsViewToPlaybackLocation(true);
}

void CKEditorController::showStoppedLook()
{
    if (!mWindow)
        return;
    mWindow->editorView()->stopPlaybackUpdates();
    mWindow->playPauseButton()->setIcon(buttonIcon(QStringLiteral("editor_button_play"),
                                                   QStringLiteral("editor_button_play_pressed")));
}

void CKEditorController::playPause()
{
    // Nothing can be played before the waveform picture is there; the button goes back to its
    // stopped look.
    if (!mIsPlayable || !mFileEditor || mFileEditor->isLoading()) {
        showStoppedLook();
        return;
    }
    if (mFileEditor->isPlaying()) {
        // A paused model still counts as playing, so the pause is asked about inside this branch.
        if (mFileEditor->isPaused()) {
            mFileEditor->resumePlayback();
            showPlayingLook();
        } else {
            mFileEditor->pausePlayback();
            showStoppedLook();
        }
        return;
    }
    CKAudioEditorView* view = mWindow->editorView();
    ZEPAudioRegionRef region;
    const ZEPAudioRegionRef selection = view->selectedRegion();
    // A selection of length 0 is not worth playing, so the whole sound is taken. The view's
    // selection is relative, while playRegion() gets an absolute region.
    if (selection && selection->length() > 0)
        region = view->absoluteRegionWithRelativeRegion(*selection);
    else
        region = mFileEditor->absoluteTotalRegion();
    // A refused start leaves the button as it is.
    if (region && mFileEditor->playRegion(region) == noErr)
        showPlayingLook();
}

void CKEditorController::play(ZEPAudioEditorView*) { playPause(); }

void CKEditorController::stop()
{
    if (mFileEditor)
        mFileEditor->stopPlayback();
    showStoppedLook();
}

void CKEditorController::editorOutputDeviceChanged(bool withObject)
{
    if (!mFileEditor)
        return;
    // With an object in the notification the playback goes on, and only the device is set anew.
    if (!withObject)
        mFileEditor->stopPlayback();
    mFileEditor->setOutputDevice(editorOutputDevice().get());
}

// ---- Zoom, scrolling, overview ----

void CKEditorController::zoom(float level)
{
    if (mWindow)
        mWindow->editorView()->setZoomLevel(level);
}

void CKEditorController::scrollerChanged(ZEPAudioEditorScroller* scroller)
{
    // The way from the view to the controls: slider and strip take over its zoom and position.
    // overviewChanged() is the way back.
    mWindow->zoomSlider()->setFloatValue(mWindow->editorView()->zoomLevel());
    mWindow->overview()->setFloatValue(scroller->floatValue(), scroller->knobProportion());
}

void CKEditorController::overviewChanged()
{
    if (!mWindow)
        return;
    CKAudioEditorView* view = mWindow->editorView();
    // A view without a model has nothing to scroll.
    if (view->audioEditor())
        view->setScrollValue(mWindow->overview()->floatValue());
    // Once the strip has been moved, the view stays where it was put instead of jumping back to
    // the playback position; the next start turns the following on again.
    view->setSyncsViewToPlaybackLocation(false);
}

// ---- Trigger pop-ups ----

void CKEditorController::soundFinishedToggled()
{
    // Tag 1 stores true, another tag false. The proxy's observer then updates the pop-ups and the
    // model's loop setting.
    if (mProxy)
        mProxy->setValueForKey(kLoopsKey, CKEditorWindow::selectedTag(mWindow->soundFinishedPopUp()) == 1);
}

void CKEditorController::triggerPressedAgainToggled()
{
    if (mProxy)
        mProxy->setValueForKey(kRestartKey, CKEditorWindow::selectedTag(mWindow->triggerPressedAgainPopUp()) == 1);
}

void CKEditorController::triggerReleasedToggled()
{
    // The tag itself is the stored value here, and updateToggleButtons() selects the item by it.
    if (mProxy)
        mProxy->setValueForKey(kLiftKey, qulonglong(CKEditorWindow::selectedTag(mWindow->triggerReleasedPopUp())));
}

void CKEditorController::updateToggleButtons()
{
    if (!mProxy)
        return;
    CKEditorWindow::selectItemWithTag(mWindow->soundFinishedPopUp(), mProxy->valueForKey(kLoopsKey).toBool() ? 1 : 0);
    CKEditorWindow::selectItemWithTag(mWindow->triggerReleasedPopUp(), mProxy->valueForKey(kLiftKey).toInt());
    CKEditorWindow::selectItemWithTag(mWindow->triggerPressedAgainPopUp(),
                                      mProxy->valueForKey(kRestartKey).toBool() ? 1 : 0);
}

// ---- MIDI learn ----

void CKEditorController::showMIDIBinding(int32_t channel, uint16_t buttonID)
{
    mWindow->MIDIButtonLabel()->setText(tr("Channel %1, button #%2").arg(channel).arg(buttonID));
}

void CKEditorController::learnMIDIButton()
{
    if (!mProxy)
        return;
    // A listener that is set means a learn is under way, so the same button starts and ends it.
    if (mLearnListener) {
        // The toggle pressed again: the learn ends with nothing learnt.
        stopLearning();
        mWindow->learnButton()->setChecked(false);
        return;
    }
    mMIDIClient = ZEPMIDIClient::sharedMIDIClient();
    // No client: the button must not stay pressed, as no note will come to release it.
    if (!mMIDIClient) {
        mWindow->MIDIButtonLabel()->setText(tr("MIDI is turned off in the preferences."));
        mWindow->learnButton()->setChecked(false);
        return;
    }
    mMIDIClient->listenToAllSources();
    // Delivered on the main thread because learnThisButton() changes widgets and the proxy.
    mLearnListener = mMIDIClient->addListener(
        this,
        [this](const ZEPMIDIAction& event) { learnThisButton(event.channel(), event.buttonID()); },
        ZEPMIDIAction::kAnyChannel, 144, ZEPMIDIListener::Delivery::MainThread);
    mWindow->learnButton()->setChecked(true);
    mWindow->MIDIButtonLabel()->setText(tr("Press a MIDI button."));
}

void CKEditorController::learnThisButton(int32_t channel, uint16_t buttonID)
{
    // A note queued before the learn ended finds it over.
    if (!mLearnListener || !mProxy)
        return;
    // Done first, so the first note wins and those after it find no listener.
    stopLearning();
    showMIDIBinding(channel, buttonID);
    mWindow->learnButton()->setChecked(false);
    // Goes to the proxy only: Cancel drops the binding, and OK hands it to the sound.
    mProxy->setValueForKey(kMIDIInformationKey, CKSoundSource::MIDIInformationForChannel(channel, buttonID));
}

void CKEditorController::stopLearning()
{
    // Removed from the very client it was added to, which is why mMIDIClient is kept during the
    // learn. Without a learn this does nothing.
    if (mLearnListener && mMIDIClient)
        mMIDIClient->removeListener(mLearnListener);
    mLearnListener.reset();
    mMIDIClient = nullptr;
}

// ---- The editor view's reports ----

void CKEditorController::applyCachedNormalization()
{
    if (!mFileEditor)
        return;
    bool applied = false;
    for (qsizetype track = 0; track < mCachedNormalizedMax.size(); ++track) {
        // Skips tracks without a stored target, and entries beyond the tracks the model has.
        if (mCachedNormalizedMax[track] && UInt32(track) < mFileEditor->trackCount()) {
            mFileEditor->setNormalizedMax(*mCachedNormalizedMax[track], UInt32(track));
            applied = true;
        }
    }
    if (applied)
        mWindow->editorView()->setNormalizationNeedsUpdate(true);
}

void CKEditorController::editorViewDidUpdateSamples(ZEPAudioEditorView* view)
{
    if (!mFileEditor)
        return;
    const ZEPWaveformPeakCache& cache = view->peakCache();
    CKAudioEditorOverview* overview = mWindow->overview();
    // An empty cache would otherwise pass as complete, since 0 >= 0.
    if (cache.size() > 0 && cache.completed() >= cache.size()) {
        // The whole picture is there (built now or read back from the last time): the strip
        // shows the sound as it plays, with its edits, as it does after each edit.
        editorViewDidEditSamples(view);
    } else {
        // While the picture is built, the part built so far, as the file holds it.
        QList<ZEPAudioWaveformView::TrackSamples> samples;
        // With 500 of 2000 entries built, each track hands over its first 500 values; a track
        // without entries is left out.
        for (UInt32 track = 0; track < mFileEditor->trackCount(); ++track) {
            const float* entries = cache.entries(track);
            if (!entries)
                continue;
            samples << ZEPAudioWaveformView::TrackSamples(entries, entries + cache.completed());
        }
        // With nothing built yet, the strip keeps what it shows.
        if (!samples.isEmpty())
            overview->setSamples(samples);
    }
    overview->updateWaveformColors();
    applyCachedNormalization();
    overview->update();
}

void CKEditorController::writeSampleCache()
{
    CKAudioEditorView* view = mWindow->editorView();
    QList<QByteArray> tracks;
    for (UInt32 track = 0; track < view->trackCount(); ++track)
        tracks << view->samplesCacheForTrack(track);
    Error error;
    // A failed write is only logged: without a stored picture the next opening builds it again.
    if (!CKEditorSampleCache::write(mRealSoundSource->sampleCachePath(), tracks, &error))
        qWarning("The waveform of %s could not be kept for the next time: %s", qPrintable(mRealSoundSource->name()),
                 qPrintable(error.description()));
}

void CKEditorController::editorViewDidFinishSampleUpdate(ZEPAudioEditorView* view)
{
    // The report can come after the sheet has closed.
    if (!mFileEditor || !mRealSoundSource)
        return;
    setIsPlayable(true);
    editorViewDidUpdateSamples(view);
    // The analysis first, the stored targets after it: applyCachedNormalization() at the end puts
    // them back over what was found here.
    view->updateNormalization();
    writeSampleCache();
    applyCachedNormalization();
    announceLoading();
}

void CKEditorController::editorViewDidUpdatePlaybackLocation(ZEPAudioEditorView*, SInt64 location)
{
    if (!mFileEditor || mFileEditor->isLoading())
        return;
    // The duration goes first, because setPlaybackLocation() works out the band's place from it.
    mWindow->overview()->setDuration(mFileEditor->totalLengthVisible(true));
    mWindow->overview()->setPlaybackLocation(location);
}

void CKEditorController::editorViewDidUpdateNormalization(ZEPAudioEditorView*)
{
    if (!mFileEditor)
        return;
    // One factor per track, in track order, so the strip scales its waveforms as the view does.
    QList<double> factors;
    for (UInt32 track = 0; track < mFileEditor->trackCount(); ++track)
        factors << double(mFileEditor->normalizeScaleFactorForTrack(track));
    mWindow->overview()->setNormalizations(factors);
}

// Gives the strip a fresh picture of the whole sound with its edits. editorViewDidUpdateSamples()
// calls it too, once the waveform picture is complete.
void CKEditorController::editorViewDidEditSamples(ZEPAudioEditorView* view)
{
    if (!mFileEditor)
        return;
    // The strip gets the same number of values however long the sound is; both buffers have this
    // size, matching the count passed below.
    constexpr UInt32 kCount = 4096;
    std::vector<float> one(kCount, 0.0f);
    std::vector<float> two(kCount, 0.0f);
    // A second curve is made for exactly two tracks; with another count the first track alone is
    // shown.
    const bool stereo = mFileEditor->trackCount() == 2;
    const ZEPAudioRegionRef whole = mFileEditor->totalRegionVisible(true);
    if (!whole)
        return;
    view->updateTrackSamples(one.data(), stereo ? two.data() : nullptr, kCount, *whole);
    QList<ZEPAudioWaveformView::TrackSamples> samples{ZEPAudioWaveformView::TrackSamples(one.begin(), one.end())};
    if (stereo)
        samples << ZEPAudioWaveformView::TrackSamples(two.begin(), two.end());
    mWindow->overview()->setSamples(samples);
}
