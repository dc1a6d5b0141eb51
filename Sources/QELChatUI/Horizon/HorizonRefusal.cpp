/*
 * Chooses both texts by whether a proof error is stored: its own line for the user, otherwise the
 * last-copy wording.
 */
#include "QELChatUI/Horizon/HorizonRefusal.h"

namespace qel {

std::string HorizonRefusal::text() const {
    if (proof_) return std::string(proof_->line());
    return "Сервер не подтвердил, что эта копия лежит в облаке. Она остаётся на устройстве.";
}

const char* HorizonRefusal::what() const noexcept { return proof_ ? "release refused: proof" : "release refused: last copy"; }

}  // namespace qel
