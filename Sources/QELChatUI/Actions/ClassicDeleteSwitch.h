#pragma once

#include "QELActor/Actor.h"
#include "QELChatUI/Actions/ClassicDeleteClient.h"
#include "QELChatUI/Actions/ClassicDeleteMenu.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel {

// The delete controls of the open chat: the chat's consent state, contact
// state and consent refusal as the conversation's polls last saw them, and
// the actions (add the peer as a contact, switch the consent, delete a
// message), each guarded by a flag of its own against a second tap, each
// outcome published as an alert or a note. One switch lives as long as the
// client view; the chat menu and the conversation share it. Main thread
// only; results for a chat the switch is no longer bound to touch nothing
// of the new chat.
class ClassicDeleteSwitch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the client view")
    Q_PROPERTY(QString peer READ peerText NOTIFY changed)
    Q_PROPERTY(bool hasState READ hasState NOTIFY changed)
    Q_PROPERTY(bool mine READ mine NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool deleting READ deleting NOTIFY changed)
    Q_PROPERTY(bool adding READ adding NOTIFY changed)
    Q_PROPERTY(QString note READ noteText NOTIFY changed)
    Q_PROPERTY(bool alertShown READ alertShown NOTIFY alertChanged)
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY alertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
    Q_PROPERTY(QString alertAction READ alertAction NOTIFY alertChanged)
    Q_PROPERTY(bool alertAsks READ alertAsks NOTIFY alertChanged)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString okText READ okText CONSTANT)

public:
    explicit ClassicDeleteSwitch(std::shared_ptr<ClassicDeleteClient> client, QObject* parent = nullptr);
    ~ClassicDeleteSwitch() override;

    static constexpr std::uint64_t contactPauseNanoseconds = 500'000'000;

    const std::shared_ptr<ClassicDeleteClient>& client() const noexcept { return client_; }
    // The client's reconnecting rule: not online, or online and busy.
    bool reconnecting() const;

    // Binds the switch to a chat; another chat or owner forgets what was known.
    void open(const std::string& peer, const std::string& owner);
    // The conversation of the bound chat went away.
    void setVisible(bool visible) { visible_ = visible; }
    // A poll's deletion counters; true when they changed since the last poll.
    bool observe(const ClassicDeletionCount& count, const std::array<std::uint8_t, 16>& session,
                 const std::string& peer);
    void update(const std::string& peer, const ClassicContactState& contact);
    void update(const std::string& peer, const ClassicDeleteState& consent, const std::optional<std::string>& refusal);

    void addContact(const std::string& peer, std::function<void()> then);
    void turn(bool on, const std::string& peer, bool reconnecting);
    // Shows a refusal, or instead asks to add the peer as a contact and then
    // runs `go`. Runs in a task of its own.
    void refused(std::string refusal, std::string peer, std::shared_ptr<ClassicDeleteBox> box,
                 ClassicContactPurpose purpose, std::function<void()> go);
    void remove(const StoredMessage& record, const std::string& peer, bool everyone,
                std::shared_ptr<ClassicDeleteBox> box);

    // The screens' taps, for the bound chat.
    Q_INVOKABLE void addContact();
    Q_INVOKABLE void turn(bool on);
    // The alert's default button: for a question, add the peer and go on.
    Q_INVOKABLE void acceptAlert();
    Q_INVOKABLE void dismissAlert();
    Q_INVOKABLE void closeNote();

    const std::optional<std::string>& peer() const noexcept { return peer_; }
    const std::string& owner() const noexcept { return owner_; }
    bool visible() const noexcept { return visible_; }
    const std::optional<ClassicDeleteState>& state() const noexcept { return state_; }
    const std::optional<std::string>& refusal() const noexcept { return refusal_; }
    const std::optional<ClassicContactState>& contact() const noexcept { return contact_; }
    const std::optional<ClassicDeletionMark>& mark() const noexcept { return mark_; }
    const std::optional<ClassicDeleteDone>& done() const noexcept { return done_; }
    const std::optional<ClassicDeleteAlert>& alert() const noexcept { return alert_; }
    const std::optional<std::string>& note() const noexcept { return note_; }
    std::uint64_t serial() const noexcept { return serial_; }
    bool busy() const noexcept { return busy_; }
    bool deleting() const noexcept { return deleting_; }
    bool adding() const noexcept { return adding_; }
    bool hasState() const noexcept { return state_.has_value(); }
    bool mine() const noexcept { return state_ && state_->mine; }
    bool boundTo(const std::string& peer) const noexcept { return peer_ && *peer_ == peer; }

