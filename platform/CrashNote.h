#pragma once
// A note that a crash of the program leaves behind, naming what ran on the thread that
// crashed, in place of a crash reporter: while a CrashNote::Scope lives on a thread, a fatal
// signal raised on that thread (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) writes the scope's
// note into the folder given to install(), then goes on to whatever handled the signal before
// (the default: the program ends as it would have). A crash on a thread outside any scope
// writes nothing.
//
// The handler uses only async-signal-safe calls (fstatat, unlinkat, openat, write, close,
// sigaction, raise) on a descriptor of the folder opened beforehand and on memory the note
// prepared beforehand. A link, or a file another name shares, in the note's place loses its
// name: the note is never written through it.
// Entering and leaving a scope is one store into a thread-local atomic: no allocation, no
// lock, no system call, so a render thread may wrap each call into a plug-in in one.
//
// Threads: install() on the main thread; notes are made on any thread but a render thread and
// must outlive the scopes that name them; a Scope on any thread, render threads included.

#include <QByteArray>
#include <QString>

#include <csignal>

class CrashNote {
public:
    // The signals that write the note of the scope they hit.
    static constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

    // A note written as the file fileName (a plain name, no folder) of the installed folder.
    CrashNote(const QString& fileName, QByteArray contents);
    CrashNote(const CrashNote&) = delete;
    CrashNote& operator=(const CrashNote&) = delete;

    const QByteArray& contents() const { return contents_; }
    QString fileName() const { return QString::fromUtf8(fileName_); }

    // Puts the handlers in place (the first time) and makes folder the one notes are written
    // into (it must exist). False when the folder cannot be opened: crashes then leave no note.
    static bool install(const QString& folder);
    // The folder notes go into (empty before install()).
    static QString folder();

    // Writes the note into the installed folder now, as a crash would (not on a render thread).
    bool writeNow() const;
    // Removes the note's file from the installed folder, if it is there.
    void remove() const;

    // While it lives, a crash on this thread writes note (null: none). Scopes nest; the
    // innermost one's note is written.
    class Scope {
    public:
        explicit Scope(const CrashNote* note) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const CrashNote* previous_;
    };

private:
    friend struct CrashNoteHandler;
    QByteArray fileName_; // encoded, NUL-terminated by QByteArray
    QByteArray contents_;
};
