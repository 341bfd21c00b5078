/*
 * Keeps two separate tables by key, one of plain colours and one of layered highlights, and fills
 * both from the sheet's settings. loadEditorSettings() sets the colours first, then clears the
 * highlights it owns and builds them again layer by layer. Lookups fall back to a fixed value for
 * a key that was not set. A key such as "fadeHighlight" is in both tables, with an independent
 * entry in each.
 */
#include "editor/sheet/ZEPEditorColors.h"

#include "editor/waveform/ZEPEditorCanvas.h"
#include "platform/ui/AppKitExtensions.h"

// A rejected colour leaves the key's earlier one in place, so a setting that yields an invalid
// colour does not erase what was loaded before.
void ZEPEditorColors::setColorForKey(const QColor& colour, const QString& key)
{
    if (key.isEmpty() || !colour.isValid())
        return;
    mColors.insert(key, colour);
}

QColor ZEPEditorColors::colorForKey(const QString& key) const
{
    return mColors.value(key, QColor::fromRgbF(1, 1, 0, 0.25f));
}

// Appends above the layers already there, creating the list for a new key. The colour is not
// checked here, so callers test it first.
void ZEPEditorColors::addHighlightLayer(const QColor& colour, int blendMode, const QString& key)
{
    mHighlights[key].append({colour, blendMode});
}

ZEPHighlight ZEPEditorColors::highlightForKey(const QString& key) const
{
    const auto found = mHighlights.constFind(key);
    if (found != mHighlights.constEnd())
        return *found;
    return {{QColor::fromRgbF(0, 0, 0, 0.25f), ZEPBlendNormal}};
}

void ZEPEditorColors::loadEditorSettings(const QVariantMap& settings)
{
    // The leading :: is needed: inside this class a plain colorForKey would find the member
    // function, not the global one that reads settings.
    const auto setting = [&](const char* key) { return ::colorForKey(settings, QLatin1String(key)); };
    // Replaces the colour's own alpha and does not scale it: a colour at alpha 0.2 given 0.6 comes
    // out at 0.6, not 0.12.
    const auto withAlpha = [](QColor colour, float alpha) {
        colour.setAlphaF(alpha);
        return colour;
    };
    const QColor fadeColour = setting("fadeColor");
    const QColor selection = setting("selectionColor");
    setColorForKey(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.75f), QStringLiteral("normalizeTrackOne"));
    setColorForKey(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.75f), QStringLiteral("normalizeTrackTwo"));
    setColorForKey(setting("trackOneColor"), QStringLiteral("trackOneColor"));
    setColorForKey(setting("trackOneSecondaryColor"), QStringLiteral("trackOneSecondaryColor"));
    setColorForKey(withAlpha(setting("trackTwoColor"), 0.75f), QStringLiteral("trackTwoColor"));
    setColorForKey(withAlpha(setting("trackTwoSecondaryColor"), 0.75f), QStringLiteral("trackTwoSecondaryColor"));
    setColorForKey(QColor::fromRgbF(0.25f, 0.25f, 0.25f, 0.5f), QStringLiteral("playbackMarker"));
    setColorForKey(QColor::fromRgbF(0.25f, 0.25f, 0.25f, 0.25f), QStringLiteral("playbackMarkerBG"));
    setColorForKey(QColor::fromRgbF(0, 1, 1, 1), QStringLiteral("cursorColor"));
    setColorForKey(QColor::fromRgbF(0, 0, 0, 1), QStringLiteral("namedMarkerColor"));
    setColorForKey(QColor::fromRgbF(0.91f, 0.91f, 0.91f, 1), QStringLiteral("backgroundColor"));
    setColorForKey(setting("waveformBackgroundColor"), QStringLiteral("waveformBackgroundColor"));
    setColorForKey(fadeColour, QStringLiteral("fadeHighlight"));
    setColorForKey(fadeColour, QStringLiteral("endFadeHighlight"));
    // Layers accumulate, so without this a second load would leave "backgroundHighlight" with four
    // layers in place of two.
    for (const QString& key : {QStringLiteral("backgroundHighlight"), QStringLiteral("fadeHighlight"),
                               QStringLiteral("endFadeHighlight"), QStringLiteral("selectHighlight"),
                               QStringLiteral("deleteHighlight")})
        resetHighlight(key);
    // Black has no saturation, so this layer takes the colour out of what lies beneath before the
    // translucent grey goes over it.
    addHighlightLayer(Qt::black, ZEPBlendSaturation, QStringLiteral("backgroundHighlight"));
    addHighlightLayer(QColor::fromRgbF(0.85f, 0.85f, 0.85f, 0.4f), ZEPBlendNormal, QStringLiteral("backgroundHighlight"));
    // With no valid fade colour both keys stay without layers, and highlightForKey() answers with
    // its default.
    if (fadeColour.isValid()) {
        addHighlightLayer(withAlpha(fadeColour, 0.6f), ZEPBlendNormal, QStringLiteral("fadeHighlight"));
        addHighlightLayer(withAlpha(fadeColour, 0.6f), ZEPBlendNormal, QStringLiteral("endFadeHighlight"));
    }
    if (selection.isValid())
        addHighlightLayer(withAlpha(selection, 0.5f), ZEPBlendNormal, QStringLiteral("selectHighlight"));
    addHighlightLayer(Qt::black, ZEPBlendSaturation, QStringLiteral("deleteHighlight"));
    addHighlightLayer(QColor::fromRgbF(0.85f, 0.85f, 0.85f, 0.6f), ZEPBlendNormal, QStringLiteral("deleteHighlight"));
}