Q_SIGNALS:
    void changed();
    void alertChanged();
    // A deletion succeeded (`done` holds it).
    void deleted();

private:
    QString peerText() const { return peer_ ? QString::fromStdString(*peer_) : QString(); }
    QString noteText() const { return note_ ? QString::fromStdString(*note_) : QString(); }
    bool alertShown() const noexcept { return alert_.has_value(); }
    QString alertTitle() const;
    QString alertMessage() const;
    QString alertAction() const;
    bool alertAsks() const noexcept { return alert_ && alert_->question; }
    static QString cancelText();
    static QString okText();

    void publish(ClassicDeleteAlert alert);
    // An alert about `peer`'s chat, titled with its name unless it is the chat on screen.
    void alertFor(const std::string& peer, std::string message);
    std::function<void()> turnOnAgain(const std::string& peer);

    static asio::awaitable<void> addingRun(QPointer<ClassicDeleteSwitch> self, std::shared_ptr<ClassicDeleteClient> client,
                                        std::shared_ptr<ClassicDeleteBox> box, std::string peer,
                                        std::function<void()> then);
    static asio::awaitable<void> turningRun(QPointer<ClassicDeleteSwitch> self, std::shared_ptr<ClassicDeleteClient> client,
                                         std::shared_ptr<ClassicDeleteBox> box, std::string peer, bool on,
                                         bool reconnecting, std::uint64_t generation);
    static asio::awaitable<void> refusingRun(QPointer<ClassicDeleteSwitch> self, std::string refusal, std::string peer,
                                          std::shared_ptr<ClassicDeleteBox> box, ClassicContactPurpose purpose,
                                          std::function<void()> go);
    static asio::awaitable<void> deletingRun(QPointer<ClassicDeleteSwitch> self, std::shared_ptr<ClassicDeleteClient> client,
                                          std::shared_ptr<ClassicDeleteBox> box, Bytes id, std::string peer,
                                          bool everyone);
    // The consent state and refusal read again for the bound chat; a failed read changes nothing.
    static asio::awaitable<void> refreshConsent(QPointer<ClassicDeleteSwitch> self,
                                                std::shared_ptr<ClassicDeleteBox> box, std::string peer);

    const std::shared_ptr<ClassicDeleteClient> client_;

    std::optional<std::string> peer_;
    std::string owner_;
    bool visible_ = false;
    std::optional<ClassicDeleteState> state_;
    std::optional<std::string> refusal_;
    std::optional<ClassicContactState> contact_;
    std::optional<ClassicDeletionMark> mark_;
    std::optional<ClassicDeleteDone> done_;
    std::optional<ClassicDeleteAlert> alert_;
    std::optional<std::string> note_;
    std::uint64_t serial_ = 0;
    std::uint64_t alertSerial_ = 0;
    bool busy_ = false;
    // Moves when a chat is bound: a switch task of the chat before no longer clears `busy`.
    std::uint64_t turnGeneration_ = 0;
    bool deleting_ = false;
    bool adding_ = false;

    BackgroundTask addTask_;
    BackgroundTask turnTask_;
    BackgroundTask deleteTask_;
    BackgroundTask refuseTask_;
};

}  // namespace qel
