/*
 * Answers each question from the model at the moment of the call; the QPointer turns null when the
 * model is destroyed, and the answers then become null, false or empty.
 */
#include "QELChatUI/Calls/ClassicCallHost.h"

#include "QELChatUI/Model/ClassicClientModel.h"

namespace qel {

ClassicModelCallHost::ClassicModelCallHost(ClassicClientModel* model) : model_(model) {}

const void* ClassicModelCallHost::mailboxKey() const { return model_ ? model_->mailbox().get() : nullptr; }

bool ClassicModelCallHost::online() const { return model_ && model_->online(); }

bool ClassicModelCallHost::busy() const { return model_ && model_->busy(); }

std::optional<ClassicVoiceSnapshot> ClassicModelCallHost::voice() const {
    if (!model_) return std::nullopt;
    return model_->voiceSnapshot();
}

}  // namespace qel
