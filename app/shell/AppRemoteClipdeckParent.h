#pragma once
// The application's list of boards as the remote sees it: the boards in tab order, the one
// shown, and the loading and unloading of sound editors a remote session asks for.
//
// Main thread only.

#include "app/shell/AppController.h"
#include "app/shell/CKEditorPreloader.h"
#include "app/tabs/CKBoardListController.h"
#include "remote/CKClipdeckParent.h"

class AppRemoteClipdeckParent final : public CKClipdeckParent {
public:
    // The preloading is the controller's.
    AppRemoteClipdeckParent(CKBoardListController& boards, AppController& controller)
        : boards_(boards), controller_(controller)
    {
    }

    QList<std::shared_ptr<CKClipdeck>> clipdecks() const override { return boards_.clipdecks(); }

    std::optional<std::size_t> selectedClipdeckIndex() const override
    {
        if (!boards_.shownClipdeck())
            return std::nullopt;
        return std::size_t(boards_.selectedClipdeckIndex());
    }

    void flushCache() override { controller_.preloader()->flushCache(); }

    void loadEditorsOfClipdeck(const std::shared_ptr<CKClipdeck>& clipdeck) override
    {
        controller_.preloader()->loadEditorsOfClipdeck(clipdeck.get());
    }

private:
    CKBoardListController& boards_;
    AppController& controller_;
};
