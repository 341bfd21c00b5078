// The catalogue of installed effects: the scan's grouping and order, the filter, the cache,
// the notification after each scan, and the "Add Effect" menu built from it.

#include "EffectsTestSupport.h"

#include "effects/ZEPAUEffectsPopUpButton.h"
#include "effects/ZEPAudioUnits.h"

#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/OwnFile.h"
#include "platform/PropertyList.h"
#include "platform/StandardPaths.h"
#include "platform/UserDefaults.h"
#include "platform/plugins/LV2BundleVerdicts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMenu>

#include <algorithm>
#include <functional>
#include <optional>

#include <unistd.h>

using namespace effectstest;

namespace {

// Fixture for tests of the catalogue that counts its notifications. SetUp starts the count, scan
// waits on it to know that a scan has ended, and names and titles turn unit lists and menus into
// plain strings that can be compared.
class CatalogueTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        // The fixture itself is the observer's key, so TearDown can remove this one registration
        // by passing the same pointer.
        NotificationCenter::defaultCenter().addObserver(this, ZEPAUEffectsUpdatedNotification, nullptr,
                                                        [this](const Notification&) {
                                                            ++updates;
                                                            // Once false it stays false: a single notification
                                                            // off the main thread is enough to fail the check,
                                                            // however many arrive properly afterwards.
                                                            updatesOnMainThread &= mainthread::isMainThread();
                                                        });
    }
    void TearDown() override
    {
        // The observer's lambda holds this fixture's address, so it has to go before the fixture
        // does; a later notification would otherwise write to counters that no longer exist.
        NotificationCenter::defaultCenter().removeObserver(this);
        EffectsTest::TearDown();
    }
    QString cachePath() const { return folder.file(ZEPAudioUnits::CacheFileName); }
    // Scans and waits for the notification.
    void scan(ZEPAudioUnits& units)
    {
        // Taken before the scan starts, so the wait is for one notification more than there were,
        // whatever the number: with 1 already counted it ends at 2.
        const int before = updates;
        units.reloadThreaded();
        EXPECT_TRUE(units.isLoading());
        // A fatal assertion in a helper leaves only the helper; after a timeout the calling test
        // goes on with its own checks.
        ASSERT_TRUE(clipdeck::test::waitUntil([&] { return updates > before; }));
        EXPECT_FALSE(units.isLoading());
        EXPECT_TRUE(units.isLoaded());
    }
    // Keeps the order and length of the list given: a unit without a name gives an empty string
    // rather than being skipped, so order can be checked on the result.
    static QStringList names(const QVariantList& units)
    {
        QStringList result;
        for (const QVariant& unit : units)
            result.append(unit.toMap().value("name").toString());
        return result;
    }
    // Separators become "-", so a whole menu, its divisions included, can be compared with one
    // list of strings.
    static QStringList titles(const QMenu* menu)
    {
        QStringList result;
        for (const QAction* item : menu->actions())
            result.append(item->isSeparator() ? QStringLiteral("-") : item->text());
        return result;
    }

    // The result of the lookup is used without a check, so the tests calling this need MDA Delay
    // among the installed plug-ins.
    QString delayAuthor() const { return LV2Catalogue::shared().effectWithURI(kDelayURI)->author; }

    int updates = 0;
    // Starts true, so it means something only together with a count above zero; the first test
    // checks both.
    bool updatesOnMainThread = true;
};

