#include "clipdeck/CKLeftovers.h"

#include "clipdeck/CKClipdeck.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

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
