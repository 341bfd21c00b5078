// A plug-in's own editor whose making (or life) the program ended in is left out from then on,
// said once per run, until its plug-in bundle changes; one made normally leaves nothing behind.
#include "effects/ZEPAUPluginEditorGuard.h"

#include "platform/plugins/LV2Catalogue.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

using clipdeck::test::TempFolder;

namespace {

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

LV2PluginInfo pluginIn(const TempFolder& bundle, const QString& uri)
{
    LV2PluginInfo plugin;
    plugin.uri = uri;
    plugin.name = QStringLiteral("Editor");
    plugin.author = QStringLiteral("Maker");
    plugin.bundlePath = bundle.path();
    return plugin;
}

} // namespace

TEST(PluginEditorGuard, AnEditorTheProgramEndedInIsLeftOutUntilItsBundleChanges)
{
    const TempFolder bundle;
    writeFile(bundle.file("manifest.ttl"), "# a bundle");
    const LV2PluginInfo plugin = pluginIn(bundle, QStringLiteral("urn:clipdeck-test:editor"));
    const LV2PluginInfo other = pluginIn(bundle, QStringLiteral("urn:clipdeck-test:other"));

    // Made as it should be: nothing stays.
    const std::shared_ptr<const CrashNote> made = ZEPAUPluginEditorGuard::willMake(plugin);
    EXPECT_TRUE(QFile::exists(ZEPAUPluginEditorGuard::notePath()));
    ZEPAUPluginEditorGuard::didMake(*made);
    EXPECT_FALSE(QFile::exists(ZEPAUPluginEditorGuard::notePath()));
    EXPECT_FALSE(ZEPAUPluginEditorGuard::leftOutError(plugin));

    // The program ended while it was made: the note stayed.
    ZEPAUPluginEditorGuard::willMake(plugin);
    const Error why = ZEPAUPluginEditorGuard::leftOutError(plugin);
    ASSERT_TRUE(why);
    EXPECT_EQ(why.description(), ZEPAUPluginEditorGuard::LeftOutDescription);
    EXPECT_TRUE(why.localizedFailureReason.contains("\u201cMaker: Editor\u201d")) << why.localizedFailureReason.toStdString();
    EXPECT_TRUE(why.localizedFailureReason.contains(bundle.path()));
    EXPECT_FALSE(QFile::exists(ZEPAUPluginEditorGuard::notePath())) << "the note joined the editors left out";
    EXPECT_TRUE(ZEPAUPluginEditorGuard::leftOutError(plugin)) << "and stays left out";
    EXPECT_FALSE(ZEPAUPluginEditorGuard::leftOutError(other));
    EXPECT_TRUE(ZEPAUPluginEditorGuard::tellsNow(plugin));
    EXPECT_FALSE(ZEPAUPluginEditorGuard::tellsNow(plugin)) << "said once per run";

    // A new version of the plug-in: its editor gets another chance.
    writeFile(bundle.file("editor.ttl"), "# its editor, changed");
    EXPECT_FALSE(ZEPAUPluginEditorGuard::leftOutError(plugin));
}
