/*
 * Runs two jobs over the boards' sounds: a queue loaded one sound per timer tick, and a trim of
 * what stays loaded. Showing a board empties the queue, trims, then queues that board; each tick
 * takes the front sound, asks for its editor and arms the next tick until the queue is empty. The
 * queue holds shared pointers, so a sound in it lives on until it is taken or dropped.
 */
#include "app/shell/CKEditorPreloader.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundCachedFileSource.h"

#include <algorithm>

namespace {

// A sound the preloading leaves alone: its load failed (it is not tried again and again),
// its feed is on its way, or its audio is still being imported.
bool skipsPreloading(const CKSoundSource& sound)
{
    if (sound.isEditorLoaded() || sound.error() || sound.sharedEditor())
        return true;
    if (const auto* cached = dynamic_cast<const CKSoundCachedFileSource*>(&sound))
        return cached->isImporting() || cached->pendingImport();
    return false;
}

} // namespace

CKEditorPreloader::CKEditorPreloader(Clipdecks clipdecks) : clipdecks_(std::move(clipdecks)) {}

CKEditorPreloader::~CKEditorPreloader() = default;

void CKEditorPreloader::restartForShownClipdeck()
{
    // Emptied first, or sounds left over from the board shown before would load ahead of the new
    // ones. The trim then spares whatever shown() returns, so the new board must already be the
    // shown one by now.
    unloadedEditors_.clear();
    flushCache();
    setupEditorLoading();
}

void CKEditorPreloader::setupEditorLoading()
{
    if (const std::shared_ptr<CKClipdeck> shown = clipdecks_.shown())
        loadEditorsOfClipdeck(shown.get());
}

void CKEditorPreloader::loadEditorsOfClipdeck(CKClipdeck* clipdeck)
{
    for (const std::shared_ptr<CKSoundSource>& sound : clipdeck->sounds()) {
        // The contains() check lets this run again while sounds are still queued: one that waits
        // is not queued twice.
        if (sound && !skipsPreloading(*sound) && !unloadedEditors_.contains(sound))
            unloadedEditors_.append(sound);
    }
    scheduleLoadNextEditor();
}

void CKEditorPreloader::scheduleLoadNextEditor()
{
    // While loading is off the queue keeps its sounds, but no tick is armed for them.
    if (unloadedEditors_.isEmpty() || !isLoadingEditors_)
        return;
    loadEditorTimer_.setAction([this] { loadNextEditor(); });
    loadEditorTimer_.start(kEditorLoadInterval);
}

void CKEditorPreloader::loadNextEditor()
{
    // A tick can find the queue empty when dropQueuedEditorsOf() emptied it after the timer was
    // started; the shown board is then looked through again.
    if (unloadedEditors_.isEmpty()) {
        setupEditorLoading();
        return;
    }
    const std::shared_ptr<CKSoundSource> sound = unloadedEditors_.takeFirst();
    // Its state may have changed while it waited.
    if (!skipsPreloading(*sound))
        sound->editor();
    scheduleLoadNextEditor();
}

void CKEditorPreloader::setLoadingEditors(bool loading)
{
    // Worked out before the field changes, so only a change from off to on queues the board. The
    // field is set before setupEditorLoading(), which would arm no tick otherwise.
    const bool resumes = loading && !isLoadingEditors_;
    isLoadingEditors_ = loading;
    if (!loading)
        loadEditorTimer_.stop();
    if (resumes)
        setupEditorLoading();
}

void CKEditorPreloader::dropQueuedEditorsOf(const CKClipdeck* clipdeck)
{
    unloadedEditors_.removeIf([clipdeck](const std::shared_ptr<CKSoundSource>& sound) {
        return sound->parentClipdeck() == clipdeck || !sound->parentClipdeck();
    });
}

QList<std::shared_ptr<CKSoundSource>> CKEditorPreloader::loadedSounds() const
{
    const QList<std::shared_ptr<CKClipdeck>> all = clipdecks_.all();
    QList<std::shared_ptr<CKSoundSource>> sounds;
    for (const std::shared_ptr<CKClipdeck>& clipdeck : all) {
        for (const std::shared_ptr<CKSoundSource>& sound : clipdeck->sounds()) {
            if (sound && sound->isEditorLoaded())
                sounds.append(sound);
        }
    }
    return sounds;
}

QList<std::shared_ptr<CKSoundSource>> CKEditorPreloader::backgroundSounds() const
{
    const std::shared_ptr<CKClipdeck> shown = clipdecks_.shown();
    const QList<std::shared_ptr<CKClipdeck>> all = clipdecks_.all();
    QList<std::shared_ptr<CKSoundSource>> sounds;
    for (const std::shared_ptr<CKClipdeck>& clipdeck : all) {
        if (clipdeck == shown)
            continue;
        for (const std::shared_ptr<CKSoundSource>& sound : clipdeck->sounds()) {
            if (sound)
                sounds.append(sound);
        }
    }
    return sounds;
}

bool CKEditorPreloader::isSoundPlaying(const CKSoundSource& sound) const
{
    return sound.isPlaying() || (playbackController_ && playbackController_->soundIsPlaying(&sound));
}

void CKEditorPreloader::flushCache()
{
    // With 130 sounds loaded this is 2, and the loop below unloads two at most.
    qsizetype excess = loadedSounds().size() - kMaximumLoadedEditors;
    if (excess <= 0)
        return;
    QList<std::shared_ptr<CKSoundSource>> candidates = backgroundSounds();
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a->lastPlayID() < b->lastPlayID(); });
    for (const std::shared_ptr<CKSoundSource>& sound : std::as_const(candidates)) {
        if (excess == 0)
            break;
        // Playing sounds are passed over without lowering the excess, so the total can stay above
        // the limit when too few hidden sounds are idle.
        if (sound->isEditorLoaded() && !isSoundPlaying(*sound)) {
            sound->unloadEditor();
            --excess;
        }
    }
}
