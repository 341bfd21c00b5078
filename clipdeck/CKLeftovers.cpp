#include "clipdeck/CKLeftovers.h"

#include "clipdeck/CKClipdeck.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("CKLeftovers", text); }

} // namespace

namespace CKLeftovers {

QString heading(const QList<CKLeftover>& leftovers)
{
    const CKLeftover::Work work = leftovers.first().work;
    if (std::any_of(leftovers.cbegin(), leftovers.cend(), [work](const CKLeftover& other) { return other.work != work; }))
        return tr("Some of Clipdeck\u2019s work did not finish.");
    const bool one = leftovers.size() == 1;
    switch (work) {
    case CKLeftover::Work::Save:
        return one ? tr("A save did not finish.") : tr("Some saves did not finish.");
    case CKLeftover::Work::Export:
        return one ? tr("An export did not finish.") : tr("Some exports did not finish.");
    case CKLeftover::Work::BoardImport:
        return one ? tr("An import of a clipdeck did not finish.") : tr("Some imports of clipdecks did not finish.");
    case CKLeftover::Work::SoundImport:
        return one ? tr("An import of sounds did not finish.") : tr("Some imports of sounds did not finish.");
    case CKLeftover::Work::SoundConversion:
        return one ? tr("A conversion of sounds did not finish.") : tr("Some conversions of sounds did not finish.");
    case CKLeftover::Work::UnusedFiles:
        return one ? tr("A clipdeck held files that none of its sounds uses.")
                   : tr("Some clipdecks held files that none of their sounds uses.");
    }
    return tr("Some of Clipdeck\u2019s work did not finish.");
}

std::optional<CKLeftover> ofSettledSave(const AtomicFile::Settling& settling, const CKSavedFile& file)
{
    const bool plural = file.plural;
    QString line;
    switch (settling.outcome) {
    case AtomicFile::Settled::Nothing:
        return std::nullopt;
    case AtomicFile::Settled::PutBack:
        line = (plural ? tr("The save of %1 did not finish: they were restored as that save left them.")
                       : tr("The save of %1 did not finish: it was restored as that save left it."))
                   .arg(file.named);
        break;
    case AtomicFile::Settled::Dropped:
        line = (plural ? tr("The last save of %1 did not finish: they are as they were saved before.")
                       : tr("The last save of %1 did not finish: it is as it was saved before."))
                   .arg(file.named);
        break;
    case AtomicFile::Settled::Lost:
        line = tr("The save of %1 did not finish and left nothing whole to restore.").arg(file.named);
        break;
    case AtomicFile::Settled::Kept:
        // Said in the start that kept it, with where it is: the user may put it in place.
        line = tr("The save of %1 did not finish, and the whole copy that save left could not be put in place (%2): "
                  "it is kept as \u201c%3\u201d, to be put in place at a later start, and %4.")
                   .arg(file.named, QString::fromLocal8Bit(std::strerror(settling.keptError)),
                        QFileInfo(settling.kept).fileName(), file.whileKept);
        break;
    }
    return CKLeftover{CKLeftover::Work::Save, line};
}

Error alert(const QList<CKLeftover>& found)
{
    QList<CKLeftover> leftovers;
    QSet<QString> subjects;
    for (const CKLeftover& leftover : std::as_const(found)) {
        const QString subject = QString::number(int(leftover.work)) + u'\n' + leftover.subject;
        if (leftover.subject.isEmpty() || !subjects.contains(subject))
            leftovers.append(leftover);
        subjects.insert(subject);
    }
    if (leftovers.isEmpty())
        return Error();
    std::stable_sort(leftovers.begin(), leftovers.end(),
                     [](const CKLeftover& a, const CKLeftover& b) { return a.work < b.work; });
    QStringList lines;
    for (const CKLeftover& leftover : std::as_const(leftovers))
        lines << leftover.line;
    return Error(CKClipdeck::ErrorDomain, CKClipdeck::RestoredFromCutShortSave, heading(leftovers),
                 lines.join(QLatin1Char('\n')));
}

} // namespace CKLeftovers
