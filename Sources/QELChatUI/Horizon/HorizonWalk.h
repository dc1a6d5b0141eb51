#pragma once

// One walk over the cloud's listing, page by page, keeping the catalog of
// cloud copies current. A shallow walk stops at the first page that
// changes nothing in a complete catalog; a deep one (asked for, or the
// catalog incomplete or older than a day) reads to the end. At the end the
// copies stored here but no longer listed become `gone`, except those
// stored since the walk began.

#include "QELPrivateCloud/Catalog/HorizonCatalog.h"
#include "QELPrivateCloud/Requests/CloudR1Replies.h"

#include <cstdint>
#include <set>
#include <string>

namespace qel {

class HorizonWalk {
public:
    static constexpr int maxPages = 2048;
    static constexpr std::int64_t staleAfter = 86'400;  // seconds

    enum class Step {
        more,      // ask for the next page with the page's cursor
        finished,  // the listing ended: adopt stored archives, rebuild, save
        settled,   // nothing changed in a complete catalog: rebuild, save
    };

    HorizonWalk(bool full, const HorizonCatalog& catalog, std::int64_t now);

    bool deep() const noexcept { return deep_; }
    int pages() const noexcept { return pages_; }
    const std::set<std::string>& seen() const noexcept { return seen_; }

    // Merges one page. `kept` and `recent` are read as they are now (a
    // copy stored while the walk runs is in `recent`). CloudR1Error
    // invalidReply when page 2,048 still has a next one.
    Step take(HorizonCatalog& catalog, const CloudR1Replies::Page& page, const std::set<std::string>& kept,
              const std::set<std::string>& recent, std::set<std::string>& gone, std::int64_t now);

private:
    bool deep_ = true;
    int pages_ = 0;
    std::set<std::string> seen_;
};

}  // namespace qel
