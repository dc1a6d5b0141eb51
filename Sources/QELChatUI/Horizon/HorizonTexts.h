#pragma once

// The user texts of the My data desk: one mapping from errors to texts,
// the used-space line, and the order in which chats are paged.

#include "QELChatStore/ChatStoreRecords.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace qel {


namespace HorizonTexts {
inline constexpr std::int64_t largestObject = 8'388'608;

// The text of any error; `maxObject` is the policy's largest object when
// a policy is known.
QString problem(std::exception_ptr error, std::optional<std::int64_t> maxObject);
// "<used> из <quota>", nothing until both are known; used below 0 is 0.
std::optional<QString> room(std::optional<std::int64_t> free, std::optional<std::int64_t> quota);
// The chat partners, most recent chat first (a stable order for equal times).
std::vector<std::string> peers(const std::vector<ChatSummary>& chats);
}  // namespace HorizonTexts

}  // namespace qel
