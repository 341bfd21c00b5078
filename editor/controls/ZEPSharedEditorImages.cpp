/*
 * Loads images by name and files them by key in three hash tables, so that drawing code can look
 * up an enabled, disabled or pressed picture. The static functions share one settings object that
 * holds the shared instance, the image folder and the disclosure switch. Both constructors and
 * reloadImages() end in loadImageNames(), which gets each picture from frameworkImageNamed() and
 * derives the pressed one with tintedImage(). The folder and the switch are read during a load, so
 * they have to be set before it.
 */
#include "editor/controls/ZEPSharedEditorImages.h"

#include "platform/ui/ZEPImageNamed.h"

#include <QColor>

#include <memory>

namespace {

struct ClassSettings {
    std::unique_ptr<ZEPSharedEditorImages> shared;
    QString imageFolder;
    bool usesAnimatingDisclosureStates = true;
};

// Built at the first call, so it exists whichever static function is used first.
ClassSettings& settings()
{
    static ClassSettings instance;
    return instance;
}

// With rounding, a component of 200 becomes int(200 * 0.9 + 0.5) = 180.
constexpr float kTint = 0.9f;

} // namespace

ZEPSharedEditorImages& ZEPSharedEditorImages::sharedImages()
{
    // The returned reference holds until deallocateSharedImages().
    if (!settings().shared)
        settings().shared = std::make_unique<ZEPSharedEditorImages>();
    return *settings().shared;
}

// Frees the images only: the folder and the disclosure switch stay set for the next instance.
// References from sharedImages() must not be used after this.
void ZEPSharedEditorImages::deallocateSharedImages() { settings().shared.reset(); }

void ZEPSharedEditorImages::setImageFolder(const QString& folder) { settings().imageFolder = folder; }

void ZEPSharedEditorImages::setUsesAnimatingDisclosureStates(bool uses)
{
    settings().usesAnimatingDisclosureStates = uses;
}

QStringList ZEPSharedEditorImages::defaultImageNames()
{
    // The small crop handles have to stand before the big ones: loading a big handle overwrites
    // the entries of a small one, and in the opposite order the small picture would win again.
    QStringList names = {
        QStringLiteral("editor_heal"),
        QStringLiteral("editor_crop_left"),
        QStringLiteral("editor_crop_right"),
        QStringLiteral("editor_big_crop_left"),
        QStringLiteral("editor_big_crop_right"),
        QStringLiteral("editor_envelope_none"),
        QStringLiteral("editor_envelope_log"),
        QStringLiteral("editor_envelope_exponential"),
        QStringLiteral("editor_envelope_linear"),
        QStringLiteral("editor_envelope_log_first"),
        QStringLiteral("editor_envelope_exponential_first"),
        QStringLiteral("editor_envelope_linear_first"),
        QStringLiteral("editor_envelope_log_last"),
        QStringLiteral("editor_envelope_exponential_last"),
        QStringLiteral("editor_envelope_linear_last"),
        QStringLiteral("editor_normalize_top"),
        QStringLiteral("editor_normalize_bottom"),
        QStringLiteral("editor_normalize_top_track2"),
        QStringLiteral("editor_normalize_bottom_track2"),
        QStringLiteral("editor_needle_graphite"),
        QStringLiteral("disclosure_1"),
        QStringLiteral("disclosure_11"),
    };
    if (settings().usesAnimatingDisclosureStates) {
        // Frames 1 and 11, the two end states, are in the list above in either case; this adds the
        // nine between them.
        for (int frame = 2; frame <= 10; ++frame)
            names.append(QStringLiteral("disclosure_%1").arg(frame));
    }
    return names;
}

ZEPSharedEditorImages::ZEPSharedEditorImages() { reloadImages(); }

ZEPSharedEditorImages::ZEPSharedEditorImages(const QStringList& names, const QStringList& keys)
{
    loadImageNames(names, keys);
}

void ZEPSharedEditorImages::reloadImages()
{
    const QStringList names = defaultImageNames();
    loadImageNames(names, names);
}

