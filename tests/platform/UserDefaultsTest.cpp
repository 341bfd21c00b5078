#include "platform/UserDefaults.h"

#include "platform/PropertyList.h"
#include "platform/StandardPaths.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <cmath>
#include <limits>
#include <gtest/gtest.h>

using clipdeck::test::TempFolder;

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

    // A file written by hand.
    const QString edited = folder.file("edited.plist");
    QFile file(edited);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>rangedLevel</key><real>1000000000</real>
<key>rangedPan</key><string>nan</string>
</dict></plist>
)");
    file.close();
    UserDefaults fromFile(edited);
    EXPECT_DOUBLE_EQ(fromFile.doubleForKey("rangedLevel"), 1.0);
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
