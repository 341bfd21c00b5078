#pragma once
// The effects of a loaded master chain that could not be made at this start (their plug-in is
// not installed, refused the stored settings, or was left out as given up), kept as they were
// stored: the start already told the user, and a write of the chain that dropped them would
// lose their place and settings for good. Each write puts them back where they stood.
//
// Where an effect goes back: before the effect that followed it when the chain was loaded,
// else after the one that came before it, else (both are gone, or there never were any) at
// the place it had, or the end of a chain grown shorter. Effects not made that stood together
// go back together, in their order.
//
// Main thread (the keeper's).

#include "platform/audiounits/AUGraph.h"

#include <QVariantList>
#include <QVariantMap>

#include <vector>

class ZEPAUUnmadeEffects {
public:
    // stored: the chain as stored, in chain order (the enabled entry may stand among it);
    // made: those of its elements whose effects were made, in the same order; nodes: the
    // graph's nodes made of them, one per effect of made. Keeps every other effect of stored.
    void keep(const QVariantList& stored, const QVariantList& made, const std::vector<AUNode>& nodes);
    void clear() { effects_.clear(); }
    bool isEmpty() const { return effects_.empty(); }

    // Puts the effects kept into chain (entries in chain order) where they belong; nodes holds
    // the node of each entry of chain (0 for one of no node) and grows with it.
    void placeInto(QVariantList& chain, std::vector<AUNode>& nodes) const;

    // array without the elements of failed, which stand in it in the same order.
    static QVariantList without(const QVariantList& array, const QVariantList& failed);

private:
    struct Effect {
        QVariantMap entry;    // as stored
        AUNode previous = 0;  // the node of the effect made before it in the chain (0: none)
        AUNode next = 0;      // the node of the effect made after it (0: none)
        qsizetype place = 0;  // its place among the chain's effects as stored
    };
    std::vector<Effect> effects_;
};
