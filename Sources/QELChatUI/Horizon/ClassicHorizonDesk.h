#pragma once

// The model behind the My data screen, on the main thread. It opens the
// private cloud with the secret kept on this device (or a code the user
// enters), keeps the sealed catalog of cloud copies current by walking the
// cloud's listing, pages in the chat files of the most recent chats, reads
// the contents of catalogued copies within a download budget, and
// publishes the board's tiles, the gate, one status line and the space
// used. One task slot (`background`) holds the load, a code entry, the
// forgetting of the code or a refresh, each cancelling the one before.

#include "QELChatUI/Horizon/HorizonBoard.h"
#include "QELChatUI/Horizon/HorizonCloudAccess.h"
#include "QELChatUI/Horizon/HorizonOpened.h"
#include "QELChatUI/Model/ClassicTask.h"
#include "QELWire/Secret.h"
#include "QELWire/SecretText.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace qel {

class ChatPreviewRoot;

struct HorizonGate {
    enum class Case { locked, failed, loading, open };
    Case which = Case::loading;
    bool bound = false;  // locked: the cloud already has a code
    QString text;        // failed: what went wrong

    static HorizonGate locked(bool bound) { return {Case::locked, bound, {}}; }
    static HorizonGate failed(QString text) { return {Case::failed, false, std::move(text)}; }
    static HorizonGate loading() { return {}; }
    static HorizonGate open() { return {Case::open, false, {}}; }
    friend bool operator==(const HorizonGate&, const HorizonGate&) = default;
};

