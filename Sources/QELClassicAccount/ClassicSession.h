#pragma once

#include "QELChannel/FrameChannel.h"
#include "QELChatStore/ChatStore.h"
#include "QELChatStore/ChatStoreValues.h"
#include "QELClassicAccount/ClassicVoiceScope.h"
#include "QELClassicAccount/Cloud/ClassicCloud.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qel {

// What a sign-in or restore hands out: the mailbox is built from it, and
// every feature passes its `id` back to the account to prove that it still
// works for the current session. Copies share the channel, the store and
// the two scopes.
struct ClassicSession {
    ClassicSession() = default;
    ClassicSession(UUID sessionID, std::string sessionLogin, std::string sessionFingerprint,
                   std::shared_ptr<ServersChannel> sessionChannel, std::shared_ptr<ChatStore> sessionStore,
                   std::int64_t chunk, std::int64_t limit, ClassicCloudAccess access, bool proof)
        : id(sessionID),
          login(std::move(sessionLogin)),
          fingerprint(std::move(sessionFingerprint)),
          channel(std::move(sessionChannel)),
          store(std::move(sessionStore)),
          attachmentChunk(chunk),
          attachmentLimit(limit),
          cloudAccess(access),
          cloudProof(proof),
          voiceScope(std::make_shared<ClassicVoiceScope>()),
          canvasScope(std::make_shared<ClassicVoiceScope>()) {}

    UUID id;
    std::string login;
    std::string fingerprint;
    std::shared_ptr<ServersChannel> channel;
    std::shared_ptr<ChatStore> store;
    std::int64_t attachmentChunk = 0;
    std::int64_t attachmentLimit = 0;
    ClassicCloudAccess cloudAccess = ClassicCloudAccess::disabled;
    bool cloudProof = false;
    std::shared_ptr<ClassicVoiceScope> voiceScope;
    std::shared_ptr<ClassicVoiceScope> canvasScope;
};

// The owner of the Bluetooth-mesh panel: the login, and a scope that also
// names the account key and the identity.
struct ClassicMeshOwner {
    std::string name;
    std::string scope;
    friend bool operator==(const ClassicMeshOwner&, const ClassicMeshOwner&) = default;
};

}  // namespace qel
