// The editor's image cache: the editor's own images, fixture images that stand before them,
// the entries each image makes, and the fallbacks where a file is missing.
#include "editor/controls/ZEPSharedEditorImages.h"

#include <gtest/gtest.h>

namespace {

// The leading colon makes this a Qt resource path, so the fixtures are compiled in and need no
// folder on disk.
const QString kFixtures = QStringLiteral(":/editor-fixtures/");

// Class-wide settings as they are at the start, around each test.
class SharedEditorImages : public testing::Test {
protected:
    // Runs after a failed test as well. The shared instance has to go along with the settings: one
    // already loaded does not follow them, and the next test would see this test's images.
    void TearDown() override
    {
        ZEPSharedEditorImages::setImageFolder(QString());
        ZEPSharedEditorImages::setUsesAnimatingDisclosureStates(true);
        ZEPSharedEditorImages::deallocateSharedImages();
    }
};

// Judges an image by its middle pixel, so it tells images apart only where that pixel shows their
// colour. For 5 x 7 it reads (2, 3).
QColor colourOf(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

TEST_F(SharedEditorImages, EveryDefaultImageIsOurOwnAndEachKeyHasADisabledEntry)
{
    const ZEPSharedEditorImages& images = ZEPSharedEditorImages::sharedImages();
    for (const QString& name : ZEPSharedEditorImages::defaultImageNames()) {
        SCOPED_TRACE(name.toStdString());
        // An assertion and not an expectation, since looking up a missing key would only yield a
        // null image and hide the real cause.
        ASSERT_TRUE(images.enabledImages().contains(name));
        EXPECT_FALSE(images.enabledImages()[name].isNull());
    }
    // Goes over the keys found and not the default names, so entries derived from other images,
    // such as the fade handles, are checked too.
    for (const QString& key : images.enabledImages().keys()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(images.disabledImages().contains(key));
    }
    for (const char* pressed : {"editor_needle_graphite", "editor_heal", "disclosure_1", "disclosure_11",
                                "editor_big_crop_left", "editor_crop_right", "editor_fade_left",
                                "editor_end_fade_right"})
        EXPECT_TRUE(images.pressedImages().contains(QString::fromLatin1(pressed))) << pressed;
    // Envelope images stand for the keys that get no pressed entry.
    EXPECT_FALSE(images.pressedImages().contains(QStringLiteral("editor_envelope_log")));
    EXPECT_EQ(images.enabledImages().size(), ZEPSharedEditorImages::defaultImageNames().size() + 4)
        << "plus the four fade handles";
}

TEST_F(SharedEditorImages, FolderImagesComeFirstAndMakeTheirEntries)
{
    // Has to come before the instance is made, because the images are loaded on construction.
    ZEPSharedEditorImages::setImageFolder(kFixtures);
    // An instance of its own, so the outcome does not depend on whether the shared one was loaded
    // earlier.
    const ZEPSharedEditorImages images;
    const auto& enabled = images.enabledImages();
    const auto& disabled = images.disabledImages();
    struct Case {
        const char* key;
        QSize enabledSize;
        QColor disabledColour;
    };
    // The colour of a disabled entry tells which fixture it was made from; 0xc8 is 200, which the
    // tint below works on.
    const QColor red(0xc8, 0, 0);
    const QColor green(0, 0xc8, 0);
    const QColor blue(0, 0, 0xc8);
    const Case cases[] = {
        {"editor_heal", QSize(5, 7), red},           // no variant: the image itself
        {"editor_fade_left", QSize(6, 8), green},    // the small left handle's, with its variant
        {"editor_end_fade_left", QSize(6, 8), green},
        {"editor_crop_right", QSize(9, 20), blue},   // the big left handle replaces it
        {"editor_big_crop_left", QSize(9, 20), blue},
        {"editor_envelope_log", QSize(4, 4), red},   // envelopes take no variant
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(enabled[key].size(), c.enabledSize);
        EXPECT_EQ(colourOf(disabled[key]), c.disabledColour);
    }
    // QImage compares pixels, so this holds when both keys show the same picture, whether or not
    // they share data.
    EXPECT_EQ(enabled[QStringLiteral("editor_crop_left")], enabled[QStringLiteral("editor_big_crop_right")])
        << "the big right handle (our own) replaces the small left one, which the fades keep";
    EXPECT_EQ(enabled[QStringLiteral("editor_needle_graphite")].size(), QSize(11, 14)) << "our own as fallback";
    const QImage pressed = images.pressedImages()[QStringLiteral("editor_heal")];
    EXPECT_EQ(pressed.size(), QSize(5, 7));
    // The fixture's red of 200 times 0.9 gives 180; the other channels stay 0.
    EXPECT_EQ(colourOf(pressed), QColor(180, 0, 0)) << "tinted by 0.9";
}

TEST_F(SharedEditorImages, MissingFileLeavesItsKeyOut)
{
    // The two lists run in parallel, file name to key: no_such_image would fill "missing" and
    // editor_heal fills "healer". The second pair shows that a missing file does not stop or shift
    // those after it.
    const ZEPSharedEditorImages images({QStringLiteral("no_such_image"), QStringLiteral("editor_heal")},
                                       {QStringLiteral("missing"), QStringLiteral("healer")});
    // A key without a file must be absent from all three sets, not present with a null image.
    for (const auto* set : {&images.enabledImages(), &images.disabledImages(), &images.pressedImages()})
        EXPECT_FALSE(set->contains(QStringLiteral("missing")));
    EXPECT_TRUE(images.enabledImages().contains(QStringLiteral("healer")));
    EXPECT_TRUE(ZEPSharedEditorImages::frameworkImageNamed(QStringLiteral("no_such_image")).isNull());
}

TEST_F(SharedEditorImages, DisclosureFramesFollowTheSettingAtTheNextLoad)
{
    EXPECT_TRUE(ZEPSharedEditorImages::sharedImages().enabledImages().contains(QStringLiteral("disclosure_5")));
    // The setting is read when images are loaded, so the instance that already exists keeps its
    // frames.
    ZEPSharedEditorImages::setUsesAnimatingDisclosureStates(false);
    EXPECT_TRUE(ZEPSharedEditorImages::sharedImages().enabledImages().contains(QStringLiteral("disclosure_5")))
        << "the loaded instance stays";
    // Ends the loaded instance, and with it any reference into its sets; the next sharedImages
    // call loads a new one under the changed setting.
    ZEPSharedEditorImages::deallocateSharedImages();
    const auto& enabled = ZEPSharedEditorImages::sharedImages().enabledImages();
    EXPECT_TRUE(enabled.contains(QStringLiteral("disclosure_1")));
    EXPECT_TRUE(enabled.contains(QStringLiteral("disclosure_11")));
    // Only the in-between frames go. Frames 1 and 11, the two resting ends, are needed without
    // animation too.
    for (int frame = 2; frame <= 10; ++frame)
        EXPECT_FALSE(enabled.contains(QStringLiteral("disclosure_%1").arg(frame))) << frame;
}

} // namespace