class ClassicHorizonDesk : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the My data screen")
    Q_PROPERTY(QString gateName READ gateName NOTIFY changed)
    Q_PROPERTY(bool bound READ bound NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(QString status READ statusText NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString offered READ offeredText NOTIFY changed)
    Q_PROPERTY(QString opening READ openingText NOTIFY changed)
    Q_PROPERTY(QString room READ roomText NOTIFY changed)
    Q_PROPERTY(QString openedKind READ openedKind NOTIFY changed)
    Q_PROPERTY(QString openedTitle READ openedTitle NOTIFY changed)
    Q_PROPERTY(QString openedText READ openedText NOTIFY changed)
    Q_PROPERTY(QObject* openedPreview READ openedPreview NOTIFY changed)
    Q_PROPERTY(QString soundName READ soundName NOTIFY changed)

public:
    static constexpr std::size_t pagedChats = 24;
    static constexpr int firstPages = 2;
    static constexpr int refreshPages = 4;
    static constexpr std::int64_t contentBudget = 50'331'648;

    // `chats` in any order; the most recent are paged first. Opened files
    // are copied under `previews` (none: the process's preview root).
    ClassicHorizonDesk(std::shared_ptr<HorizonCloudAccess> access, const std::vector<ChatSummary>& chats,
                       QObject* parent = nullptr, const ChatPreviewRoot* previews = nullptr);
    ~ClassicHorizonDesk() override;

    Q_INVOKABLE void start();
    Q_INVOKABLE void leave();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void createCode();
    Q_INVOKABLE void enter(const QString& code);
    Q_INVOKABLE void forgetCode();
    // Moves a tile towards the cloud (`up`) or the device: queues its job,
    // or answers in the status line.
    void move(const HorizonThing& thing, bool up);
    // Takes the code typed in full before the first release; a match marks
    // the check on this device and makes the waiting move again.
    Q_INVOKABLE void confirmCheck(const QString& code);
    // The screen's "cancel" on the check card.
    void cancelCheck();
    // Adds a file from outside the chats to the cloud, as a job.
    void add(const QByteArray& data, const QString& name);
    // The screen's own failures (an import that could not be read) in the
    // status line, as the desk's text for the error (ClassicHorizonView.cpp).
    void report(std::exception_ptr error);

    const HorizonGate& gate() const noexcept { return gate_; }
    const std::vector<HorizonThing>& things() const noexcept { return things_; }
    const std::optional<QString>& status() const noexcept { return status_; }
    std::optional<std::int64_t> free() const noexcept { return free_; }
    std::optional<std::int64_t> quota() const noexcept { return quota_; }
    bool working() const noexcept { return working_; }
    const std::optional<QString>& offered() const noexcept { return offered_; }
    const std::optional<std::string>& opening() const noexcept { return opening_; }
    const std::set<std::string>& moving() const noexcept { return moving_; }
    const std::optional<HorizonThing>& checking() const noexcept { return checking_; }
    // Per copy id, one line about its release.
    const std::map<std::string, QString>& proofs() const noexcept { return proofs_; }
    const HorizonFilter& filter() const noexcept { return filter_; }
    void setFilter(HorizonFilter filter);
    std::optional<QString> room() const;

    // What the other operations of the desk read.
    const std::vector<std::string>& peers() const noexcept { return peers_; }
    const std::optional<CloudR1Info>& policy() const noexcept { return policy_; }
    bool hasSecret() const noexcept { return secret_.has_value(); }
    bool checked() const noexcept { return checked_; }
    const HorizonCatalog& catalog() const noexcept { return catalog_; }
    const std::set<std::string>& kept() const noexcept { return kept_; }
    const std::set<std::string>& gone() const noexcept { return gone_; }
    const std::set<std::string>& ended() const noexcept { return ended_; }
    const std::vector<ClassicHorizonFile>& files() const noexcept { return files_; }
    std::int64_t fetched() const noexcept { return fetched_; }
    // Copies stored while a walk runs are noted here, so that walk does not
    // count them as gone.
    void stored(const std::string& id);
    // The load, code entry, forgetting or refresh has finished (or none runs).
    bool idle() const;
    // No job is queued or running.
    bool jobsDone() const;

    // The object of that id as the cloud lists it now; none when it is not
    // listed. CloudR1Error invalidReply past 2,048 pages.
    asio::awaitable<std::optional<CloudR1Item>> serverCopy(std::string id, std::string scope);

    // The user text of an error.
    QString problem(std::exception_ptr error) const;
    // Equality of two byte strings in constant time.
    static bool same(ByteView a, ByteView b) noexcept;

    QString gateName() const;
    bool bound() const { return gate_.bound; }
    QString failure() const { return gate_.text; }
    QString statusText() const { return status_.value_or(QString()); }
    QString offeredText() const { return offered_.value_or(QString()); }
    QString openingText() const { return opening_ ? QString::fromStdString(*opening_) : QString(); }
    QString roomText() const { return room().value_or(QString()); }

    // Opening what a tile holds (HorizonOpening.cpp).
    static constexpr std::int64_t soundBytes = 33'554'432;  // larger audio opens as a file
    // A tap on a tile: words at once, anything else fetched in a task.
    void open(const HorizonThing& thing);
    Q_INVOKABLE void openId(const QString& thingId);
    // Reads an item from this device or its cloud copy and shows it; with
    // `play` only a sound is taken (the sheet's previous and next).
    void fetch(const HorizonThing& thing, bool play);
    // The playable sounds the board shows now, in board order.
    std::vector<HorizonThing> sounds() const;
    // The sound `offset` places from the one playing, without wrapping.
    std::optional<HorizonThing> neighbour(int offset) const;
    const std::optional<HorizonOpened>& opened() const noexcept { return opened_; }
    const std::optional<HorizonSound>& sound() const noexcept { return sound_; }
    // The screen closed what was opened; a file's copy goes with it.
    Q_INVOKABLE void closeOpened();
    // The sound sheet went away.
    void clearSound();
    QString openedKind() const { return opened_ ? opened_->kind() : QString(); }
    QString openedTitle() const;
    QString openedText() const;
    QObject* openedPreview() const { return preview_; }
    QString soundName() const { return sound_ ? sound_->name : QString(); }

Q_SIGNALS:
    void changed();

private:
    // A task's stop flag: set when the task is cancelled or replaced.
    struct Ticket {
        bool stopped = false;
    };
    using TicketPtr = std::shared_ptr<Ticket>;
    struct Slot {
        std::shared_ptr<ClassicTask> task;
        TicketPtr ticket;
    };
    class Stopped;

    Slot spawn(std::function<asio::awaitable<void>(ClassicHorizonDesk&, TicketPtr)> body);
    static void cancel(Slot& slot);

    asio::awaitable<void> load(TicketPtr ticket);
    asio::awaitable<void> show(CloudR1Info info, Secret secret, TicketPtr ticket);
    asio::awaitable<void> scan(int pages, TicketPtr ticket);
    asio::awaitable<void> walk(bool full, TicketPtr ticket);
    // Walks the cloud's pages for `id`; throws Stopped once the desk is gone
    // or `ticket` (when given) was stopped while a page was read.
    asio::awaitable<std::optional<CloudR1Item>> serverCopy(std::string id, std::string scope, TicketPtr ticket);
    asio::awaitable<void> examine(TicketPtr ticket);
    asio::awaitable<void> look(CloudR1Item item, bool own, CloudR1Info policy, TicketPtr ticket);
    asio::awaitable<CloudR1Archive> copyBytes(std::string id, CloudR1Info policy);
    asio::awaitable<void> save();
    asio::awaitable<void> adopt(TicketPtr ticket);
    asio::awaitable<void> refreshing(TicketPtr ticket);
    asio::awaitable<void> creating(TicketPtr ticket);
    asio::awaitable<void> entering(SecretText code, TicketPtr ticket);
    asio::awaitable<void> forgetting(CloudR1Info policy, TicketPtr ticket);
    using Work = std::function<asio::awaitable<void>(ClassicHorizonDesk&, TicketPtr)>;
    void enqueue(std::string id, QString done, Work work);
    asio::awaitable<void> upload(HorizonThing thing, TicketPtr ticket);
    asio::awaitable<void> download(HorizonThing thing, TicketPtr ticket);
    asio::awaitable<void> put(QByteArray data, QString name, TicketPtr ticket);
    asio::awaitable<void> release(HorizonThing thing, TicketPtr ticket);
    asio::awaitable<void> confirming(SecretText code, TicketPtr ticket);
    void setProof(const std::string& copy, std::optional<QString> line);
    asio::awaitable<void> store(CloudR1Selection selection, CloudR1Info policy, HorizonCatalog::Picture picture,
                                TicketPtr ticket);
    void rebuild();
    // The code text of the secret held; none without one.
    std::optional<Secret> codeText() const;
    // What reading an item gives: a copy to show or a sound to play.
    using Material = std::variant<std::shared_ptr<ChatPreviewFile>, HorizonSound>;
    asio::awaitable<Material> material(HorizonThing thing);
    const ChatPreviewRoot& previewRoot() const;
    asio::awaitable<void> fetching(HorizonThing thing, bool play, TicketPtr ticket);
    void setOpened(std::optional<HorizonOpened> opened);

    void setGate(HorizonGate gate);
    void setStatus(std::optional<QString> status);
    void setWorking(bool working);

    std::shared_ptr<HorizonCloudAccess> access_;
    const ChatPreviewRoot* previews_;
    std::vector<std::string> peers_;

    HorizonGate gate_;
    std::vector<HorizonThing> things_;
    std::optional<QString> status_;
    std::optional<std::int64_t> free_;
    std::optional<std::int64_t> quota_;
    bool working_ = false;
    std::optional<QString> offered_;
    std::optional<std::string> opening_;
    std::set<std::string> moving_;
    std::optional<HorizonThing> checking_;
    std::map<std::string, QString> proofs_;
    HorizonFilter filter_;

    std::optional<CloudR1Info> policy_;
    std::optional<Secret> secret_;
    bool checked_ = false;
    HorizonCatalog catalog_;
    std::set<std::string> kept_;
    std::set<std::string> gone_;
    std::vector<ClassicHorizonFile> files_;
    std::map<std::string, MessageCursor> cursors_;
    std::set<std::string> ended_;
    std::set<std::string> recent_;
    std::int64_t fetched_ = 0;
    Slot background_;
    std::vector<Slot> jobs_;
    Slot last_;
    std::optional<HorizonOpened> opened_;
    std::optional<HorizonSound> sound_;
    QObject* preview_ = nullptr;
};

}  // namespace qel
