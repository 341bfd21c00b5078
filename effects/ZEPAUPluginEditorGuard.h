#pragma once
// Keeps a plug-in's own editor that took the program down from being made again. Just before
// the editor is made its plug-in is noted in the Preferences folder
// ("com.corvanesw.clipdeck.editor_in_making.plist": {"uri", "name", "bundle"}), and the note
// goes once the editor is made; while the editor is up, a crash inside its code writes the
// same note (the editor's crash note, CrashNote.h). A note found later puts the plug-in among
// those whose own editor is left out ("com.corvanesw.clipdeck.plugin_editors_left_out.plist":
// uri -> {"name", "bundle", "modified", "size"}) until its bundle changes: its effect shows
// the generic view of its controls instead, and says why at its first open in a run.
//
// Main thread.

#include "platform/CrashNote.h"
#include "platform/Error.h"

#include <QString>

#include <memory>

struct LV2PluginInfo;

class ZEPAUPluginEditorGuard {
public:
    static inline const QString NoteFileName = QStringLiteral("com.corvanesw.clipdeck.editor_in_making.plist");
    static inline const QString LeftOutFileName = QStringLiteral("com.corvanesw.clipdeck.plugin_editors_left_out.plist");
    static inline const QString LeftOutDescription = QStringLiteral("The plug-in\u2019s own editor is not shown.");
    static constexpr qint64 kLeftOutError = 1;

    // Why the plugin's own editor is left out: an error saying so, empty when it may be made.
    static Error leftOutError(const LV2PluginInfo& plugin);
    // Whether the error of plugin's editor is to be said now: at its first open in a run.
    static bool tellsNow(const LV2PluginInfo& plugin);

    // The editor's crash note, written now: the editor is about to be made.
    static std::shared_ptr<const CrashNote> willMake(const LV2PluginInfo& plugin);
    // The editor was made (or could not be): the note goes, and stays the crash note.
    static void didMake(const CrashNote& note);

    static QString notePath();
    static QString leftOutPath();
};