TEST_F(CatalogueTest, AScanGroupsUnitsByMakerWithoutInstrumentsAndAnnouncesItselfOnTheMainThread)
{
    ZEPAudioUnits units;
    // Nothing has been saved at this path yet, so setting it loads nothing and the catalogue still
    // counts as not loaded. The scan then leaves its cache here for the second catalogue below.
    units.setAutosavePath(cachePath());
    EXPECT_FALSE(units.isLoaded());
    scan(units);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(updatesOnMainThread);

    // Within a maker's group a unit goes by its own name; in the flat list the maker comes first,
    // as in "Maker: MDA Delay". Each list is therefore searched for a different string.
    const QVariantList group = units.hierarchicalUnits().value(delayAuthor()).toList();
    EXPECT_TRUE(names(group).contains("MDA Delay")) << names(group).join(",").toStdString();
    EXPECT_TRUE(names(units.flatUnits()).contains(delayAuthor() + ": MDA Delay"));
    // A plugin that names no author: under "Unknown Manufacturer", by its name alone.
    const QVariantList unknown = units.hierarchicalUnits().value(ZEPAudioUnits::UnknownManufacturer).toList();
    EXPECT_TRUE(names(unknown).contains("Simple Amplifier")) << names(unknown).join(",").toStdString();
    EXPECT_TRUE(names(units.flatUnits()).contains("Simple Amplifier"));
    // The platform's own units are listed like any others; kinds of no effect type are not.
    const QStringList system = names(units.hierarchicalUnits().value("System").toList());
    EXPECT_TRUE(system.contains("AUConverter"));
    EXPECT_TRUE(system.contains("Varispeed"));
    EXPECT_FALSE(system.contains(" GenericOutput"));
    // Compared by ending because flat names may carry a maker in front, which an exact comparison
    // would miss.
    for (const QString& name : names(units.flatUnits())) {
        EXPECT_FALSE(name.endsWith("MDA Piano") || name.endsWith("MDA DX10") || name.endsWith("Sampler"))
            << name.toStdString();
    }
    // Sorted by name, ignoring case.
    QStringList flat = names(units.flatUnits());
    QStringList sorted = flat;
    // The sort must be stable: names that differ only in case compare as equal, and keeping them
    // in the catalogue's own order stops such a tie from failing the comparison.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(flat, sorted);

    // The cache reads back as the same lists.
    ZEPAudioUnits cached;
    // This catalogue never scans. Setting the path is what reads the cache, so it is loaded at
    // once and its lists can only have come from the file.
    cached.setAutosavePath(cachePath());
    EXPECT_TRUE(cached.isLoaded());
    EXPECT_EQ(cached.hierarchicalUnits(), units.hierarchicalUnits());
    EXPECT_EQ(cached.flatUnits(), units.flatUnits());

    // The same catalogue can scan again after one has finished, and each of the two scans is
    // announced exactly once.
    scan(units);
    EXPECT_EQ(updates, 2);
}

TEST_F(CatalogueTest, AFilteredUnitGoesAtTheNextScanNotFromTheCache)
{
    ZEPAudioUnits first;
    first.setAutosavePath(cachePath());
    // Run without a filter, so the cache it leaves still lists MDA Delay; the second catalogue
    // depends on that.
    scan(first);
    const LV2PluginInfo* delay = LV2Catalogue::shared().effectWithURI(kDelayURI);
    ASSERT_TRUE(delay);
    // Three entries: one for MDA Delay with the "component" keys, one with the short spelling of
    // the same three keys, and one that has only a type. Either spelling makes a complete entry,
    // so two of the three are kept.
    const QVariantList filter{QVariantMap{{"componentManufacturer", qlonglong(delay->manufacturer)},
                                          {"componentType", qlonglong(delay->type)},
                                          {"componentSubType", qlonglong(delay->subtype)}},
                              QVariantMap{{"manufacturer", 0}, {"type", 0}, {"subtype", 0}},
                              QVariantMap{{"type", 1}}};

    ZEPAudioUnits units;
    units.setFilteredUnits(filter);
    EXPECT_EQ(units.filteredUnits().size(), 2); // the incomplete entry is dropped
    units.setAutosavePath(cachePath());
    // The filter was set before the cache was read and the unit is listed all the same: cached
    // lists are taken as they were saved, and the filter acts when scanning.
    EXPECT_TRUE(names(units.flatUnits()).contains(delayAuthor() + ": MDA Delay"));
    // A plugin that names no author: under "Unknown Manufacturer", by its name alone.
    const QVariantList unknown = units.hierarchicalUnits().value(ZEPAudioUnits::UnknownManufacturer).toList();
    EXPECT_TRUE(names(unknown).contains("Simple Amplifier")) << names(unknown).join(",").toStdString();
    EXPECT_TRUE(names(units.flatUnits()).contains("Simple Amplifier"));
    scan(units);
    EXPECT_FALSE(names(units.flatUnits()).contains(delayAuthor() + ": MDA Delay"));
    EXPECT_FALSE(names(units.hierarchicalUnits().value(delayAuthor()).toList()).contains("MDA Delay"));
    // Another effect of the same maker stays, so the filter matches the single unit and not its
    // whole group.
    EXPECT_TRUE(names(units.flatUnits()).contains(delayAuthor() + ": MDA Ambience"));
}

