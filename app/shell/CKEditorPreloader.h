#pragma once
// Preloads the shown board's sounds, one feed per kEditorLoadInterval, and keeps at most
// kMaximumLoadedEditors sounds of all boards loaded. A sound that failed to load, imports,
// waits for its import or is loading already is left out: it is tried again only when the
// board is shown again or a sound is added.
//
// Main thread. The boards come from the list of boards through the functions given.

#include "platform/TimeSource.h"

#include <QList>

#include <functional>
#include <memory>

class CKClipdeck;
class CKPlaybackController;
class CKSoundSource;

class CKEditorPreloader {
public:
    // Sounds of all boards whose feed stays loaded, at most.
    static constexpr qsizetype kMaximumLoadedEditors = 128;
    // The pause between two preloaded sounds.
    static constexpr double kEditorLoadInterval = 0.01;

    struct Clipdecks {
        // The board shown (null when none is), and every board in list order.
        std::function<std::shared_ptr<CKClipdeck>()> shown;
        std::function<QList<std::shared_ptr<CKClipdeck>>()> all;
    };

    explicit CKEditorPreloader(Clipdecks clipdecks);
    virtual ~CKEditorPreloader();
    CKEditorPreloader(const CKEditorPreloader&) = delete;
    CKEditorPreloader& operator=(const CKEditorPreloader&) = delete;

    // Whose playing sounds the cache keeps loaded (none until set).
    void setPlaybackController(CKPlaybackController* controller) { playbackController_ = controller; }

    // A board was shown (or shown again): the queue starts over, the cache is flushed and
    // the shown board's sounds are queued.
    void restartForShownClipdeck();
    // Queues the shown board's sounds that need loading.
    void setupEditorLoading();
    void loadEditorsOfClipdeck(CKClipdeck* clipdeck);
    void loadNextEditor();
    bool isLoadingEditors() const { return isLoadingEditors_; }
    // Off while an import runs; on again queues the shown board.
    void setLoadingEditors(bool loading);
    // Sounds of the board (and sounds that left their board) leave the queue.
    void dropQueuedEditorsOf(const CKClipdeck* clipdeck);
    // Beyond kMaximumLoadedEditors loaded sounds, unloads idle sounds of hidden boards,
    // the longest unplayed (and unshown) first.
    void flushCache();
    // Sounds whose feed is loaded, of every board; sounds of every board but the shown one.
    QList<std::shared_ptr<CKSoundSource>> loadedSounds() const;
    QList<std::shared_ptr<CKSoundSource>> backgroundSounds() const;
    qsizetype numberOfQueuedEditors() const { return unloadedEditors_.size(); }

protected:
    // The sound plays (or holds a place in the playback controller's list).
    virtual bool isSoundPlaying(const CKSoundSource& sound) const;

private:
    void scheduleLoadNextEditor();

    Clipdecks clipdecks_;
    CKPlaybackController* playbackController_ = nullptr;
    QList<std::shared_ptr<CKSoundSource>> unloadedEditors_;
    bool isLoadingEditors_ = true;
    Timer loadEditorTimer_;
};
