/*
 * Shows one text file in a window of its own, read whole in the constructor. The suffix decides
 * between HTML, Markdown and plain text, and a file that cannot be opened leaves an error message
 * in place of its contents.
 */
#include "app/windows/ZEPTextViewer.h"

#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <QTextBrowser>
#include <QVBoxLayout>

ZEPTextViewer::ZEPTextViewer(const QString& path, QWidget* parent)
    : QWidget(parent, Qt::Window), path_(path), text_(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("ZEPTextViewer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_);
    text_->setOpenExternalLinks(true);
    text_->document()->setDocumentMargin(16);
    resize(560, 480);
    // Only the last suffix is dropped: "notes.en.txt" gives "notes.en".
    setWindowTitle(QFileInfo(path).completeBaseName());

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        text_->setPlainText(tr("The file \"%1\" could not be read: %2").arg(path, file.errorString()));
        return;
    }
    const QString contents = QString::fromUtf8(file.readAll());
    // Lower case makes "README.MD" count as Markdown too.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        text_->setHtml(contents);
    else if (suffix == QLatin1String("md"))
        text_->setMarkdown(contents);
    else
        text_->setPlainText(contents);
    // Reached only when the file was opened, even if it was empty.
    hasText_ = true;
}
