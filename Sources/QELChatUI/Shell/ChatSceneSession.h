#pragma once

// What the scene and its privacy object tell the client model.

#include "QELChatUI/Model/ChatBackgroundTime.h"

#include <memory>

namespace qel {

class ClassicClientModel;

class ChatSceneSession {
public:
    virtual ~ChatSceneSession() = default;
    virtual void becameActive() = 0;
    virtual void protectedDataBecameAvailable() = 0;
    virtual void enteredBackground(std::shared_ptr<ChatBackgroundTime> time) = 0;
};

// The client model itself.
class ClientSceneSession final : public ChatSceneSession {
public:
    explicit ClientSceneSession(ClassicClientModel& model) : model_(model) {}
    void becameActive() override;
    void protectedDataBecameAvailable() override;
    void enteredBackground(std::shared_ptr<ChatBackgroundTime> time) override;

private:
    ClassicClientModel& model_;
};

}  // namespace qel
