/*
 * Lets a file dialog pick board folders as well as files: accept() closes the panel when the whole
 * selection passes isImportable(), and otherwise leaves the decision to QFileDialog.
 */
#include "app/archives/CKClipdeckImportPanel.h"

#include "clipdeck/CKClipdeck.h"

#include <QFileInfo>

#include <algorithm>

CKClipdeckImportPanel::CKClipdeckImportPanel(QWidget* parent) : QFileDialog(parent, tr("Import Clipdeck"))
{
    setObjectName(QStringLiteral("importPanel"));
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFiles);
    setNameFilter(tr("Clipdecks (*.%1 *.%2)").arg(CKClipdeck::BundleExtension, CKClipdeck::ArchiveExtension));
    setLabelText(QFileDialog::Accept, tr("Import"));
}

bool CKClipdeckImportPanel::isImportable(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // Any existing file passes, whatever its suffix; importFiles() skips those it cannot use.
    return info.isDir() ? info.suffix().compare(CKClipdeck::BundleExtension, Qt::CaseInsensitive) == 0 : true;
}

void CKClipdeckImportPanel::accept()
{
    const QStringList chosen = selectedFiles();
    // A board folder is picked, not entered.
    if (!chosen.isEmpty() && std::all_of(chosen.cbegin(), chosen.cend(), &isImportable)) {
        // Skips QFileDialog's own accept(), which would enter the folder.
        QDialog::accept();
        return;
    }
    QFileDialog::accept();
}