TEST_F(CatalogueTest, TheMenuIsGroupedByMakerAndOffersOnlyEffectTypes)
{
    ZEPAudioUnits units;
    // Holds a pointer to the catalogue, so it is declared after it and destroyed before it.
    ZEPAUEffectsPopUpButton popUp(QRect(0, 0, 160, 22), nullptr, &units);
    // No cache and no scan yet.
    EXPECT_EQ(titles(popUp.menu()), (QStringList{"Loading...", "-"}));

    scan(units);
    // The test never tells the button to refresh; its menu has followed the scan by itself by the
    // time the wait is over.
    EXPECT_TRUE(popUp.isHierarchical());
    const QStringList top = titles(popUp.menu());
    EXPECT_EQ(top.mid(0, 2), (QStringList{"Add Effect", "-"}));
    EXPECT_TRUE(top.contains(delayAuthor()));
    // Stays null if no item bears the maker's name or that item has no submenu, which the
    // assertion catches before the submenu is used.
    QMenu* maker = nullptr;
    for (QAction* item : popUp.menu()->actions()) {
        if (item->text() == delayAuthor())
            maker = item->menu();
    }
    ASSERT_TRUE(maker);
    EXPECT_TRUE(titles(maker).contains("MDA Delay"));
    // The System group offers the converter and varispeed ('aufc') but not the mixer ('aumx').
    for (QAction* item : popUp.menu()->actions()) {
        if (item->text() == "System")
            EXPECT_FALSE(titles(item->menu()).contains(" MatrixMixer"));
    }

    // Stays empty unless an item is really triggered and the signal sent, so the comparison at the
    // end also fails if nothing was chosen.
    QVariantMap chosen;
    QObject::connect(&popUp, &ZEPAUEffectsPopUpButton::effectChosen, [&](const QVariantMap& key) { chosen = key; });
    for (QAction* item : maker->actions()) {
        if (item->text() == "MDA Delay")
            item->trigger();
    }
    const LV2PluginInfo* delay = LV2Catalogue::shared().effectWithURI(kDelayURI);
    // The key has just the three codes in their short spelling, without name or maker. Map
    // equality would also fail on an extra entry.
    EXPECT_EQ(chosen, (QVariantMap{{"manufacturer", qlonglong(delay->manufacturer)},
                                   {"type", qlonglong(delay->type)},
                                   {"subtype", qlonglong(delay->subtype)}}));
}

TEST_F(CatalogueTest, WithNoPluginsOneGroupRemainsAndTheMenuIsFlat)
{
    // Changed before the scan, which is what looks for the plug-ins; the platform's own units do
    // not depend on it and remain.
    qputenv("LV2_PATH", "");
    ZEPAudioUnits units;
    ZEPAUEffectsPopUpButton popUp(QRect(0, 0, 160, 22), nullptr, &units);
    scan(units);
    EXPECT_EQ(units.hierarchicalUnits().keys(), QStringList{"System"});
    EXPECT_FALSE(popUp.isHierarchical());
    // With a single group there are no submenus to show the maker, so the items carry the flat
    // list's names with the maker in front.
    EXPECT_EQ(titles(popUp.menu()), (QStringList{"Add Effect", "-", "System: AUConverter", "System: Varispeed"}));
}

TEST_F(CatalogueTest, TheLaunchSetUpWritesTheUserFilterFileAndScans)
{
    ZEPAudioUnits units;
    // Counted before the set-up, because the set-up starts a scan of its own and the helper scan
    // is not used here.
    const int before = updates;
    ZEPAudioUnits::setUpAtLaunch(units);
    const QString filterFile = StandardPaths::preferencesFolder() + "/" + ZEPAudioUnits::FilterFileName;
    // Read before anything is waited for: the filter file is written during the set-up call
    // itself, not when the scan ends.
    const std::optional<QVariant> written = PropertyList::readFromFile(filterFile);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->toList(), (QVariantList{QVariantMap{
                                     {"componentManufacturer", 0}, {"componentType", 0}, {"componentSubType", 0}}}));
    // The entry just written is complete, having all three keys, so it counts as a filter even
    // though its values are zero.
    EXPECT_EQ(units.filteredUnits().size(), 1);
    EXPECT_EQ(units.autosavePath(), StandardPaths::preferencesFolder() + "/" + ZEPAudioUnits::CacheFileName);
    ASSERT_TRUE(clipdeck::test::waitUntil([&] { return updates > before; }));
    // Checked right after the notification, so the cache must already be on disk when observers
    // hear of the scan.
    EXPECT_TRUE(QFile::exists(units.autosavePath()));
}

