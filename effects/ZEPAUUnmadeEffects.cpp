/*
 * Remembers which effects of a stored chain were not made and puts them back into a later list of
 * the chain. keep walks the stored chain beside the made one and records the made neighbours of
 * each effect left over; placeInto looks those neighbours up in the current nodes.
 */
#include "effects/ZEPAUUnmadeEffects.h"

#include "effects/ZEPAUChainMaker.h"

#include <algorithm>
#include <iterator>

// One pass with a cursor into failed, so equal elements are dropped one for one: A, B, A, C
// without B, A leaves A, C.
QVariantList ZEPAUUnmadeEffects::without(const QVariantList& array, const QVariantList& failed)
{
    QVariantList rest;
    qsizetype nextFailed = 0;
    for (const QVariant& element : array) {
        if (nextFailed < failed.size() && element == failed[nextFailed])
            ++nextFailed;
        else
            rest.append(element);
    }
    return rest;
}

void ZEPAUUnmadeEffects::keep(const QVariantList& stored, const QVariantList& made, const std::vector<AUNode>& nodes)
{
    effects_.clear();
    QVariantList madeEffects;
    std::copy_if(made.begin(), made.end(), std::back_inserter(madeEffects),
                 [](const QVariant& element) { return ZEPAUChainMaker::isUnitElement(element.toMap()); });
    // Without a node for each effect made, no effect is known by its node: places alone count.
    const bool known = size_t(madeEffects.size()) == nodes.size();
    qsizetype nextMade = 0, place = 0;
    AUNode previous = 0;
    size_t awaitingNext = 0; // the first effect kept whose next node is not known yet
    for (const QVariant& element : stored) {
        const QVariantMap entry = element.toMap();
        if (!ZEPAUChainMaker::isUnitElement(entry))
            continue;
        if (nextMade < madeEffects.size() && element == madeEffects[nextMade]) {
            previous = known ? nodes[size_t(nextMade)] : 0;
            // Gives this node as next to each effect kept since the last made one. Stored X, B, Y
            // with only B made, as node 5, keeps X with next 5 and Y with previous 5.
            for (; awaitingNext < effects_.size(); ++awaitingNext)
                effects_[awaitingNext].next = previous;
            ++nextMade;
        } else {
            effects_.push_back({entry, previous, 0, place});
        }
        ++place;
    }
}

void ZEPAUUnmadeEffects::placeInto(QVariantList& chain, std::vector<AUNode>& nodes) const
{
    const auto indexOf = [&](AUNode node) -> qsizetype {
        const auto found = node ? std::find(nodes.begin(), nodes.end(), node) : nodes.end();
        return found == nodes.end() ? -1 : qsizetype(found - nodes.begin());
    };
    for (size_t first = 0; first < effects_.size();) {
        // Those that stood together go back together.
        size_t end = first + 1;
        // Inserted one by one after the same previous effect, U and V would end up as V, U; as a
        // group they keep their order.
        while (end < effects_.size() && effects_[end].previous == effects_[first].previous &&
               effects_[end].next == effects_[first].next)
            ++end;
        qsizetype at = indexOf(effects_[first].next);
        if (at < 0) {
            const qsizetype previous = indexOf(effects_[first].previous);
            at = previous >= 0 ? previous + 1 : std::min(effects_[first].place, chain.size());
        }
        for (size_t i = first; i < end; ++i, ++at) {
            chain.insert(at, effects_[i].entry);
            // Both lists grow at the same index, so lookups for later groups already count the
            // entries inserted here.
            nodes.insert(nodes.begin() + at, AUNode(0));
        }
        first = end;
    }
}