QImage ZEPSharedEditorImages::frameworkImageNamed(const QString& name)
{
    if (!settings().imageFolder.isEmpty()) {
        // The fallback works image by image, so the folder may hold replacements for a few names
        // only.
        const QImage image = ZEPImageNamedInFolder(name, settings().imageFolder);
        if (!image.isNull())
            return image;
    }
    return ZEPImageNamedInFolder(name, OwnImageFolder);
}

QImage ZEPSharedEditorImages::tintedImage(const QImage& image)
{
    if (image.isNull())
        return image;
    // A 32-bit format lets each row be read as QRgb values below. The non-const scanLine()
    // detaches the copy, so the caller's image keeps its pixels.
    QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < tinted.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < tinted.width(); ++x) {
            const QRgb pixel = row[x];
            // Premultiplied components scale the same as plain ones.
            row[x] = qRgba(int(float(qRed(pixel)) * kTint + 0.5f), int(float(qGreen(pixel)) * kTint + 0.5f),
                           int(float(qBlue(pixel)) * kTint + 0.5f), qAlpha(pixel));
        }
    }
    return tinted;
}

// Replaces whatever the key had in the three sets, which the aliases in loadImageNames() rely on.
void ZEPSharedEditorImages::addAll(const QString& key, const QImage& image, const QImage& variant)
{
    enabledImages_.insert(key, image);
    disabledImages_.insert(key, variant.isNull() ? image : variant);
    pressedImages_.insert(key, tintedImage(image));
}

void ZEPSharedEditorImages::loadImageNames(const QStringList& names, const QStringList& keys)
{
    enabledImages_.clear();
    disabledImages_.clear();
    pressedImages_.clear();
    // Stops at the end of the shorter list, so a surplus name or key is ignored.
    for (qsizetype i = 0; i < names.size() && i < keys.size(); ++i) {
        const QString& key = keys[i];
        const QImage image = frameworkImageNamed(names[i]);
        if (key.isEmpty() || image.isNull())
            continue;
        // Looked up on its own: the picture may come from the image folder and its disabled
        // variant from the editor's own images.
        const QImage variant = frameworkImageNamed(names[i] + QStringLiteral("_disabled"));
        enabledImages_.insert(key, image);
        disabledImages_.insert(key, variant.isNull() ? image : variant);

        // These keys get a pressed entry under their own name; the animation frames 2 to 10 get
        // none.
        if (key == QLatin1String("editor_needle_graphite") || key == QLatin1String("editor_heal")
            || key == QLatin1String("disclosure_1") || key == QLatin1String("disclosure_11")) {
            pressedImages_.insert(key, tintedImage(image));
        } else if (key == QLatin1String("editor_big_crop_left") || key == QLatin1String("editor_big_crop_right")) {
            // The big handles stand in for the small ones of the other side.
            const QString small = key == QLatin1String("editor_big_crop_left") ? QStringLiteral("editor_crop_right")
                                                                              : QStringLiteral("editor_crop_left");
            // The sides cross over: "editor_big_crop_left" is stored under "editor_crop_right"
            // too. If the big picture is missing, the small one stays, without a pressed entry.
            addAll(small, image, variant);
            pressedImages_.insert(key, tintedImage(image));
        } else if (key == QLatin1String("editor_crop_left")) {
            addAll(QStringLiteral("editor_fade_left"), image, variant);
            addAll(QStringLiteral("editor_end_fade_left"), image, variant);
        } else if (key == QLatin1String("editor_crop_right")) {
            addAll(QStringLiteral("editor_fade_right"), image, variant);
            addAll(QStringLiteral("editor_end_fade_right"), image, variant);
        } else if (key.startsWith(QLatin1String("fader"))) {
            addAll(key, image, variant);
            addAll(key + QStringLiteral("_end"), image, variant);
        } else if (key.startsWith(QLatin1String("editor_envelope"))) {
            // Takes back the variant stored a few lines above.
            disabledImages_.insert(key, image);
        }
    }
}
