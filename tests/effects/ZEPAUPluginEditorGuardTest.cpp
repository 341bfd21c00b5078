// A plug-in's own editor whose making (or life) the program ended in is left out from then on,
// said once per run, until its plug-in bundle changes; one made normally leaves nothing behind.
// The list of those left out is a file of the program's own: never written into a file of the
// user's through a link.
#include "effects/ZEPAUPluginEditorGuard.h"

#include "platform/OwnFile.h"
#include "platform/PropertyList.h"
#include "platform/plugins/LV2Catalogue.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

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

// A link at the list of editors left out is written through only to such a list (or to
// nothing), and stays a link; a link to a file of the user's of another kind (a text, another
// program's settings) is set aside and told, that file untouched, and the list is written in
// its place all the same.
TEST(PluginEditorGuard, ALinkAtTheListLeftOutIsWrittenThroughOnlyToSuchAListAndElseSetAsideAndTold)
{
    const TempFolder bundle, kept;
    writeFile(bundle.file("manifest.ttl"), "# a bundle");
    const LV2PluginInfo plugin = pluginIn(bundle, QStringLiteral("urn:clipdeck-test:editor"));
    const auto xml = [](const QVariantMap& value) {
        return PropertyList::serialize(value, PropertyList::Format::XML).value_or(QByteArray());
    };
    const QVariantMap earlier{
        {"urn:clipdeck-test:earlier",
         QVariantMap{{"name", "Maker: Earlier"}, {"bundle", bundle.path()}, {"modified", 1}, {"size", 2}}}};
    const struct {
        const char* what;
        std::optional<QByteArray> holds; // what the link leads to holds; none: nothing there
        bool writtenThrough;
    } cases[] = {
        {"a link to nothing", std::nullopt, true},
        {"a link to a list of editors left out", xml(earlier), true},
        {"a link to a text of the user's", QByteArray("Dear diary,\nthe show went well.\n"), false},
        {"a link to another program's settings", xml({{"Theme", "dark"}, {"FontSize", 12}}), false},
    };
    const QString path = ZEPAUPluginEditorGuard::leftOutPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        const QString target = kept.file(QStringLiteral("left out.plist"));
        QFile::remove(path);
        QFile::remove(path + "-skipped");
        QFile::remove(target);
        if (each.holds)
            writeFile(target, *each.holds);
        ASSERT_TRUE(QFile::link(target, path));
        OwnFile::takeNoted();

        ZEPAUPluginEditorGuard::willMake(plugin); // the program ends while it is made
        EXPECT_TRUE(ZEPAUPluginEditorGuard::leftOutError(plugin));
        EXPECT_TRUE(ZEPAUPluginEditorGuard::leftOutError(plugin)) << "noted in the list";
        const QList<OwnFile::SetAside> noted = OwnFile::takeNoted();
        if (each.writtenThrough) {
            EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link stays a link";
            EXPECT_TRUE(noted.isEmpty());
            const QVariantMap written = PropertyList::readFromFile(target).value_or(QVariant()).toMap();
            EXPECT_TRUE(written.contains(plugin.uri));
            EXPECT_EQ(written.size(), each.holds ? 2 : 1) << "what it held kept";
            continue;
        }
        ASSERT_EQ(noted.size(), 1);
        EXPECT_EQ(noted.first().path, path);
        EXPECT_EQ(noted.first().kind, RegularFile::Kind::Link);
        EXPECT_EQ(QFileInfo(path + "-skipped").symLinkTarget(), target);
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        QFile untouched(target);
        ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
        EXPECT_EQ(untouched.readAll(), *each.holds) << "the user's file untouched";
    }
    QFile::remove(path);
    QFile::remove(path + "-skipped");
}
