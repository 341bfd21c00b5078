#pragma once
// Helpers of the tests of the board list and its tabs: the board list over the boards folder
// of the test's home with its hooks written down, the names the folders' documents hold, the
// changes of the board shown as they happen, and a sound that says it imports.

#include "app/tabs/CKBoardListController.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKClipdeckHost.h"
#include "clipdeck/CKSoundSource.h"

#include "../clipdeck/BoardTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <memory>

namespace clipdeck::test {

// The name a board folder's document holds ("?" when it has none).
inline QString documentName(const QString& folder)
{
    QFile file(folder + "/Contents.xml");
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    static const QRegularExpression nameAttribute(QStringLiteral(R"re(<clipdeck[^>]*\sname="([^"]*)")re"));
    const QRegularExpressionMatch match = nameAttribute.match(QString::fromUtf8(file.readAll()));
    return match.hasMatch() ? match.captured(1) : QStringLiteral("?");
}

// The names of the documents in folders 0, 1, 2, ... of the boards folder, in order.
inline QStringList namesOnDisk()
{
    QStringList names;
    for (std::size_t index = 0; QFileInfo::exists(CKClipdeck::pathForBundleAtIndex(index)); ++index)
        names << documentName(CKClipdeck::pathForBundleAtIndex(index));
    return names;
}

// A sound that can say its import started or ended, as a cached sound does.
class ImportingSound : public CKSoundSource {
public:
    void announceImporting(bool importing) { didChangeValueForKey(QStringLiteral("importing"), !importing, importing); }
};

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

// A board list as the program has it, without the program: over the boards folder of the
// test's home, installed as the boards' host, its questions answered by the fields below and
// the errors it shows written down as "description|reason".
class BoardListFixture : public CKClipdeckHost {
public:
    BoardListFixture()
    {
        makeList();
        CKClipdeckHost::install(this);
    }
    ~BoardListFixture() override
    {
        CKClipdeckHost::install(nullptr);
        list.reset();
    }

    // A new list (none loaded), its questions answered by the fields below.
    void makeList()
    {
        list.reset();
        list = std::make_unique<CKBoardListController>(CKBoardListController::Hooks{
            .isBusy = [this] { return busy; },
            .isEditingName = [this] { return editingName; },
            .stopEditingName = [this] { ++editsStopped; },
            .presentError = [this](const Error& error) { presentError(error); },
            .reportUnloadableClipdecks =
                [this](const Error& error) { unloadable << error.localizedDescription; },
        });
    }

    // Boards named names in folders 0, 1, ..., then loaded.
    void load(const QStringList& names)
    {
        for (qsizetype index = 0; index < names.size(); ++index)
            folder.writeBoard(std::size_t(index), contentsXML(names[index], {}));
        list->loadClipdecks();
    }

    std::size_t indexOfClipdeck(const CKClipdeck* clipdeck) const override { return list->indexOfClipdeck(clipdeck); }
    std::shared_ptr<CKClipdeck> clipdeckAtIndex(std::size_t index) const override
    {
        return list->clipdeckAtIndex(index);
    }
    QString nameForNewClipdeck() const override { return list->nameForNewClipdeck(); }
    QString pathForNewClipdeck() const override { return list->pathForNewClipdeck(); }
    void setLoadingEditors(bool) override {}
    void presentError(const Error& error) override
    {
        errors << error.localizedDescription + QLatin1Char('|') + error.localizedFailureReason;
    }
    void beep() override { ++beeps; }

    BoardsFolder folder;
    std::unique_ptr<CKBoardListController> list;
    bool busy = false;
    bool editingName = false;
    int editsStopped = 0;
    int beeps = 0;
    QStringList errors;
    QStringList unloadable;
};

} // namespace clipdeck::test
