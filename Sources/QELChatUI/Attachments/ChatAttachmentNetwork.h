#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace qel {

// Where the device's network path is read: whether it is usable and not
// metered. `start` reports the value on the main thread on every change of
// the path, first as soon as the value is known.
class ChatNetworkPath {
public:
    virtual ~ChatNetworkPath() = default;
    virtual void start(std::function<void(bool unmetered)> update) = 0;
};

// The production path: Qt's network information (reachability online and
// not metered; a backend that cannot tell metering counts a mobile
// transport as metered). Without a backend the path never reports.
class SystemChatNetworkPath final : public ChatNetworkPath {
public:
    SystemChatNetworkPath();
    ~SystemChatNetworkPath() override;
    void start(std::function<void(bool unmetered)> update) override;

private:
    std::unique_ptr<QObject> context_;
};

// One per open transcript, shared by its attachment cards: whether small
// pictures may come by themselves, and the two flags with which the cards
// take turns for automatic downloads and whole-file decodes (changed by
// the cards on the main thread only).
class ChatAttachmentNetwork : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the transcript")
    Q_PROPERTY(bool unmetered READ unmetered NOTIFY unmeteredChanged)

public:
    // Starts reading `path` (the system's when none is given).
    explicit ChatAttachmentNetwork(std::unique_ptr<ChatNetworkPath> path = nullptr, QObject* parent = nullptr);
    ~ChatAttachmentNetwork() override;

    bool unmetered() const noexcept { return unmetered_; }

    bool inUse = false;
    bool decoding = false;

Q_SIGNALS:
    // Sent on every report of the path, also when the value stays.
    void unmeteredChanged();

private:
    std::unique_ptr<ChatNetworkPath> path_;
    bool unmetered_ = false;
};

}  // namespace qel
