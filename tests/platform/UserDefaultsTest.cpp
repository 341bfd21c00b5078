#include "platform/UserDefaults.h"

#include "platform/PropertyList.h"
#include "platform/StandardPaths.h"
#include "support/CutShortWrite.h"
#include "support/QStringPrinter.h"
#include "support/TestEnvironment.h"

#include "../app/UnmovableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <limits>
#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

QByteArray settingsNamed(const QString& showName)
{
    return PropertyList::serialize(QVariantMap{{"showName", showName}}, PropertyList::Format::XML).value_or(QByteArray());
}

// The files of folder, hidden ones too.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

TEST(UserDefaults, StoredValuesWinOverRegisteredOnesAndSurviveAReopen)
{
    TempFolder folder;
    const QString path = folder.file("com.corvanesw.clipdeck.plist");
    {
        UserDefaults defaults(path);
        defaults.registerDefaults({{"fadeOutDuration", 0.0}, {"duckingVolume", 0.33}, {"loggingEnabled", false}});
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("duckingVolume"), 0.33);
        defaults.setDouble(0.5, "duckingVolume");
        defaults.setObject(QVariantList{QVariantMap{{"type", qlonglong(0x61756678)}}}, "ZEPAUConfigurationCustom");
        defaults.setBool(true, "loggingEnabled");
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("duckingVolume"), 0.5);
        EXPECT_TRUE(defaults.synchronize());
    }
    UserDefaults reopened(path);
    EXPECT_DOUBLE_EQ(reopened.doubleForKey("duckingVolume"), 0.5);
    EXPECT_EQ(reopened.objectForKey("loggingEnabled").typeId(), QMetaType::Bool);
    EXPECT_EQ(reopened.arrayForKey("ZEPAUConfigurationCustom").at(0).toMap().value("type").toLongLong(), 0x61756678);
    EXPECT_FALSE(reopened.objectForKey("fadeOutDuration").isValid()); // registration is not stored

    reopened.removeObjectForKey("duckingVolume");
    reopened.registerDefaults({{"duckingVolume", 0.33}});
    EXPECT_DOUBLE_EQ(reopened.doubleForKey("duckingVolume"), 0.33);
}

// No one waits for the disk: the store's own thread writes each change to the file.
TEST(UserDefaults, EveryChangeReachesTheFileWithoutSynchronizing)
{
    TempFolder folder;
    const QString path = folder.file("d.plist");
    UserDefaults defaults(path);
    defaults.setInteger(3, "selectedClipdeckIndex");
    defaults.setObject("gone", "probe");
    defaults.removeObjectForKey("probe");
    const QVariantMap expected{{"selectedClipdeckIndex", qlonglong(3)}};
    EXPECT_TRUE(clipdeck::test::waitUntil([&] { return PropertyList::readFromFile(path) == QVariant(expected); }));
}

TEST(UserDefaults, TypedGettersReadLeniently)
{
    TempFolder folder;
    UserDefaults defaults(folder.file("d.plist"));
    defaults.registerDefaults({{"numberText", "19"},
                               {"yes", "YES"},
                               {"trueText", "true"},
                               {"real", 2.75},
                               {"flag", true},
                               {"list", QVariantList{1}}});
    EXPECT_EQ(defaults.integerForKey("numberText"), 19);
    EXPECT_TRUE(defaults.boolForKey("numberText"));
    EXPECT_TRUE(defaults.boolForKey("yes"));
    EXPECT_TRUE(defaults.boolForKey("trueText"));
    EXPECT_EQ(defaults.integerForKey("real"), 2);
    EXPECT_EQ(defaults.stringForKey("real"), "2.75");
    EXPECT_EQ(defaults.integerForKey("flag"), 1);
    EXPECT_FALSE(defaults.boolForKey("absent"));
    EXPECT_TRUE(defaults.stringForKey("list").isNull());
    EXPECT_TRUE(defaults.dictionaryForKey("list").isEmpty());
}

