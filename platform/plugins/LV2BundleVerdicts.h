#pragma once
// What the plug-in scan learnt of each installed bundle, kept across starts in the
// Preferences folder ("com.corvanesw.clipdeck.lv2_bundles.plist"): whether it may be read
// by the program, or why it is left out. A verdict holds while the bundle keeps the stamp it
// had when it was judged: a bundle that changes is judged again, one that does not is never
// tried again.
//
// It keeps too what each bundle's manifest declares, as the helper read it (a trial, or
// LV2BundleVetting::listDeclarations): the plug-ins and the specifications (and ontologies) it
// holds, for the bundle as it was then; so that a start finds the bundles of the plug-ins it needs
// without having every manifest read. A bundle judged or declared anew loses what was kept of
// it as it was before.
//
// The file: a property list, bundle path -> {"modified", "size" (the stamp), and where judged
// "usable" (a bool), "reason" (why it is left out), and where known "plugins" (their URIs) and
// "specifications" (theirs)}. A file that cannot be read, is larger than
// kMaximumFileBytes or holds anything else counts as no verdicts at all (every bundle is
// judged again).
//
// One thread at a time (the catalogue's scans take turns; see LV2Catalogue).

#include "platform/plugins/LV2BundleFolders.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// What a bundle's manifest declares.
struct LV2BundleDeclarations {
    QStringList plugins;        // URIs
    QStringList specifications; // URIs
    bool operator==(const LV2BundleDeclarations&) const = default;
};

struct LV2BundleVerdict {
    LV2BundleStamp stamp;
    bool usable = false;
    QString reason; // why it is left out
    bool operator==(const LV2BundleVerdict&) const = default;
};

class LV2BundleVerdicts {
public:
    static inline const QString FileName = QStringLiteral("com.corvanesw.clipdeck.lv2_bundles.plist");
    static constexpr qint64 kMaximumFileBytes = qint64(4) << 20;

    // The file in the Preferences folder.
    static QString defaultPath();

    // Reads the verdicts stored at path (none when there are none there).
    explicit LV2BundleVerdicts(QString path);

    // The verdict on bundle as it is now; nullopt when there is none or the bundle changed.
    std::optional<LV2BundleVerdict> verdictOn(const LV2Bundle& bundle) const;
    bool isUsable(const LV2Bundle& bundle) const;
    void record(const QString& bundlePath, const LV2BundleVerdict& verdict);
    // What the bundle as it is now declares (nullopt when that is not known).
    std::optional<LV2BundleDeclarations> declarationsOf(const LV2Bundle& bundle) const;
    void declare(const LV2Bundle& bundle, const LV2BundleDeclarations& declarations);
    // The bundles judged usable whose declarations are kept, as they were judged (their stamps
    // then), with what they declare.
    std::vector<std::pair<LV2Bundle, LV2BundleDeclarations>> usableDeclared() const;
    // Forgets the bundles that are not among these any more.
    void keepOnly(const std::vector<LV2Bundle>& installed);
    // Whether anything changed since they were read.
    bool changed() const { return changed_; }
    // Writes them (atomically); false when they could not be written.
    bool save() const;

private:
    QString path_;
    QHash<QString, LV2BundleVerdict> verdicts_;
    struct Declared {
        LV2BundleStamp stamp;
        LV2BundleDeclarations declarations;
    };
    QHash<QString, Declared> declarations_;
    bool changed_ = false;
};
