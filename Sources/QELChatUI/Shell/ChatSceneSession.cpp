/*
 * Forwards the scene calls one to one to the client model, handing over the background time by
 * move.
 */
#include "QELChatUI/Shell/ChatSceneSession.h"

#include "QELChatUI/Model/ClassicClientModel.h"

namespace qel {

void ClientSceneSession::becameActive() { model_.becameActive(); }

void ClientSceneSession::protectedDataBecameAvailable() { model_.protectedDataBecameAvailable(); }

void ClientSceneSession::enteredBackground(std::shared_ptr<ChatBackgroundTime> time) {
    model_.enteredBackground(std::move(time));
}

}  // namespace qel