TEST(UserDefaults, EveryChangeAnnouncesItsKey)
{
    TempFolder folder;
    UserDefaults defaults(folder.file("d.plist"));
    QStringList changed;
    QObject::connect(&defaults, &UserDefaults::valueChanged, [&](const QString& key) { changed << key; });
    defaults.setInteger(3, "pauseSoundKey");
    defaults.removeObjectForKey("pauseSoundKey");
    defaults.removeObjectForKey("pauseSoundKey"); // nothing stored: no change
    defaults.registerDefaults({{"outputGain", 1.0}});
    EXPECT_EQ(changed, (QStringList{"pauseSoundKey", "pauseSoundKey", "outputGain"}));
}

TEST(UserDefaults, TheStandardStoreLivesInThePreferencesFolder)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults.filePath(), StandardPaths::preferencesFolder() + "/com.corvanesw.clipdeck.plist");
    EXPECT_TRUE(defaults.filePath().startsWith(clipdeck::test::homeFolder()));
    defaults.setObject("x", "probe");
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_TRUE(QFile::exists(defaults.filePath()));
}

// A key with a range holds only a finite number within it: what is stored through the setter
// and what an edited or damaged preference file holds are both read back in range.
TEST(UserDefaults, AKeyWithARangeHoldsOnlyFiniteNumbersWithinIt)
{
    UserDefaults::registerRange("rangedLevel", {0.0, 1.0});
    UserDefaults::registerRange("rangedPan", {-1.0, 1.0});
    UserDefaults::registerRange("rangedMute", {0.0, 1.0});
    TempFolder folder;
    const QString path = folder.file("ranged.plist");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        QVariant given;
        double held; // from 0.5
    } cases[] = {
        {1e9, 1.0}, {-3, 0.0}, {0.3, 0.3}, {nan, 0.5}, {inf, 0.5}, {-inf, 0.5}, {"loud", 0.5}, {QVariantList{}, 0.5},
    };
    UserDefaults defaults(path);
    for (const auto& row : cases) {
        SCOPED_TRACE(qPrintable(row.given.toString()));
        defaults.setDouble(0.5, "rangedLevel");
        int changes = 0;
        const auto connection =
            QObject::connect(&defaults, &UserDefaults::valueChanged, [&](const QString&) { ++changes; });
        defaults.setObject(row.given, "rangedLevel");
        QObject::disconnect(connection);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("rangedLevel"), row.held);
        EXPECT_EQ(defaults.objectForKey("rangedLevel").typeId(), QMetaType::Double);
        EXPECT_EQ(changes, row.held == 0.5 ? 0 : 1) << "a refused value changes nothing";
    }
    defaults.removeObjectForKey("rangedLevel");
    EXPECT_FALSE(defaults.objectForKey("rangedLevel").isValid()) << "nothing stored, nothing registered";
    defaults.registerDefaults({{"rangedLevel", 7.0}});
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("rangedLevel"), 1.0) << "a registered default holds to the range too";
    defaults.setDouble(-3, "rangedLevel");
    EXPECT_FALSE(defaults.storedValueOutOfRange("rangedLevel")) << "stored through the setter: in range";

    // A file written by hand.
    const QString edited = folder.file("edited.plist");
    QFile file(edited);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>rangedLevel</key><real>1000000000</real>
<key>rangedPan</key><string>nan</string>
<key>rangedMute</key><real>0</real>
</dict></plist>
)");
    file.close();
    UserDefaults fromFile(edited);
    EXPECT_DOUBLE_EQ(fromFile.doubleForKey("rangedLevel"), 1.0);
    // What the file held, for a caller that will not take a value out of range as its end.
    EXPECT_EQ(fromFile.storedValueOutOfRange("rangedLevel"), QVariant(1e9));
    EXPECT_EQ(fromFile.storedValueOutOfRange("rangedPan"), QVariant("nan"));
    EXPECT_FALSE(fromFile.storedValueOutOfRange("rangedMute")) << "in range";
    EXPECT_FALSE(fromFile.storedValueOutOfRange("rangedUnknown")) << "nothing stored";
    EXPECT_FALSE(fromFile.objectForKey("rangedPan").isValid()) << "no number: as if absent";
    fromFile.registerDefaults({{"rangedPan", -0.5}});
    EXPECT_DOUBLE_EQ(fromFile.doubleForKey("rangedPan"), -0.5);
}

