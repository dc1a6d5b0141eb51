/*
 * Collects the listed ids over successive take() calls, so one object serves one walk and must get
 * its pages in order.
 */
#include "QELChatUI/Horizon/HorizonWalk.h"

#include "QELPrivateCloud/Requests/CloudR1Values.h"

namespace qel {

HorizonWalk::HorizonWalk(bool full, const HorizonCatalog& catalog, std::int64_t now)
    : deep_(full || !catalog.complete || now - catalog.walkedAt > staleAfter) {}

HorizonWalk::Step HorizonWalk::take(HorizonCatalog& catalog, const CloudR1Replies::Page& page,
                                    const std::set<std::string>& kept, const std::set<std::string>& recent,
                                    std::set<std::string>& gone, std::int64_t now) {
    ++pages_;
    for (const auto& item : page.items) seen_.insert(item.id);
    const bool same = catalog.take(page.items);
    // Tested before the two exits below: a last page finishes the walk even when it changed
    // nothing or is page 2,048.
    if (!page.next) {
        gone.clear();
        for (const auto& id : kept)
            if (!seen_.contains(id) && !recent.contains(id)) gone.insert(id);
        std::set<std::string> keep = seen_;
        keep.insert(recent.begin(), recent.end());
        // Kept copies stay in the catalog's set even when they were just put in `gone`.
        keep.insert(kept.begin(), kept.end());
        catalog.finish(keep, now);
        return Step::finished;
    }
    if (same && !deep_) return Step::settled;
    if (pages_ >= maxPages) throw CloudR1Error(CloudR1Error::Code::invalidReply);
    return Step::more;
}

}  // namespace qel
