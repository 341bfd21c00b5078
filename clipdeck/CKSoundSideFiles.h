#pragma once
// The side files beside a board sound's cached audio: its edit settings (".settings", a
// property list of the edit model's settings dictionary) and the editor sheet's waveform
// (".samples", a keyed archive). They come from outside as much as the board's document does
// (a copied folder, an archive, a file edited by hand), so they are read within bounds: a
// file's size before anything of it is read, the settings' contents before they become
// model objects. The bounds lie far above what the editor makes (a sound with a thousand
// markers and five hundred edits writes some 400 KB of settings; its waveform is at most
// 2 MB):
//   settings file        8 MB          waveform file         4 MB
//   edits (regions)      10 000        markers               10 000
//   tracks               64            effects in a chain    64
//   positions, lengths   from 0 to ZEPAudioRegion::kMaximumPosition (2^40 frames)
// A file past a bound, or damaged, is set aside: it keeps its name with "-skipped" added, the
// sound plays without it, and the user is told which file of which sound it was and why.
//
// Any thread; no shared state.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace CKSoundSideFiles {

inline constexpr qint64 kMaximumSettingsFileSize = qint64(8) << 20;
inline constexpr qint64 kMaximumSamplesFileSize = qint64(4) << 20;
inline constexpr qsizetype kMaximumRegions = 10000;
inline constexpr qsizetype kMaximumMarkers = 10000;
inline constexpr qsizetype kMaximumTracks = 64;
inline constexpr qsizetype kMaximumEffectsInChain = 64;

inline const QString SettingsExtension = QStringLiteral(".settings");
inline const QString SamplesExtension = QStringLiteral(".samples");
// Added to the name of a file set aside.
inline const QString SetAsideSuffix = QStringLiteral("-skipped");

// The settings the file at path holds, checked. Nothing, with *problem empty, when there is
// no file; nothing, with *problem saying what is wrong in a few words ("it is larger than
// 8 MB", "it holds 200000 markers"), when the file is damaged or past a bound.
std::optional<QVariantMap> readSettings(const QString& path, QString* problem);

// What keeps settings from outside from being taken, in a few words; empty when nothing does.
QString problemWithSettings(const QVariantMap& settings);

// What is wrong with the waveform file at path, told by its size alone (the editor sheet
// reads it when it opens); empty when nothing is, or when there is no file.
QString problemWithSamplesFile(const QString& path);

// Moves the file at path aside, to its name with SetAsideSuffix (and a number when that is
// taken); the new file name, empty when it could not be moved.
QString setAside(const QString& path);

} // namespace CKSoundSideFiles