// The catalogue's own files (its filter list, its cache, the verdicts on plug-in bundles) keep
// the one rule for links of the program's own files: a link is written through only to a list of
// the file's very kind (its root, and only entries it writes itself), or to nothing (the list
// made where it leads), and stays a link; a link to a file of the user's of another kind (a
// text, another program's settings, the program's own preferences) is set aside and told, that
// file untouched, and a folder in a file's place too; the list is written in their place all
// the same.
TEST_F(CatalogueTest, LinksAtTheCataloguesFilesAreWrittenThroughOnlyToListsOfTheirKindAndAnythingElseIsSetAsideAndTold)
{
    const QString preferences = StandardPaths::preferencesFolder(), kept = folder.file("Kept");
    ASSERT_TRUE(QDir().mkpath(preferences));
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Puts a value in the program's preferences and writes them out, so that the case linking to
    // them has a real file with contents to lose. The value is read again at the end.
    defaults.setObject("Matinee", "showName");
    ASSERT_TRUE(defaults.synchronize());
    const auto xml = [](const QVariant& value) { return PropertyList::serialize(value, PropertyList::Format::XML).value(); };
    // Each file, the root of the list it holds, and such a list as the program writes it.
    const struct File {
        QString name;
        QMetaType::Type root;
        QVariant ownList;
    } files[] = {
        {ZEPAudioUnits::FilterFileName, QMetaType::QVariantList,
         QVariantList{QVariantMap{{"componentManufacturer", 0}, {"componentType", 0}, {"componentSubType", 0}}}},
        {ZEPAudioUnits::CacheFileName, QMetaType::QVariantMap,
         QVariantMap{{"Maker", QVariantList{QVariantMap{{"componentName", "Maker: Echo"}, {"name", "Echo"}, {"type", 1},
                                                        {"subtype", 2}, {"manufacturer", 3}}}},
                     {"Unknown", QVariantList{}}}},
        {LV2BundleVerdicts::FileName, QMetaType::QVariantMap,
         QVariantMap{{folder.file("echo.lv2"), QVariantMap{{"modified", 1}, {"size", 2}, {"usable", true}}},
                     {folder.file("bad.lv2"),
                      QVariantMap{{"modified", 1}, {"size", 2}, {"usable", false}, {"reason", "it crashed"}}},
                     // What a bundle declares, kept with its verdict and without one.
                     {folder.file("amp.lv2"), QVariantMap{{"modified", 1}, {"size", 2}, {"usable", true},
                                                          {"plugins", QVariantList{"urn:amp"}},
                                                          {"specifications", QVariantList{}}}},
                     {folder.file("new.lv2"), QVariantMap{{"modified", 1}, {"size", 2}, {"plugins", QVariantList{}},
                                                          {"specifications", QVariantList{"urn:spec"}}}}}},
    };
    // Gives the opposite root to the one a file needs: a dictionary for the filter, which is a
    // list, and a list for the cache and the verdicts, which are dictionaries.
    const auto otherThan = [](QMetaType::Type root) {
        return root == QMetaType::QVariantList ? QVariant(QVariantMap{}) : QVariant(QVariantList{});
    };
    const struct {
        const char* what;
        bool link; // else a folder stands at the file's name
        // What the link leads to holds, for each file; none: nothing there (or the shared target
        // as it is).
        std::function<std::optional<QByteArray>(const File& file)> holds;
        bool writtenThrough;
        // The one file all links lead to, in the preferences folder; none: one each, of its name.
        QString sharedTarget = {};
    } cases[] = {
        {"a link to nothing, in a folder that is there", true, [](const File&) { return std::optional<QByteArray>(); },
         true},
        {"a link to a list of its kind", true, [&](const File& file) { return xml(file.ownList); }, true},
        {"a link to an empty file", true, [](const File&) { return std::optional<QByteArray>(""); }, true},
        {"a link to a text of the user's", true,
         [](const File&) { return std::optional<QByteArray>("the user's notes\n"); }, false},
        {"a link to a property list of the user's of another kind", true,
         [&](const File& file) { return xml(otherThan(file.root)); }, false},
        {"a link to another program's settings (a dictionary of keys of its own)", true,
         [&](const File&) {
             // A dictionary, like the roots of the cache and the verdicts, so for those two the
             // root alone cannot tell it apart and the entries must. "RecentFiles" even holds a
             // list, as a maker does in the cache, but one of strings instead of dictionaries.
             return xml(QVariantMap{{"Theme", "dark"}, {"RecentFiles", QVariantList{"/home/a/show.txt"}}});
         },
         false},
        {"a link to the program's own preferences", true, [](const File&) { return std::optional<QByteArray>(); }, false,
         QFileInfo(defaults.filePath()).fileName()},
        {"a folder", false, [](const File&) { return std::optional<QByteArray>(); }, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        // Emptied for each case, so a list written through a link in one round does not turn up as
        // the target of the next.
        QDir(kept).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(kept));
        // With no shared target each file gets one of its own name in the kept folder; otherwise
        // all three links lead to the same file in the preferences folder.
        const auto targetOf = [&](const File& file) {
            return each.sharedTarget.isEmpty() ? kept + "/" + file.name : preferences + "/" + each.sharedTarget;
        };
        QMap<QString, std::optional<QByteArray>> before; // what each link leads to holds, by the file's name
        for (const File& file : files) {
            const QString path = preferences + "/" + file.name;
            // Removes what the last round left under this name. If that is a link, only the link
            // goes and not what it leads to.
            QFile::remove(path);
            if (!each.link) {
                // The folder is given something inside, so the later check can tell that it was
                // moved whole and not replaced by an empty one.
                ASSERT_TRUE(QDir().mkpath(path + "/inside"));
                continue;
            }
            const std::optional<QByteArray> bytes = each.holds(file);
            if (bytes && each.sharedTarget.isEmpty()) {
                QFile target(targetOf(file));
                ASSERT_TRUE(target.open(QIODevice::WriteOnly) && target.write(*bytes) == bytes->size());
            }
            // A symbolic link can be made to a target that does not exist, which the first case
            // needs.
            ASSERT_EQ(::symlink(QFile::encodeName(targetOf(file)).constData(), QFile::encodeName(path).constData()), 0);
            // Read after the target is written and before the catalogue runs, as the reference for
            // finding the user's file untouched.
            before.insert(file.name, contentsOf(targetOf(file)));
        }
        // Drops what was noted earlier, so the list taken after the set-up tells of this round
        // alone.
        OwnFile::takeNoted();
        {
            ZEPAudioUnits units;
            const int before = updates;
            ZEPAudioUnits::setUpAtLaunch(units);
            ASSERT_TRUE(clipdeck::test::waitUntil([&] { return updates > before; }));
            // The launch set-up covers the filter and the cache; recording a verdict and saving
            // makes sure the third file is written in this round too.
            LV2BundleVerdicts verdicts(LV2BundleVerdicts::defaultPath());
            verdicts.record(folder.file("some.lv2"), {{1, 2}, false, "it is no bundle"});
            EXPECT_TRUE(verdicts.save());
        }
        const QList<OwnFile::SetAside> noted = OwnFile::takeNoted();
        for (const File& file : files) {
            SCOPED_TRACE(file.name.toStdString());
            const QString path = preferences + "/" + file.name, target = targetOf(file);
            // Reading follows a link, so this one check serves both outcomes: the list at the
            // link's target, or the new list in the place of what was set aside.
            const std::optional<QVariant> written = PropertyList::readFromFile(path);
            EXPECT_TRUE(written && written->typeId() == file.root) << "a list of its kind";
            if (each.writtenThrough) {
                EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link stays a link";
                EXPECT_TRUE(PropertyList::readFromFile(target)) << "written through the link";
                // The notes cover all three files together, so none of them may have been set
                // aside in such a round.
                EXPECT_TRUE(noted.isEmpty());
                continue;
            }
            EXPECT_FALSE(QFileInfo(path).isSymLink());
            // Exactly one, so that each file is told once and not at every later write. The note
            // gives the full path of the file but only the bare name it was kept under: its own
            // name with "-skipped" added.
            EXPECT_EQ(std::count_if(noted.cbegin(), noted.cend(),
                                    [&](const OwnFile::SetAside& told) {
                                        return told.path == path && told.keptAs == file.name + "-skipped" &&
                                               told.kind == (each.link ? RegularFile::Kind::Link
                                                                       : RegularFile::Kind::Folder);
                                    }),
                      1);
            if (each.link) {
                // The link itself was renamed and still leads where it did; its target was neither
                // moved nor copied.
                EXPECT_EQ(QFileInfo(path + "-skipped").symLinkTarget(), target);
                EXPECT_EQ(contentsOf(target), before.value(file.name)) << "the user's file untouched";
                // Cleared for the next round, which expects this very name to be used again.
                QFile::remove(path + "-skipped");
            } else {
                EXPECT_TRUE(QFileInfo(path + "-skipped/inside").isDir());
                // A folder with contents cannot be removed as a file can, so it goes with all that
                // is in it.
                QDir(path + "-skipped").removeRecursively();
            }
        }
    }
    EXPECT_EQ(defaults.stringForKey("showName"), "Matinee");
    // Taken out again so that the value does not stay behind in the shared defaults.
    defaults.removeObjectForKey("showName");
}

} // namespace
