#pragma once

// The client model's live values as the call screens check them before and
// after every wait: the mailbox of the moment (by identity), whether the
// session is online and idle, and the call as last published. Main thread.

#include "QELClassicMessaging/Calls/ClassicVoiceSnapshot.h"

#include <QPointer>

#include <optional>

namespace qel {

class ClassicClientModel;

class ClassicCallHost {
public:
    virtual ~ClassicCallHost() = default;
    // The current mailbox's identity; null while there is none.
    virtual const void* mailboxKey() const = 0;
    virtual bool online() const = 0;
    virtual bool busy() const = 0;
    virtual std::optional<ClassicVoiceSnapshot> voice() const = 0;
};

// The client model itself; a model that has gone reads as signed out.
class ClassicModelCallHost final : public ClassicCallHost {
public:
    explicit ClassicModelCallHost(ClassicClientModel* model);

    const void* mailboxKey() const override;
    bool online() const override;
    bool busy() const override;
    std::optional<ClassicVoiceSnapshot> voice() const override;

private:
    QPointer<ClassicClientModel> model_;
};

}  // namespace qel
