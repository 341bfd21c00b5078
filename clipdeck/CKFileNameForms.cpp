/*
 * Matches file names that are the same text but differ byte for byte, by grouping them under their
 * NFC form. The renaming pass groups the document's names first, then the folder's remaining plain
 * files, and settles each form separately as renamed, twin or undecided. The lookup for a single
 * name applies the same test and leaves the disk unchanged. No state outlives a call: the folder
 * is listed afresh each time.
 */
#include "clipdeck/CKFileNameForms.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// A name of ASCII alone has no other form.
bool isAscii(const QString& name)
{
    return std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Both spellings of a name end at one key: U+00E9 stays as it is, and "e" followed by U+0301
// becomes U+00E9.
QString formKey(const QString& name) { return name.normalized(QString::NormalizationForm_C); }

// The names in folder as the directory lists them, without a look at each entry.
QStringList namesIn(const QString& folder)
{
    QStringList names;
    // A folder that cannot be opened gives an empty list, so callers find nothing to match and
    // report nothing.
    if (DIR* listing = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* entry = ::readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names << QFile::decodeName(entry->d_name);
        }
        ::closedir(listing);
    }
    return names;
}

bool isPlainFile(const QString& path)
{
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link is refused even when it leads to a
    // regular file.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

namespace CKFileNameForms {

Outcome giveFilesTheirForms(const QString& folder, const QSet<QString>& wanted)
{
    // The names of the document of each form (only names outside ASCII have other forms).
    QHash<QString, QStringList> wantedByForm;
    for (const QString& name : wanted) {
        if (!isAscii(name))
            wantedByForm[formKey(name)] << name;
    }
    if (wantedByForm.isEmpty())
        return {};
    const QStringList present = namesIn(folder);
    // Stays good through the renames below: each one keeps within its form, and a form is settled
    // once.
    const QSet<QString> there(present.cbegin(), present.cend());
    // The other files of each of those forms: those that no name of the document gives.
    QHash<QString, QStringList> othersByForm;
    for (const QString& name : present) {
        if (isAscii(name) || wanted.contains(name))
            continue;
        const QString key = formKey(name);
        // The key is tested first, so lstat runs just for files that could match.
        if (wantedByForm.contains(key) && isPlainFile(folder + "/" + name))
            othersByForm[key] << name;
    }

    Outcome outcome;
    QDir dir(folder);
    for (auto group = wantedByForm.cbegin(); group != wantedByForm.cend(); ++group) {
        QStringList others = othersByForm.value(group.key());
        // A missing name with no candidate file does not appear in the outcome.
        if (others.isEmpty())
            continue;
        others.sort();
        QStringList missing;
        for (const QString& name : group.value()) {
            if (!there.contains(name))
                missing << name;
        }
        if (missing.isEmpty()) {
            outcome.twins.insert(group.value().first(), others);
            continue;
        }
        if (missing.size() == 1 && others.size() == 1) {
            // QDir::rename does not replace an existing file; a failure falls through to
            // undecided.
            if (dir.rename(others.first(), missing.first())) {
                qWarning("Renamed %s in %s to the form of Unicode its document names it in", qPrintable(others.first()),
                         qPrintable(folder));
                continue;
            }
            qWarning("Could not rename %s in %s to the form of Unicode its document names it in",
                     qPrintable(others.first()), qPrintable(folder));
        }
        // Which file is which name's cannot be told (or the one file could not be renamed):
        // every file stays as it is.
        for (const QString& name : std::as_const(missing))
            outcome.undecided.insert(name, others);
    }
    return outcome;
}

QStringList otherFormsOf(const QString& folder, const QString& name)
{
    QStringList others;
    if (isAscii(name))
        return others;
    const QString key = formKey(name);
    for (const QString& present : namesIn(folder)) {
        if (present != name && !isAscii(present) && formKey(present) == key && isPlainFile(folder + "/" + present))
            others << present;
    }
    others.sort();
    return others;
}

QString quotedWithForm(const QString& name)
{
    const QString quoted = QStringLiteral("\u201c%1\u201d").arg(name);
    if (isAscii(name))
        return quoted;
    // A name that is equal in both forms, such as "ß", is called composed because this test comes
    // first.
    if (name == name.normalized(QString::NormalizationForm_C))
        return quoted + QStringLiteral(" (composed)");
    if (name == name.normalized(QString::NormalizationForm_D))
        return quoted + QStringLiteral(" (decomposed)");
    // A mixed spelling gets here: U+00EA U+0323 composes to U+1EC7 and decomposes to "e" U+0323
    // U+0302, so it equals neither.
    QStringList points;
    for (const char32_t point : name.toUcs4()) {
        if (point >= 0x80)
            points << QStringLiteral("U+%1").arg(QString::number(point, 16).toUpper().rightJustified(4, u'0'));
    }
    return quoted + QStringLiteral(" (%1)").arg(points.join(u' '));
}

} // namespace CKFileNameForms
