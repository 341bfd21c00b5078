/*
 * Keeps the editor's colours and its highlights, which are ordered lists of colour and blend mode,
 * in two maps by string key. An unknown key gets a translucent fallback rather than an error.
 * installEditorDefaults() fills both maps, so a key such as "fadeHighlight" has a plain colour and
 * a separate highlight.
 */
#include "editor/ZEPEditorColors.h"

#include "editor/ZEPEditorCanvas.h"

void ZEPEditorColors::setColorForKey(const QColor& colour, const QString& key)
{
    // A rejected call leaves the key's earlier colour in place.
    if (key.isEmpty() || !colour.isValid())
        return;
    mColors.insert(key, colour);
}

QColor ZEPEditorColors::colorForKey(const QString& key) const
{
    return mColors.value(key, QColor::fromRgbF(1, 1, 0, 0.25f));
}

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

void ZEPEditorColors::installEditorDefaults(const QColor& fadeColour, const QColor& selectionColour)
{
    setColorForKey(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.75f), QStringLiteral("normalizeTrackOne"));
    setColorForKey(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.75f), QStringLiteral("normalizeTrackTwo"));
    setColorForKey(QColor::fromRgbF(0.25f, 0.25f, 0.25f, 0.5f), QStringLiteral("playbackMarker"));
    setColorForKey(QColor::fromRgbF(0.25f, 0.25f, 0.25f, 0.25f), QStringLiteral("playbackMarkerBG"));
    setColorForKey(QColor::fromRgbF(0, 1, 1, 1), QStringLiteral("cursorColor"));
    setColorForKey(QColor::fromRgbF(0, 0, 0, 1), QStringLiteral("namedMarkerColor"));
    setColorForKey(fadeColour, QStringLiteral("fadeHighlight"));
    setColorForKey(fadeColour, QStringLiteral("endFadeHighlight"));
    QColor fadeLayer = fadeColour;
    // Replaces the alpha in the copy only; the colours stored above keep the caller's.
    fadeLayer.setAlphaF(0.6f);
    QColor selection = selectionColour;
    selection.setAlphaF(0.5f);
    // addHighlightLayer() only appends, so without this a second install would leave four layers
    // on "backgroundHighlight" instead of two.
    for (const QString& key : {QStringLiteral("backgroundHighlight"), QStringLiteral("fadeHighlight"),
                               QStringLiteral("endFadeHighlight"), QStringLiteral("selectHighlight"),
                               QStringLiteral("deleteHighlight")})
        resetHighlight(key);
    // Black has no saturation, so this layer greys what lies beneath while keeping its luminosity;
    // the pale layer after it then veils the grey.
    addHighlightLayer(Qt::black, ZEPBlendSaturation, QStringLiteral("backgroundHighlight"));
    addHighlightLayer(QColor::fromRgbF(0.85f, 0.85f, 0.85f, 0.4f), ZEPBlendNormal, QStringLiteral("backgroundHighlight"));
    addHighlightLayer(fadeLayer, ZEPBlendNormal, QStringLiteral("fadeHighlight"));
    addHighlightLayer(fadeLayer, ZEPBlendNormal, QStringLiteral("endFadeHighlight"));
    addHighlightLayer(selection, ZEPBlendNormal, QStringLiteral("selectHighlight"));
    addHighlightLayer(Qt::black, ZEPBlendSaturation, QStringLiteral("deleteHighlight"));
    addHighlightLayer(QColor::fromRgbF(0.85f, 0.85f, 0.85f, 0.6f), ZEPBlendNormal, QStringLiteral("deleteHighlight"));
}
