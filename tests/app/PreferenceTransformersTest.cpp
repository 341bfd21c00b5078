// The value transformers of the preference panes, both ways, and the names they are found by.
#include "app/shell/CKPercentageTransformer.h"
#include "app/preferences/CKPlaybackPreferencesController.h"
#include "app/preferences/CKStringToURLTransformer.h"

#include <gtest/gtest.h>

#include <QUrl>

// Checks the two value transformers with tables of inputs and expected results, forward and back,
// and then fetches them by name from the registry. In both directions an invalid QVariant means
// the input was refused. The lookup test runs the playback pane's initialize first, because that
// call registers the names.
TEST(CKPercentageTransformer, ShowsFractionsAsPercentagesAndReadsOnlyNumbersBack)
{
    struct Shown {
        unsigned precision;
        QVariant value;
        QVariant text;
    };
    // Precision is the number of decimals kept: 0.3333 with 1 gives "33.3%", and 0.0 with 2 still
    // shows both zeros.
    for (const Shown& c : {Shown{0, 0.5, "50%"}, Shown{0, 0.33, "33%"}, Shown{0, 1, "100%"}, Shown{1, 0.3333, "33.3%"},
                           Shown{2, 0.0, "0.00%"}, Shown{0, "not a number", QVariant()}}) {
        EXPECT_EQ(CKPercentageTransformer(c.precision).transformedValue(c.value), c.text)
            << c.precision << " " << c.value.toString().toStdString();
    }

    struct Read {
        QString text;
        QVariant fraction;
    };
    const CKPercentageTransformer transformer;
    // The percent sign is optional but may not lead: "12.5" reads as 0.125, while "%50" is
    // refused.
    for (const Read& c : {Read{"50%", 0.5}, Read{"  50%  ", 0.5}, Read{"12.5", 0.125}, Read{"-10 %", -0.1},
                          Read{".5%", 0.005}, Read{"abc", QVariant()}, Read{"", QVariant()}, Read{"%50", QVariant()}}) {
        const QVariant read = transformer.reverseTransformedValue(c.text);
        // Validity is compared first, since an invalid variant converts to 0 and would look like a
        // number.
        ASSERT_EQ(read.isValid(), c.fraction.isValid()) << c.text.toStdString();
        if (read.isValid()) {
            EXPECT_DOUBLE_EQ(read.toDouble(), c.fraction.toDouble()) << c.text.toStdString();
        }
    }
}

TEST(CKStringToURLTransformer, PassesStringsAndURLsAndNothingElse)
{
    const CKStringToURLTransformer transformer;
    const QString folder = QStringLiteral("file:///var/log/clipdeck/");
    EXPECT_EQ(transformer.transformedValue(folder), QVariant(QUrl(folder)));
    EXPECT_EQ(transformer.transformedValue(QUrl(folder)), QVariant(QUrl(folder)));
    EXPECT_EQ(transformer.reverseTransformedValue(QUrl(folder)), QVariant(folder));
    EXPECT_EQ(transformer.reverseTransformedValue(folder), QVariant(folder));
    // Numbers, lists and an empty variant are refused both ways, not converted to text.
    for (const QVariant& other : {QVariant(42), QVariant(0.5), QVariant(QStringList{"a"}), QVariant()}) {
        EXPECT_FALSE(transformer.transformedValue(other).isValid());
        EXPECT_FALSE(transformer.reverseTransformedValue(other).isValid());
    }
}

TEST(PreferenceTransformers, ThePlaybackPaneRegistersThemUnderTheirNames)
{
    CKPlaybackPreferencesController::initialize();
    const auto percentage = ValueTransformer::valueTransformerForName("CKPercentageTransformerNoPrecision");
    ASSERT_TRUE(percentage);
    EXPECT_EQ(percentage->transformedValue(0.5), "50%");
    const auto url = ValueTransformer::valueTransformerForName("CKStringToURLTransformer");
    ASSERT_TRUE(url);
    // The pane needs the way back as well, to turn a URL into the stored string.
    EXPECT_TRUE(url->allowsReverseTransformation());
    EXPECT_EQ(url->transformedValueClass(), QMetaType::fromType<QUrl>());
}
