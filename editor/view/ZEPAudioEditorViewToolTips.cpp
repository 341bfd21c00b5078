/*
 * Supplies the editor view's tool-tip texts through Qt's translation lookup. A translator object
 * owned by the application receives each lookup, answers those made for the view's context from a
 * fixed table, and declines the others. The table is built at the first matching lookup and does
 * not change afterwards.
 */
#include "editor/view/ZEPAudioEditorViewToolTips.h"

#include <QCoreApplication>
#include <QHash>

namespace {
const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("playbackNeedleTooltip"), QStringLiteral("Playback position: drag to move it")},
        {QStringLiteral("leftFadeToggleTooltip"), QStringLiteral("Fade shape: click for the next one, hold for the list")},
        {QStringLiteral("rightFadeToggleTooltip"), QStringLiteral("Fade shape: click for the next one, hold for the list")},
        {QStringLiteral("healerTooltip"), QStringLiteral("Restore this part of the sound")},
        {QStringLiteral("mainLeftDeletedControlTooltip"), QStringLiteral("End of the sound: drag to trim the end")},
        {QStringLiteral("mainRightDeletedControlTooltip"),
         QStringLiteral("Start of the sound: drag to trim the start")},
        {QStringLiteral("leftDeletedControlTooltip"), QStringLiteral("Start of the cut: drag to move it")},
        {QStringLiteral("rightDeletedControlTooltip"), QStringLiteral("End of the cut: drag to move it")},
        {QStringLiteral("mainLeftFadeControlTooltip"), QStringLiteral("Fade-out at the end: drag to change its length (its shape: the toggle on the waveform)")},
        {QStringLiteral("mainRightFadeControlTooltip"),
         QStringLiteral("Fade-in at the start: drag to change its length (its shape: the toggle on the waveform)")},
        {QStringLiteral("leftFadeControlTooltip"), QStringLiteral("Fade-out before the cut: drag to change its length (its shape: the toggle on the waveform)")},
        {QStringLiteral("rightFadeControlTooltip"), QStringLiteral("Fade-in after the cut: drag to change its length (its shape: the toggle on the waveform)")},
        {QStringLiteral("disclosureOpenTooltip"), QStringLiteral("Close the cut: hide the removed part")},
        {QStringLiteral("disclosureClosedTooltip"), QStringLiteral("Open the cut: show the removed part")},
    };
    return texts;
}
} // namespace

// Without an application object nothing is recorded, so a call made too early can be repeated
// later with effect.
void ZEPAudioEditorViewToolTips::install()
{
    static ZEPAudioEditorViewToolTips* installed = nullptr;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new ZEPAudioEditorViewToolTips;
    // Installing a translator does not pass ownership to Qt; the parent link is what gets it
    // deleted with the application.
    installed->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
}

// A null string tells Qt that this translator has no answer, and the lookup goes on to the next
// one.
QString ZEPAudioEditorViewToolTips::translate(const char* context, const char* sourceText, const char*, int) const
{
    if (qstrcmp(context, "ZEPAudioEditorView") != 0 || !sourceText)
        return QString();
    // A missing key yields a null string, not merely an empty one. Qt would accept an empty string
    // as the translation, while null lets it fall back to the key.
    return table().value(QString::fromUtf8(sourceText));
}
