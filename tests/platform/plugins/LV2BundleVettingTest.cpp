// Hostile bundles on LV2_PATH beside the real plugins: the scan helper meets each, the
// catalogue leaves it out once with the reason, offers every real effect all the same, and
// does not try the bundle again until it changes.
#include "platform/plugins/HostileBundles.h"
#include "platform/plugins/LV2BundleVerdicts.h"
#include "platform/plugins/LV2Catalogue.h"
#include "platform/plugins/LV2TestPlugins.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>

using namespace clipdeck::test;

namespace {

// GoogleTest builds a new fixture object for each test, so bundles written into one test's folder
// are not in the next one's.
class LV2Bundles : public ::testing::Test {
protected:
    void SetUp() override
    {
        useTestPlugins();
        // Extends the path as it stands after useTestPlugins instead of replacing it, so that one
        // scan meets the real plugins and the hostile bundles together.
        qputenv("LV2_PATH", qgetenv("LV2_PATH") + ':' + QFile::encodeName(hostile.path()));
    }
    // The limit is set by a static call and would outlive the test that shortened it.
    void TearDown() override { LV2BundleVetting::setStepTimeLimitMs(0); }

    // Keyed by path, so that a test can look up the reason for a bundle it wrote whatever the
    // order of the scan.
    static std::map<QString, QString> byPath(const std::vector<LV2LeftOutBundle>& bundles)
    {
        std::map<QString, QString> result;
        for (const LV2LeftOutBundle& bundle : bundles)
            result[bundle.path] = bundle.reason;
        return result;
    }
    static bool offers(const LV2CatalogueScan& scan, const char* uri)
    {
        return std::any_of(scan.effects.begin(), scan.effects.end(),
                           [&](const LV2PluginInfo& effect) { return effect.uri == QLatin1String(uri); });
    }

    TempFolder hostile;
};

} // namespace

