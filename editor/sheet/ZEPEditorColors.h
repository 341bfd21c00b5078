#pragma once
// The editor view's colours and highlights by key. A highlight is a list of layers, each a
// colour and a blend mode, painted in order. Keys without a colour read yellow at alpha
// 0.25; keys without a highlight read one layer of black at alpha 0.25, normal blending.
//
// Main thread only.

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

struct ZEPHighlightLayer {
    QColor colour;
    int blendMode = 0;
};
using ZEPHighlight = QList<ZEPHighlightLayer>;

class ZEPEditorColors {
public:
    // Nothing for an empty key or an invalid colour.
    void setColorForKey(const QColor& colour, const QString& key);
    QColor colorForKey(const QString& key) const;

    void addHighlightLayer(const QColor& colour, int blendMode, const QString& key);
    void resetHighlight(const QString& key) { mHighlights.remove(key); }
    ZEPHighlight highlightForKey(const QString& key) const;

    // The editor sheet's colours and highlights from its settings ("trackOneColor",
    // "fadeColor", "selectionColor", ...; CKEditorController::editorSettings()).
    void loadEditorSettings(const QVariantMap& settings);

private:
    QHash<QString, QColor> mColors;
    QHash<QString, ZEPHighlight> mHighlights;
};
