#pragma once
// A MIDI binding (a channel and a button) as the program stores it: a dictionary with the
// unsigned numbers "ZEPMIDIChannel" and "ZEPMIDIButtonID". A sound keeps its own binding this
// way, and the learn controller writes one under its defaults key. Any thread.

#include <QVariant>
#include <QVariantMap>

#include <cstdint>

#include <utility>

// No binding.
constexpr int32_t kCKMIDINoChannel = 0x7FFFFFFF;
constexpr uint16_t kCKMIDINoButton = 65535;
// A binding's channel is one of the 16 MIDI channels (0..15), its button a note or
// controller number (0..127).
constexpr int32_t kCKMIDIMaximumChannel = 15;
constexpr uint16_t kCKMIDIMaximumButton = 127;

// The binding a channel and a button from outside (a document, the defaults, a caller) make:
// themselves when both are in range, else no binding; a number out of its range is never cut
// down to another, valid-looking one.
std::pair<int32_t, uint16_t> CKMIDIBindingInRange(qint64 channel, qint64 button);

// The dictionary of a binding (the empty binding is stored as kCKMIDINoChannel, kCKMIDINoButton).
QVariantMap CKMIDIInformationForChannel(int32_t channel, uint16_t button);

// Reads a binding dictionary: with a dictionary, writes its channel and button (a missing key
// gives kCKMIDINoChannel or kCKMIDINoButton; a binding out of range is none) and answers true; with anything else (nothing
// stored), writes nothing and answers false.
bool CKMIDIInformationDictionary(const QVariant& information, int32_t* channel, uint16_t* button);
