#pragma once
// Helpers of the tests of the board list and its tabs.

#include "app/CKBoardListController.h"

#include "clipdeck/CKClipdeck.h"

#include <QStringList>

namespace clipdeck::test {

// Writes each change of the board shown into changes as "hide <left>" (when a board was
// shown before) then "show <shown>", named as it happens: a board left may be gone by the
// time a test reads them.
inline void recordShownBoardChanges(CKBoardListController& list, QStringList& changes)
{
    QObject::connect(&list, &CKBoardListController::shownClipdeckChanged, &list,
                     [&changes](CKClipdeck* left, CKClipdeck* shown) {
                         if (left)
                             changes << "hide " + left->name();
                         changes << "show " + shown->name();
                     });
}

} // namespace clipdeck::test
