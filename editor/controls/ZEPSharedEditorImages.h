#pragma once
// The process-wide cache of the images the editor view and its overview draw: crop and fade
// handles, envelope icons, normalisation knobs, the playback needle and the frames of the
// disclosure triangle. Each image is loaded once into three sets by key: enabled, disabled
// (the image's "<name>_disabled" variant, or the image itself when there is none) and, for
// the images that show a press, pressed (the image tinted darker). Some images stand under
// further keys: the big crop handles replace the small ones under "editor_crop_left/right",
// while the fade handles ("editor_fade_left", "editor_end_fade_left", and the right ones)
// keep the small crop images; envelope icons use no disabled variant. Every key of the
// enabled set has a disabled entry of the same image or its variant.
//
// Images come from the folder set with setImageFolder() first (a resource folder such as
// ":/images/", with its slash), then from the editor's own images (":/editor/"). A name
// found in neither leaves its key out of every set.
//
// Main thread only (SVG images are drawn with a QPainter).

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

class ZEPSharedEditorImages {
public:
    using Images = QHash<QString, QImage>;

    static inline const QString OwnImageFolder = QStringLiteral(":/editor/");

    // Made on first use with the default names.
    static ZEPSharedEditorImages& sharedImages();
    // Frees the shared instance; the next sharedImages() loads everything again.
    static void deallocateSharedImages();
    // Searched before the editor's own images from the next load on; empty: none.
    static void setImageFolder(const QString& folder);
    // Whether "disclosure_2" to "disclosure_10" are loaded (true at the start), from the
    // next load on.
    static void setUsesAnimatingDisclosureStates(bool uses);

    // The default names (also their keys).
    static QStringList defaultImageNames();

    // Loads the default names.
    ZEPSharedEditorImages();
    // Loads names under keys (the two lists of the same length).
    ZEPSharedEditorImages(const QStringList& names, const QStringList& keys);

    void reloadImages();
    void loadImageNames(const QStringList& names, const QStringList& keys);

    // The image called name from the image folder, else from the editor's own; null when
    // neither has it.
    static QImage frameworkImageNamed(const QString& name);
    // The image with every colour multiplied by the pressed tint (0.9 grey), alpha kept.
    static QImage tintedImage(const QImage& image);

    const Images& enabledImages() const { return enabledImages_; }
    const Images& disabledImages() const { return disabledImages_; }
    const Images& pressedImages() const { return pressedImages_; }

private:
    // Enabled, disabled (variant, or the image itself without one) and pressed entries under
    // key.
    void addAll(const QString& key, const QImage& image, const QImage& variant);

    Images enabledImages_;
    Images disabledImages_;
    Images pressedImages_;
};
