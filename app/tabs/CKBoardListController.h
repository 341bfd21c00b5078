#pragma once
// The list of boards and which one shows. The list is the boards of the boards folder, in
// folder order: a board's position is its tab and the number of its folder "N.clipdeck". At
// most 64; never empty once loaded. Every change of the list moves the folders with it: when
// a folder cannot move, what was moved goes back, the list stays and the error is shown.
//
// It holds no widget: the tabs, the grid and the preloading follow its signals, which are
// emitted synchronously, in the order the methods below describe.
//
// Main thread only.

#include "platform/Error.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

class CKClipdeck;

class CKBoardListController : public QObject {
    Q_OBJECT
public:
    // Boards open at once, at most.
    static constexpr qsizetype kMaximumClipdecks = 64;
    // The default holding the shown board's index.
    static inline const QString SelectedClipdeckIndexKey = QStringLiteral("selectedClipdeckIndex");

    // What the list asks of the rest of the program. Unset ones answer false or do nothing.
    struct Hooks {
        // An export or an unpacking runs: the folders hold still.
        std::function<bool()> isBusy;
        // A board's name is being typed: the shown board does not change meanwhile.
        std::function<bool()> isEditingName;
        // Ends the typing of a name, keeping it, before the list changes under it.
        std::function<void()> stopEditingName;
        std::function<void(const Error&)> presentError;
        // The boards folder cannot be read (the program ends).
        std::function<void(const Error&)> reportUnloadableClipdecks;
    };

    explicit CKBoardListController(Hooks hooks, QObject* parent = nullptr);
    ~CKBoardListController() override;

    // ---- Lookup ----

    const QList<std::shared_ptr<CKClipdeck>>& clipdecks() const { return clipdecks_; }
    qsizetype numberOfClipdecks() const { return clipdecks_.size(); }
    std::size_t indexOfClipdeck(const CKClipdeck* clipdeck) const;
    std::shared_ptr<CKClipdeck> clipdeckAtIndex(std::size_t index) const;
    QStringList clipdeckNames() const;
    bool clipdeckExistsWithName(const QString& name) const;
    // "My Clipdeck", or the first "My Clipdeck <n>" (n = 1, 2, ...) no board has.
    static QString nameForNewClipdeck(const QStringList& existingNames);
    QString nameForNewClipdeck() const;
    // The folder the next board added at the end takes.
    QString pathForNewClipdeck() const;
    // Below the limit, and the boards folder could be read.
    bool canAddClipdeck() const;
    // The boards folder could not be read: nothing is made, saved or moved.
    bool isUnloadable() const { return clipdecksUnloadable_; }
    void beep();

    // ---- Which board shows ----

    // The board shown; null before the list is loaded.
    std::shared_ptr<CKClipdeck> shownClipdeck() const;
    qsizetype selectedClipdeckIndex() const { return selectedClipdeckIndex_; }
    QString selectedClipdeckName() const;
    // Shows the board at index (-1: the last one; the count: the first one), then emits
    // clipdeckSelected(). Nothing while a name is edited. selectionSettled() follows in any
    // other case, a valid index or not.
    void selectClipdeckAtIndex(qsizetype index);
    void nextClipdeck();
    void previousClipdeck();

    // ---- Changing the list ----

    // The boards of the boards folder (an unreadable folder ends the program). Boards past
    // the limit stay in their folders unwritten and are named in one message; every board
    // that failed to load is named in one message; with none, a new one is added.
    void loadClipdecks();
    // A new empty board at the end named name (the next free "My Clipdeck" when empty),
    // saved a second later; null at the limit.
    std::shared_ptr<CKClipdeck> addNewClipdeck(const QString& name = QString());
    // Appends a board not in the list yet (clipdeckInserted()).
    void insertClipdeck(const std::shared_ptr<CKClipdeck>& clipdeck);
    // Deletes the board at index and its folder (to the Trash), renumbering the folders
    // behind it; the board shown stays shown (its neighbour when it went), then listChanged().
    // False, nothing changed and the error shown, when a folder behind it cannot be
    // renumbered; false with a beep while busy.
    bool deleteClipdeckAtIndex(qsizetype index);
    // Moves the board at from to to, its folder and those between following, and shows it
    // (clipdeckMoved()). False, nothing changed and the error shown, when a folder cannot
    // move; false with a beep while a board between imports, or while busy; a refused move
    // emits listChanged(), as a view may show the move already.
    bool moveClipdeckAtIndex(qsizetype fromIndex, qsizetype toIndex);

    // Board changes voted by a remote are not applied here: false, nothing changes.
    bool addModel(const std::shared_ptr<CKClipdeck>& model, qsizetype toIndex);
    bool rearrange(qsizetype fromIndex, qsizetype toIndex);
    bool deleteModel(qsizetype index);

signals:
    // The board shown changed (left is null at the first show).
    void shownClipdeckChanged(CKClipdeck* left, CKClipdeck* shown);
    // A board was made the shown one (changed or not); its index is stored.
    void selectionChanged(qsizetype index);
    // selectClipdeckAtIndex() showed the board at index.
    void clipdeckSelected(qsizetype index);
    // A selection request ended (whatever it showed): the preloading starts over.
    void selectionSettled();
    // The board was appended at index.
    void clipdeckInserted(qsizetype index);
    // The board at index goes (its folder and sounds are gone already); it is still in the list.
    void clipdeckWillBeRemoved(CKClipdeck* clipdeck, qsizetype index);
    // The board moved and shows; the tabs may show the old order a moment longer.
    void clipdeckMoved(qsizetype fromIndex, qsizetype toIndex);
    // The list should be shown again from scratch.
    void listChanged();
    // A board started or stopped importing sounds.
    void clipdeckImportingChanged(CKClipdeck* clipdeck);
    // A board of the list has a new name, whoever gave it.
    void clipdeckRenamed(CKClipdeck* clipdeck);
    // A sound was added to any board, also to one not in the list yet (a board being
    // brought in loads its sounds first). Boards change on the main thread only.
    void soundAddedToAnyClipdeck();

private:
    void observeClipdeck(CKClipdeck* clipdeck);
    // Makes the board at index the shown one.
    void showClipdeck(qsizetype index);
    // Moves folder numbers as steps (from, to), in order; when one fails, undoes those done
    // and answers the error. A step whose folder does not exist (a board not saved yet) is
    // skipped.
    bool renumberFolders(const QList<std::pair<QString, QString>>& moves, Error* error);
    // Every board's number becomes its position.
    void updateClipdeckIndexes();
    bool isBusy() const { return hooks_.isBusy && hooks_.isBusy(); }
    void presentError(const Error& error);

    Hooks hooks_;
    QList<std::shared_ptr<CKClipdeck>> clipdecks_;
    qsizetype selectedClipdeckIndex_ = 0;
    bool clipdecksUnloadable_ = false;
    // The board last announced as shown.
    CKClipdeck* announcedClipdeck_ = nullptr;
};