TEST_F(LV2Bundles, EachHostileBundleIsLeftOutOnceWithWhyAndIsTriedAgainOnlyWhenItChanges)
{
    // Verdicts of a damaged file count as none.
    QDir().mkpath(QFileInfo(LV2BundleVerdicts::defaultPath()).path());
    QFile damaged(LV2BundleVerdicts::defaultPath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // A property list broken off inside a key, which no parser can read to its end.
    damaged.write("<plist><dict><key>");
    // Closing flushes the bytes, so the scan finds the damaged text on disk and not an empty file.
    damaged.close();

    struct Case {
        QString bundle;
        QString why;
    };
    // Building this list writes the bundles, so all four are in place before the first scan. Each
    // reason is only a part of the expected message, matched with contains.
    const std::vector<Case> cases{
        {writeDeeplyNestedBundle(hostile.path(), "deep.lv2", 100000), "Reading its description files crashed"},
        {writeHugePortIndexBundle(hostile.path(), "ports.lv2", 1000000000),
         "declares a port index of 1000000000; Clipdeck takes indices 0 to 4095"},
        {writeGarbageLibraryBundle(hostile.path(), "garbage.lv2"), "The library of its plug-in <urn:clipdeck-test:garbage> cannot be loaded"},
        {writeFailingEffectBundle(hostile.path(), "crashing.lv2", kCrashOnInstantiateURI, "Crash"),
         "Trying its plug-in <urn:clipdeck-test:crash-on-instantiate> crashed the plug-in scan (signal 11"},
    };
    const LV2CatalogueScan first = LV2Catalogue::scan();
    const std::map<QString, QString> leftOut = byPath(first.leftOut);
    // With the sizes equal and every case found below, no real bundle can have been left out.
    EXPECT_EQ(leftOut.size(), cases.size());
    for (const Case& c : cases)
        EXPECT_TRUE(leftOut.count(c.bundle) && leftOut.at(c.bundle).contains(c.why))
            << c.bundle.toStdString() << ": "
            << (leftOut.count(c.bundle) ? leftOut.at(c.bundle) : QString("not left out")).toStdString();
    // The real plugins are all there; nothing of the hostile ones is.
    for (const char* uri : {kMdaDelayURI, kAmpURI, kLatencyDelayURI})
        EXPECT_TRUE(offers(first, uri)) << uri;
    // The pass-through is the effect of ports.lv2, so its port index alone keeps it out here.
    for (const char* uri : {kPassThroughURI, kCrashOnInstantiateURI, "urn:clipdeck-test:garbage"})
        EXPECT_FALSE(offers(first, uri)) << uri;

    // Judged once: the next scan starts no helper and names nothing.
    const int starts = LV2BundleVetting::helperStarts();
    const LV2CatalogueScan second = LV2Catalogue::scan();
    // The hostile bundles are still unusable, but leftOut names a bundle only in the scan that
    // judged it.
    EXPECT_TRUE(second.leftOut.empty());
    EXPECT_EQ(LV2BundleVetting::helperStarts(), starts);
    EXPECT_EQ(second.effects.size(), first.effects.size());

    // A bundle that changes is judged again: mended, its effect is offered.
    writeHugePortIndexBundle(hostile.path(), "ports.lv2", 4);
    // Index 4 comes right after the four audio ports and lies within 0 to 4095, so the rewritten
    // bundle is usable.
    const LV2CatalogueScan mended = LV2Catalogue::scan();
    // One start for the one changed bundle; the other three keep the verdicts they have.
    EXPECT_EQ(LV2BundleVetting::helperStarts(), starts + 1);
    EXPECT_TRUE(mended.leftOut.empty());
    EXPECT_TRUE(offers(mended, kPassThroughURI));
}

TEST_F(LV2Bundles, TheProgramRefusesPortsOutOfRangeItselfEvenInABundleJudgedUsable)
{
    // As if the bundle had been judged before it was changed behind the scan's back.
    const QString bundle = writeHugePortIndexBundle(hostile.path(), "ports.lv2", 1000000000);
    // Each round opens the stored verdicts, adds one and saves them, so the verdicts of earlier
    // rounds have to survive in the file.
    for (const LV2Bundle& installed : LV2BundleFolders::installed()) {
        LV2BundleVerdicts verdicts(LV2BundleVerdicts::defaultPath());
        // The stamp is taken from the bundle as it is now, huge index included, so the verdict
        // counts as current and the scan has no reason to ask the helper.
        verdicts.record(installed.path, {installed.stamp, true, {}});
        ASSERT_TRUE(verdicts.save());
    }
    const int starts = LV2BundleVetting::helperStarts();
    const LV2CatalogueScan scan = LV2Catalogue::scan();
    // With no helper started, the refusal below can only come from the program's own reading.
    EXPECT_EQ(LV2BundleVetting::helperStarts(), starts);
    EXPECT_FALSE(offers(scan, kPassThroughURI));
    EXPECT_TRUE(offers(scan, kMdaDelayURI));
}

TEST_F(LV2Bundles, AnEffectThatNeverReturnsIsLeftOutAfterTheStepTimeLimit)
{
    // Replaces the path SetUp made, so that the two bundles written here are the only ones in it
    // and the shortened limit is not spent on real plugins.
    qputenv("LV2_PATH", QFile::encodeName(hostile.path()));
    const QString hanging = writeFailingEffectBundle(hostile.path(), "hanging.lv2", kHangOnInstantiateURI, "Hang");
    const QString passing = writeFailingEffectBundle(hostile.path(), "passing.lv2", kPassThroughURI, "Pass");
    // The limit is given in milliseconds and told in seconds: 5000 appears as "5 s" in the reason.
    LV2BundleVetting::setStepTimeLimitMs(5000);
    const LV2CatalogueScan scan = LV2Catalogue::scan();
    const std::map<QString, QString> leftOut = byPath(scan.leftOut);
    // Has to stop the test on failure, since the message below reads the first entry, which an
    // empty map does not have.
    ASSERT_EQ(leftOut.size(), 1u);
    EXPECT_TRUE(leftOut.count(hanging) && leftOut.at(hanging).contains("took longer than 5 s")) << leftOut.begin()->second.toStdString();
    // The effect that hangs must not take the other new bundle of the same scan with it.
    EXPECT_TRUE(offers(scan, kPassThroughURI));
}
