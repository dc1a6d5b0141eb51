/*
 * Splits the chat rows in one pass into the developer lead and the remainder, copying rows and
 * keeping their order.
 */
#include "QELChatUI/ChatList/ClassicChatOrder.h"

namespace qel::ClassicChatOrder {

Arranged arranged(const std::vector<StoredChatPreview>& rows, std::optional<ClassicDeveloperState> developer,
                  std::string_view developerLogin) {
    Arranged out;
    if (!developer) {
        out.rest = rows;
        return out;
    }
    ClassicDeveloperLead lead;
    lead.state = *developer;
    out.rest.reserve(rows.size());
    for (const StoredChatPreview& row : rows) {
        if (row.summary.peer != developerLogin) {
            out.rest.push_back(row);
        } else if (!lead.chat) {
            // A later row with the same peer is dropped from both parts, not returned to `rest`.
            lead.chat = row;
        }
    }
    out.lead = std::move(lead);
    return out;
}

}  // namespace qel::ClassicChatOrder
