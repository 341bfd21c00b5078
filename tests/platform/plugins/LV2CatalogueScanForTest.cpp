// A read of some plug-ins alone (what a start's stored chain needs) beside a large collection
// of bundles new since the last start, one of them an effect that never returns from being
// made: only the wanted plug-ins' bundles and the specifications are tried and read, the rest
// stays unjudged and unread; what each bundle declares is kept, so the next such read starts
// no helper; a wanted plug-in whose new bundle takes the helper down is left out and told
// once; a catalogue of some plug-ins reads more of the judged bundles without the helper, and
// the program's makes any judged effect asked for.
#include "platform/audiounits/AudioComponentRegistry.h"
#include "platform/plugins/GeneratedBundles.h"
#include "platform/plugins/HostileBundles.h"
#include "platform/plugins/LV2BundleVerdicts.h"
#include "platform/plugins/LV2Catalogue.h"
#include "platform/plugins/LV2EffectUnit.h"
#include "platform/plugins/LV2TestPlugins.h"

#include "support/QStringPrinter.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace clipdeck::test;

namespace {

const QString kAmp = QString::fromUtf8(kAmpURI);

LV2WantedPlugins only(const QString& wanted) { return {{wanted}, {}}; }

QStringList urisOf(const std::vector<LV2PluginInfo>& effects)
{
    QStringList uris;
    for (const LV2PluginInfo& effect : effects)
        uris.append(effect.uri);
    return uris;
}

class LV2SomePlugIns : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(LV2BundleVerdicts::defaultPath()); // a first start: nothing judged yet
        useTestPlugins();
        qputenv("LV2_PATH", qgetenv("LV2_PATH") + ':' + QFile::encodeName(collection.path()));
        writeGeneratedBundles(collection.path(), 12, 6, 8, hostileEffectLibrary());
        // A read that tries it leaves it out after this limit.
        LV2BundleVetting::setStepTimeLimitMs(3000);
        hanging = writeFailingEffectBundle(collection.path(), "hanging.lv2", kHangOnInstantiateURI, "Hang");
    }
    void TearDown() override { LV2BundleVetting::setStepTimeLimitMs(0); }

    // The installed bundle at path as it is now.
    static LV2Bundle installed(const QString& path)
    {
        for (const LV2Bundle& bundle : LV2BundleFolders::installed())
            if (bundle.path == path)
                return bundle;
        ADD_FAILURE() << path.toStdString() << " is not installed";
        return {};
    }
    static std::optional<LV2BundleVerdict> verdictOn(const QString& path)
    {
        return LV2BundleVerdicts(LV2BundleVerdicts::defaultPath()).verdictOn(installed(path));
    }
    static std::optional<LV2BundleDeclarations> declarationsOf(const QString& path)
    {
        return LV2BundleVerdicts(LV2BundleVerdicts::defaultPath()).declarationsOf(installed(path));
    }

    TempFolder collection;
    QString hanging;
};

} // namespace

TEST_F(LV2SomePlugIns, OnlyTheWantedPlugInsBundlesAndTheSpecificationsAreTriedAndRead)
{
    const LV2CatalogueScan scan = LV2Catalogue::scanFor(only(kAmp));
    EXPECT_TRUE(scan.partial);
    EXPECT_TRUE(scan.leftOut.empty());
    EXPECT_EQ(urisOf(scan.effects), QStringList{kAmp});
    // Judged: the amplifier's bundle and the specifications; nothing else, new or not.
    const std::optional<LV2BundleVerdict> amp = verdictOn("/usr/lib/lv2/eg-amp.lv2");
    EXPECT_TRUE(amp && amp->usable);
    const std::optional<LV2BundleDeclarations> ampDeclares = declarationsOf("/usr/lib/lv2/eg-amp.lv2");
    ASSERT_TRUE(ampDeclares) << "what the bundle declares is not kept with its verdict";
    EXPECT_EQ(ampDeclares->plugins, QStringList{kAmp});
    const std::optional<LV2BundleVerdict> units = verdictOn("/usr/lib/lv2/units.lv2");
    EXPECT_TRUE(units && units->usable);
    EXPECT_EQ(declarationsOf("/usr/lib/lv2/units.lv2").value_or(LV2BundleDeclarations{}).specifications,
              QStringList{"http://lv2plug.in/ns/extensions/units"});
    EXPECT_TRUE(verdictOn("/usr/lib/lv2/schemas.lv2")) << "the ontologies were not read";
    for (const QString& untried : {hanging, collection.path() + "/generated-0.lv2", QStringLiteral("/usr/lib/lv2/mda.lv2")})
        EXPECT_FALSE(verdictOn(untried)) << untried.toStdString() << " was tried";

    // Once the catalogue's read of everything has judged the rest, the next start's read finds
    // the bundles by what they declared: no helper, the same result.
    QDir(hanging).removeRecursively();
    LV2Catalogue::scan();
    const int starts = LV2BundleVetting::helperStarts();
    const LV2CatalogueScan next = LV2Catalogue::scanFor(only(kAmp));
    EXPECT_EQ(LV2BundleVetting::helperStarts(), starts);
    EXPECT_EQ(urisOf(next.effects), QStringList{kAmp});
    // Nor for bundles new since: the amplifier is found among the known ones.
    writeGeneratedBundles(collection.path(), 14, 6, 8, hostileEffectLibrary());
    EXPECT_EQ(urisOf(LV2Catalogue::scanFor(only(kAmp)).effects), QStringList{kAmp});
    EXPECT_EQ(LV2BundleVetting::helperStarts(), starts);
}

