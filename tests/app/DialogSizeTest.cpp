// The program's own dialogs keep the size of their contents: a window manager then offers no
// resizing and draws no resize handle (a strip) along their bottom.
#include "app/tabs/CKClipdeckNameController.h"
#include "app/archives/CKExportController.h"
#include "app/preferences/CKRemoteConnectController.h"
#include "app/windows/ZEPSplashScreen.h"

#include "AppTestSupport.h"
#include "support/SettleEventLoop.h"

#include <QDialog>
#include <QWindow>

#include <memory>

using namespace clipdeck::test;

TEST(Dialogs, HaveTheFixedSizeOfTheirContents)
{
    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<CKClipdeckNameController>());
    dialogs.push_back(std::make_unique<CKExportController>());
    dialogs.push_back(std::make_unique<CKRemoteConnectController>());
    dialogs.push_back(std::make_unique<ZEPSplashScreen>());
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog->metaObject()->className());
        dialog->show();
        settleEventLoop();
        // What the window system is told (the size hints of its window).
        ASSERT_NE(dialog->windowHandle(), nullptr);
        EXPECT_EQ(dialog->windowHandle()->minimumSize(), dialog->windowHandle()->maximumSize());
        EXPECT_EQ(dialog->size(), dialog->windowHandle()->minimumSize());
        dialog->hide();
    }
}
