#pragma once
// The editor sheet opened on the one sound of a saved board, shown as the program shows it:
// for tests that drive the real sheet (its window, view, commands and model).
#include "audio/editor/CKAudioFileEditor.h"
#include "editor/sheet/CKAudioEditorView.h"
#include "editor/sheet/CKEditorController.h"
#include "editor/sheet/CKEditorWindow.h"
#include "platform/UserDefaults.h"

#include "BoardTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace clipdeck::test {

struct SheetOnABoard {
    // Opens the sheet on the sound file at path, once it can play and has loaded.
    ::testing::AssertionResult open(const QString& path)
    {
        shell.clipdecks << board;
        board->save();
        sound = CKSoundCachedFileSource::initWithPath(path, board.get());
        board->addSound(sound, 0, false);
        if (!loadFeed(*sound))
            return ::testing::AssertionFailure() << "the board did not read the sound";
        controller = std::make_unique<CKEditorController>(UserDefaults::standardUserDefaults());
        CKEditorController::Host host;
        host.beginSheet = [](QDialog* sheet, QWidget*) { sheet->show(); };
        host.setCanPlay = [](bool) {};
        controller->setHost(host);
        controller->editSoundSource(sound);
        if (!waitUntil([&] { return controller->isShowing() && controller->isPlayable() && !controller->isLoading(); },
                       60000))
            return ::testing::AssertionFailure() << "the sheet did not open on the sound";
        return ::testing::AssertionSuccess();
    }
    ~SheetOnABoard()
    {
        if (controller && controller->isShowing())
            controller->cancelClicked();
    }

    CKEditorWindow* window() const { return controller->window(); }
    CKAudioEditorView* view() const { return window()->editorView(); }
    CKAudioFileEditor* model() const { return controller->audioEditor(); }

    BoardsFolder folder;
    TestShell shell;
    TempFolder files;
    std::shared_ptr<CKClipdeck> board = std::make_shared<CKClipdeck>();
    std::shared_ptr<CKSoundCachedFileSource> sound;
    std::unique_ptr<CKEditorController> controller;
};

} // namespace clipdeck::test