namespace {

// What the catalogue knows of an effect, as text.
QString described(const LV2PluginInfo& effect)
{
    QString text = QStringLiteral("%1 %2 %3 %4 %5 layout %6 latency %7 ports %8:")
                       .arg(effect.uri, effect.componentName(), effect.classURI, effect.bundlePath)
                       .arg(effect.version)
                       .arg(int(effect.layout))
                       .arg(effect.latencyPort)
                       .arg(effect.portCount);
    for (const LV2ControlPort& port : effect.controlInputs) {
        text += QStringLiteral(" [%1 %2 %3..%4 %5 %6%7%8%9 %10 %11 points %12]")
                    .arg(port.symbol, port.name)
                    .arg(port.minimum)
                    .arg(port.maximum)
                    .arg(port.defaultValue)
                    .arg(port.toggled)
                    .arg(port.integer)
                    .arg(port.logarithmic)
                    .arg(port.enumeration)
                    .arg(port.unitURI, port.unitSymbol)
                    .arg(port.scalePoints.size());
    }
    return text;
}

} // namespace

// Every installed effect read by itself, with the specifications it is read with alone, is read
// as the read of everything reads it: its class, its ports' units and their signs.
TEST_F(LV2SomePlugIns, AnEffectReadAloneIsReadAsTheReadOfEverythingReadsIt)
{
    QDir(hanging).removeRecursively();
    const LV2CatalogueScan whole = LV2Catalogue::scan();
    ASSERT_GT(whole.effects.size(), 50u);
    LV2WantedPlugins all;
    for (const LV2PluginInfo& effect : whole.effects)
        all.uris.insert(effect.uri);
    const LV2CatalogueScan alone = LV2Catalogue::scanFor(all);
    ASSERT_EQ(alone.effects.size(), whole.effects.size());
    for (size_t i = 0; i < whole.effects.size(); ++i)
        EXPECT_EQ(described(alone.effects[i]), described(whole.effects[i]));
}

// A wanted plug-in in a bundle new at this read that takes the helper down: left out with why,
// told once, the other wanted plug-ins read all the same.
TEST_F(LV2SomePlugIns, AWantedPlugInWhoseNewBundleTakesTheHelperDownIsLeftOutOnceAndTheRestRead)
{
    QDir(hanging).removeRecursively();
    LV2BundleVetting::setStepTimeLimitMs(2000);
    struct Case {
        const char* name;
        const char* uri;
        const char* why;
    };
    for (const Case& c : {Case{"crash.lv2", kCrashOnInstantiateURI, "crashed the plug-in scan (signal 11"},
                          Case{"hang.lv2", kHangOnInstantiateURI, "took longer than 2 s"}}) {
        SCOPED_TRACE(c.name);
        const QString bundle = writeFailingEffectBundle(collection.path(), c.name, c.uri, c.name);
        const QString uri = QString::fromUtf8(c.uri);
        const LV2WantedPlugins wanted{{uri, kAmp}, {}};
        const LV2CatalogueScan scan = LV2Catalogue::scanFor(wanted);
        EXPECT_EQ(urisOf(scan.effects), QStringList{kAmp});
        ASSERT_EQ(scan.leftOut.size(), 1u);
        EXPECT_EQ(scan.leftOut[0].path, bundle);
        EXPECT_TRUE(scan.leftOut[0].reason.contains(c.why)) << scan.leftOut[0].reason.toStdString();
        EXPECT_TRUE(LV2Catalogue::scanFor(wanted).leftOut.empty()) << "told again";
        EXPECT_TRUE(verdictOn(bundle) && !verdictOn(bundle)->usable);
        QDir(bundle).removeRecursively();
    }
}

