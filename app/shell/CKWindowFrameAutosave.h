#pragma once
// Keeps a window's frame across runs: its place, its size (the size it has when neither
// maximised nor full screen) and whether it is maximised or full screen, stored in the user
// defaults under a key of its own each time the shown window moves, resizes or changes
// state. restore() puts a stored frame back before the window shows; a frame that lies off
// every screen of this run (a monitor unplugged since) is moved and shrunk onto one.
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

class CKWindowFrameAutosave : public QObject {
    Q_OBJECT
public:
    // The main window's frame.
    static inline const QString MainWindowFrameKey = QStringLiteral("MainWindowFrame");

    // Watches window; once it is deleted nothing more is stored.
    CKWindowFrameAutosave(QWidget* window, QString key, QObject* parent = nullptr);

    // Puts the stored frame back; answers false (the window unchanged) when none is stored
    // or it cannot be read.
    bool restore();
    // Stores the window's frame now.
    void save();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWidget> window_;
    QString key_;
};
