// Writing the board's document: at once, or a second after the last change; a save that
// fails is told to the user once per cause and tried again with the next change.
#include "clipdeck/CKClipdeck.h"

#include "clipdeck/CKClipdeckHost.h"
#include "clipdeck/CKFileWriter.h"
#include "clipdeck/CKSoundCachedFileSource.h"

#include "platform/MainThread.h"

#include <QDir>

#include <cerrno>
#include <cstring>

namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

QString CKClipdeck::saveFailureReason(int errorNumber, const QString& folder)
{
    const QString name = QDir::toNativeSeparators(folder);
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return tr("The disk holding its folder \u201c%1\u201d is full.").arg(name);
    case EROFS:
        return tr("Its folder \u201c%1\u201d is on a disk that can only be read.").arg(name);
    case EACCES:
    case EPERM:
        return tr("Clipdeck is not allowed to write into its folder \u201c%1\u201d.").arg(name);
    case ENOTDIR:
        return tr("A file stands where its folder \u201c%1\u201d should be.").arg(name);
    default:
        return tr("Its folder \u201c%1\u201d could not be written: %2.")
            .arg(name, QString::fromLocal8Bit(std::strerror(errorNumber)));
    }
}

Error CKClipdeck::saveFailureError(int errorNumber, const QString& folder, const QString& boardName)
{
    Error error(Error::POSIXDomain, errorNumber,
                tr("The clipdeck \u201c%1\u201d could not be saved.").arg(boardName),
                saveFailureReason(errorNumber, folder) + u' '
                    + tr("Your changes are kept while Clipdeck runs, and saved with your next change once this "
                         "is solved."));
    error.userInfo.insert(QStringLiteral("path"), folder);
    return error;
}

XMLElement CKClipdeck::documentElement()
{
    XMLElement root(QStringLiteral("clipdeck"));
    root.setAttribute(QStringLiteral("uuid"), uuid());
    root.setAttribute(QStringLiteral("formatVersion"), QStringLiteral("2"));
    if (!mName.isEmpty())
        root.setAttribute(QStringLiteral("name"), mName);
    XMLElement rows(QStringLiteral("rows"));
    rows.setStringValue(QString::number(qulonglong(mNumberOfRows)));
    root.addChild(rows);
    XMLElement columns(QStringLiteral("columns"));
    columns.setStringValue(QString::number(qulonglong(mNumberOfColumns)));
    root.addChild(columns);
    XMLElement sounds(QStringLiteral("sounds"));
    sounds.setAttribute(QStringLiteral("prerendered"), boolText(mPrerendered));
    for (std::size_t i = 0; i < mSounds.size(); ++i) {
        if (!mSounds[i] || (i < mLeftOutOfExport.size() && mLeftOutOfExport[i]))
            continue;
        if (std::optional<XMLElement> element = mSounds[i]->saveAndReturnXMLElement()) {
            element->setAttribute(QStringLiteral("index"), QString::number(qulonglong(i)));
            sounds.addChild(std::move(*element));
        }
    }
    root.addChild(sounds);
    return root;
}

QByteArray CKClipdeck::documentData(int* settingsFailure)
{
    QByteArray data = documentElement().xmlData(true);
    *settingsFailure = 0;
    for (const std::shared_ptr<CKSoundSource>& sound : mSounds) {
        const auto* cached = dynamic_cast<const CKSoundCachedFileSource*>(sound.get());
        if (cached && cached->settingsWriteFailure() != 0) {
            *settingsFailure = cached->settingsWriteFailure();
            break;
        }
    }
    return data;
}

int CKClipdeck::writeDocument(const QString& folder, const QByteArray& document)
{
    if (const int failure = CKFileWriter::makeFolder(folder + "/" + CacheFolderName))
        return failure;
    return CKFileWriter::writeAtomically(folder + "/" + ContentsFileName, document, CKFileWriter::Flush::No);
}

bool CKClipdeck::endSave(const QString& folder, int failure, Error* error)
{
    if (failure != 0) {
        qWarning("The clipdeck \"%s\" could not be saved into %s: %s", qPrintable(mName), qPrintable(folder),
                 std::strerror(failure));
        setError(error, saveFailureError(failure, folder, mName));
        return false;
    }
    mNeedsSave.store(false);
    return true;
}

bool CKClipdeck::saveToPath(const QString& folder, Error* error)
{
    if (savingDisabled())
        return false;
    int failure = CKFileWriter::makeFolder(folder + "/" + CacheFolderName);
    // The sounds' edits go into their settings files while the document is made: a file that
    // could not be written fails the save as well (it is written again at the next one).
    int settingsFailure = 0;
    if (failure == 0)
        failure = writeDocument(folder, documentData(&settingsFailure));
    return endSave(folder, failure != 0 ? failure : settingsFailure, error);
}

bool CKClipdeck::save(Error* error)
{
    if (mIsCopy)
        return false;
    const std::size_t position = CKClipdeckHost::current().indexOfClipdeck(this);
    if (position == kNotFound)
        return false;
    mBoardIndex = position;
    Error failure;
    if (!saveToPath(pathForBundleAtIndex(position), &failure)) {
        if (failure)
            mSaveFailure = failure;
        setError(error, std::move(failure));
        return false;
    }
    mSaveFailure = Error();
    mToldSaveFailureCode = 0;
    return true;
}

void CKClipdeck::setNeedsSave()
{
    if (mIsCopy)
        return;
    mNeedsSave.store(true);
    if (!mainthread::isMainThread()) {
        // The timer is the main thread's: the request goes there (and is dropped when the
        // board has gone meanwhile).
        mainthread::post([weak = weak_from_this()] {
            if (const std::shared_ptr<CKClipdeck> clipdeck = weak.lock())
                clipdeck->setNeedsSave();
        });
        return;
    }
    mSaveTimer.start(kSaveDelay);
}

void CKClipdeck::cancelPerformSave()
{
    mNeedsSave.store(false);
    mSaveTimer.stop();
}

void CKClipdeck::performSave()
{
    if (!mainthread::isMainThread()) {
        mainthread::postAndWait([this] { performSave(); });
        return;
    }
    Error error;
    if (save(&error) || !error)
        return;
    // Each later change tries again; the user hears of a cause once, not at every try.
    if (error.code == mToldSaveFailureCode)
        return;
    mToldSaveFailureCode = error.code;
    CKClipdeckHost::current().presentError(error);
}

bool CKClipdeck::saveIfNeeded(Error* error)
{
    if (!needsSave())
        return true;
    mSaveTimer.stop();
    Error failure;
    if (save(&failure))
        return true;
    // Still to be written: the next change, or the next ask, tries again.
    mNeedsSave.store(true);
    setError(error, std::move(failure));
    return false;
}