TEST_F(LV2SomePlugIns, ACatalogueOfSomePlugInsReadsMoreOfTheJudgedBundlesWithoutTheHelper)
{
    QDir(hanging).removeRecursively();
    LV2Catalogue::scan(); // every bundle installed so far judged
    writeGeneratedBundles(collection.path(), 1, 1, 1, hostileEffectLibrary()); // changed since
    LV2Catalogue catalogue(LV2Catalogue::scanFor(only(kAmp)));
    ASSERT_FALSE(catalogue.isWhole());
    const int starts = LV2BundleVetting::helperStarts();
    const QString delay = QString::fromUtf8(kMdaDelayURI);
    EXPECT_TRUE(catalogue.readMore(only(delay)));
    EXPECT_TRUE(catalogue.effectWithURI(delay));
    EXPECT_TRUE(catalogue.effectWithURI(kAmp)) << "what it held before is lost";
    EXPECT_EQ(catalogue.effects().size(), 2u);
    // Not found until a whole scan: a bundle changed since it was judged, and no bundle at all.
    EXPECT_FALSE(catalogue.readMore(only(generatedEffectURI(0))));
    EXPECT_FALSE(catalogue.readMore(only("urn:clipdeck-test:nowhere")));
    EXPECT_TRUE(catalogue.readMore({{generatedEffectURI(0), generatedEffectURI(6)}, {}}));
    EXPECT_TRUE(catalogue.effectWithURI(generatedEffectURI(6))) << "a judged bundle of the collection";
    EXPECT_FALSE(catalogue.effectWithURI(generatedEffectURI(0))) << "the bundle changed since it was judged";
    EXPECT_EQ(LV2BundleVetting::helperStarts(), starts);
    // By a saved element's codes alone: the subtype is the hash of the URI.
    const QString overdrive = QStringLiteral("http://drobilla.net/plugins/mda/Overdrive");
    EXPECT_TRUE(catalogue.readMore({{}, {LV2Catalogue::identityHash(overdrive)}}));
    EXPECT_TRUE(catalogue.effectWithURI(overdrive));
    EXPECT_FALSE(catalogue.isWhole());
}

// The program's catalogue while it holds the stored chain's plug-ins alone: an effect asked for
// by its URI, or by the codes of a saved element, is read from its judged bundle and its kind
// registered, with no helper; a whole scan then takes the catalogue's place, which a partial one
// never takes again.
TEST_F(LV2SomePlugIns, TheCatalogueOfTheChainsPlugInsMakesTheOtherJudgedEffectsAskedFor)
{
    ASSERT_FALSE(LV2Catalogue::hasShared()) << "the program's catalogue is not this test's";
    QDir(hanging).removeRecursively();
    const LV2CatalogueScan whole = LV2Catalogue::scan(); // every bundle installed judged
    const auto overdrive = std::find_if(whole.effects.begin(), whole.effects.end(), [](const LV2PluginInfo& effect) {
        return effect.uri == QLatin1String("http://drobilla.net/plugins/mda/Overdrive");
    });
    ASSERT_NE(overdrive, whole.effects.end());
    ASSERT_TRUE(LV2Catalogue::adoptShared(LV2Catalogue::scanFor(only(kAmp))));
    const int starts = LV2BundleVetting::helperStarts();

    AudioComponentDescription delay{};
    EXPECT_TRUE(LV2EffectUnit::componentDescriptionForURI(QString::fromUtf8(kMdaDelayURI), &delay));
    EXPECT_FALSE(AudioComponentRegistry::find(delay).isEmpty()) << "the delay's kind is not registered";
    const AudioComponentDescription byCodes{overdrive->type, overdrive->subtype, overdrive->manufacturer, 0, 0};
    LV2EffectUnit::readKindWhereMissing(byCodes);
    EXPECT_FALSE(AudioComponentRegistry::find(byCodes).isEmpty()) << "the overdrive's kind is not registered";
    EXPECT_EQ(LV2BundleVetting::helperStarts(), starts);
    EXPECT_FALSE(LV2Catalogue::shared().isWhole());

    EXPECT_TRUE(LV2Catalogue::adoptShared(LV2Catalogue::scan()));
    EXPECT_FALSE(LV2Catalogue::adoptShared(LV2Catalogue::scanFor(only(kAmp))));
    EXPECT_TRUE(LV2Catalogue::shared().isWhole());
}