// A range's own test refuses numbers within it, as it refuses NaN: stored or read back.
TEST(UserDefaults, ARangesOwnTestRefusesNumbersWithinIt)
{
    UserDefaults::registerRange("wholeTime", {0.0, 10.0, [](double v) { return v == std::floor(v); }});
    TempFolder folder;
    UserDefaults defaults(folder.file("whole.plist"));
    defaults.setDouble(3, "wholeTime");
    defaults.setDouble(2.5, "wholeTime");
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("wholeTime"), 3.0);
    defaults.setDouble(11.5, "wholeTime");
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("wholeTime"), 10.0) << "clamped first, then tested";

    const QString edited = folder.file("edited.plist");
    {
        UserDefaults unranged(edited);
        unranged.setDouble(4.25, "wholeTimeElsewhere");
    }
    UserDefaults::registerRange("wholeTimeElsewhere", {0.0, 10.0, [](double v) { return v == std::floor(v); }});
    EXPECT_FALSE(UserDefaults(edited).objectForKey("wholeTimeElsewhere").isValid()) << "as if absent";
}

// A preferences file kept in a folder of the user's own and linked into the preferences folder
// (a dotfiles folder) is written where it leads, whole: the link stays a link, and the
// temporaries of its writes are settled beside the file they replace.
TEST(UserDefaults, AFileThatIsALinkIsWrittenWhereItLeadsAndStaysALink)
{
    for (const bool relative : {true, false}) {
        SCOPED_TRACE(relative ? "a relative link" : "an absolute link");
        TempFolder home;
        const QString dotfiles = home.file("dotfiles"), preferences = home.file(".config/Clipdeck");
        ASSERT_TRUE(QDir().mkpath(dotfiles) && QDir().mkpath(preferences));
        const QString file = dotfiles + "/clipdeck.plist", link = preferences + "/com.corvanesw.clipdeck.plist";
        QFile stored(file);
        ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
        stored.write(settingsNamed("Matinee"));
        stored.close();
        ASSERT_TRUE(QFile::link(relative ? "../../dotfiles/clipdeck.plist" : file, link));
        // A later write the last run's end cut short, beside the file it was to replace.
        temporaryLeftByAWrite(file, settingsNamed("Cut short"));

        {
            UserDefaults defaults(link);
            EXPECT_EQ(defaults.unfinishedWriteSettled().outcome, AtomicFile::Settled::Dropped);
            EXPECT_EQ(defaults.stringForKey("showName"), "Matinee");
            defaults.setObject("Evening", "showName");
            ASSERT_TRUE(defaults.synchronize());
        }
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), file);
        EXPECT_EQ(PropertyList::readFromFile(file), QVariant(QVariantMap{{"showName", "Evening"}}));
        EXPECT_EQ(filesIn(dotfiles), QStringList{"clipdeck.plist"});
        EXPECT_EQ(filesIn(preferences), QStringList{"com.corvanesw.clipdeck.plist"});
    }
}

// The only whole copy of the file, left by a first write whose temporary could not take the
// file's name (a folder where nothing can be renamed), holds the settings the store starts
// with: the start says it kept it, and reads it.
TEST(UserDefaults, AWholeCopyKeptInPlaceOfAMissingFileIsRead)
{
    TempFolder folder;
    const QString path = folder.file("com.corvanesw.clipdeck.plist");
    const QString temporary = temporaryLeftByAWrite(path, settingsNamed("Matinee"));
    const Unmovable stuck(folder.path());
    if (!stuck.made)
        GTEST_SKIP() << "the immutable flag cannot be set here (it takes root and a file system that keeps it)";
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.unfinishedWriteSettled().outcome, AtomicFile::Settled::Kept);
    EXPECT_EQ(defaults.unfinishedWriteSettled().kept, temporary);
    EXPECT_FALSE(defaults.unreadFile());
    EXPECT_EQ(defaults.stringForKey("showName"), "Matinee");
}
