#pragma once

#include "QELActor/Actor.h"
#include "QELChatUI/Channels/ChannelsMailbox.h"
#include "QELChatUI/Model/ClassicClientClock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// The channels page of the signed-in client: finding a channel by its
// name, its card, the subscriptions, a channel's feed with refreshing,
// leaving after a confirmation and posting where the account may write.
// It owns no data: every fact comes from the session's mailbox. Main
// thread only. One exclusive operation runs at a time (`busy`); a post runs
// beside it (`sending`). A kept task that is cancelled still finishes its
// mailbox call and then only clears `busy`.
class ClassicChannelsView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the client view")
    Q_PROPERTY(bool online READ online NOTIFY changed)
    Q_PROPERTY(QString typed READ typedText WRITE setTyped NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(QString status READ statusText NOTIFY changed)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
    Q_PROPERTY(QVariantList subscriptions READ subscriptionRows NOTIFY changed)
    Q_PROPERTY(bool hasFound READ hasFound NOTIFY changed)
    Q_PROPERTY(QString foundName READ foundName NOTIFY changed)
    Q_PROPERTY(QString foundLine READ foundLine NOTIFY changed)
    Q_PROPERTY(QString foundAbout READ foundAbout NOTIFY changed)
    Q_PROPERTY(QString foundCount READ foundCount NOTIFY changed)
    Q_PROPERTY(bool foundSubscribed READ foundSubscribed NOTIFY changed)
    Q_PROPERTY(QString opened READ openedText NOTIFY changed)
    Q_PROPERTY(bool channelShown READ channelShown NOTIFY changed)
    Q_PROPERTY(bool hasFeed READ hasFeed NOTIFY changed)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY changed)
    Q_PROPERTY(QString pageHandle READ pageHandle NOTIFY changed)
    Q_PROPERTY(QString pageAbout READ pageAbout NOTIFY changed)
    Q_PROPERTY(QVariantList posts READ postRows NOTIFY postsChanged)
    Q_PROPERTY(bool showsNoPosts READ showsNoPosts NOTIFY changed)
    Q_PROPERTY(QString lastPostId READ lastPostId NOTIFY changed)
    Q_PROPERTY(bool canWrite READ canWrite NOTIFY changed)
    Q_PROPERTY(QString draft READ draftText WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY draftChanged)
    Q_PROPERTY(bool confirmLeave READ confirmLeave WRITE setConfirmLeave NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)

public:
    static constexpr std::uint64_t pollNanoseconds = 2'000'000'000;
    static constexpr const char* emptySearch = "Введите @имя канала";
    static constexpr const char* searching = "Ищу…";
    static constexpr const char* subscribing = "Подписываюсь…";

    ClassicChannelsView(std::shared_ptr<ChannelsMailbox> box, std::shared_ptr<ClassicClientClock> clock,
                        QObject* parent = nullptr);
    ~ClassicChannelsView() override;

    // Input: whether the client model reports the server connection up.
    void setOnline(bool online);

    // The page appears (reload and the 2 s poll) and disappears (the poll
    // and the running exclusive task cancelled).
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

    Q_INVOKABLE void find();
    Q_INVOKABLE void subscribe(const QString& name);
    Q_INVOKABLE void open(const QString& name);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void leave();
    Q_INVOKABLE void close();
    Q_INVOKABLE void post();
    void load(const std::string& name, bool refresh);
    void checkWriting(const std::string& name);
    void reload();
    void startPolling();

    void setTyped(const QString& text);
    void setDraft(const QString& text);
    void setConfirmLeave(bool shown);

    // A post's time as the page writes it: "dd.MM HH:mm" in local time.
    static QString stamp(std::uint64_t timeMS);
    // A channel's title as the page draws it. A title is kept to its first
    // `ChannelPostRules::titleMax` scalars, so one of that length was most
    // likely cut: it ends in an ellipsis, so that nobody takes it for the
    // whole (a title of exactly that length gets one too).
    static std::string shownTitle(const std::string& title);

    // State, as the tests read it.
    bool online() const noexcept { return online_; }
    bool busy() const noexcept { return busy_; }
    bool sending() const noexcept { return sending_; }
    bool canWrite() const noexcept { return canWrite_; }
    bool confirmLeave() const noexcept { return confirmLeave_; }
    const std::optional<std::string>& status() const noexcept { return status_; }
    const std::optional<std::string>& opened() const noexcept { return opened_; }
    const std::optional<ClassicChannelFeed>& feed() const noexcept { return feed_; }
    const std::optional<ClassicChannelInfo>& found() const noexcept { return found_; }
    const std::vector<ClassicChannelSubscription>& subscriptionList() const noexcept { return subscriptions_; }
    const std::string& typed() const noexcept { return typed_; }
    const std::string& draft() const noexcept { return draft_; }

    QString typedText() const;
    QString statusText() const;
    bool hasStatus() const noexcept { return status_.has_value(); }
    QVariantList subscriptionRows() const;
    bool hasFound() const noexcept { return found_.has_value(); }
    QString foundName() const;
    QString foundLine() const;
    QString foundAbout() const;
    QString foundCount() const;
    bool foundSubscribed() const;
    QString openedText() const;
    bool channelShown() const noexcept { return opened_.has_value(); }
    bool hasFeed() const noexcept { return feed_.has_value(); }
    QString pageTitle() const;
    QString pageHandle() const;
    QString pageAbout() const;
    QVariantList postRows() const;
    bool showsNoPosts() const;
    QString lastPostId() const;
    QString draftText() const;
    bool sendEnabled() const;
    QString confirmTitle() const;

Q_SIGNALS:
    // The page's state. Each `changed` also tells `draftChanged`, and
    // `postsChanged` when the feed was taken anew with it.
    void changed();
    // The post rows: only when the feed was taken anew.
    void postsChanged();
    // The draft and the send button: a key typed into the draft tells only
    // this.
    void draftChanged();

private:
    // Every change of `feed_` goes through here, so that the posts are
    // redrawn only when they may have changed.
    void takeFeed(std::optional<ClassicChannelFeed> feed);
    void noteChanged();

    // The kept exclusive task: cancelling it marks it so; its mailbox call
    // still runs to its end.
    struct Work {
        bool cancelled = false;
    };
    using Self = QPointer<ClassicChannelsView>;

    std::shared_ptr<Work> beginWork();
    void cancelWork();
    void setStatus(std::optional<std::string> status);

    static asio::awaitable<void> runFind(Self self, std::shared_ptr<ChannelsMailbox> box, std::shared_ptr<Work> work,
                                         std::string typed);
    static asio::awaitable<void> runSubscribe(Self self, std::shared_ptr<ChannelsMailbox> box,
                                              std::shared_ptr<Work> work, std::string name);
    static asio::awaitable<void> runLoad(Self self, std::shared_ptr<ChannelsMailbox> box, std::shared_ptr<Work> work,
                                         std::string name, bool refresh);
    static asio::awaitable<void> runLeave(Self self, std::shared_ptr<ChannelsMailbox> box, std::shared_ptr<Work> work,
                                          std::string name);
    static asio::awaitable<void> runCheck(Self self, std::shared_ptr<ChannelsMailbox> box, std::string name);
    static asio::awaitable<void> runPost(Self self, std::shared_ptr<ChannelsMailbox> box, std::string name,
                                         std::string text);
    static asio::awaitable<void> runReload(Self self, std::shared_ptr<ChannelsMailbox> box);
    static asio::awaitable<void> runPoll(Self self, std::shared_ptr<ChannelsMailbox> box,
                                         std::shared_ptr<ClassicClientClock> clock, std::uint64_t generation);

    const std::shared_ptr<ChannelsMailbox> box_;
    const std::shared_ptr<ClassicClientClock> clock_;
    bool online_ = false;
    std::vector<ClassicChannelSubscription> subscriptions_;
    std::string typed_;
    std::optional<ClassicChannelInfo> found_;
    std::optional<std::string> opened_;
    std::optional<ClassicChannelFeed> feed_;
    // Bumped by each new `feed_`; the post rows shown were made at
    // `shownFeed_`.
    std::uint64_t feedRevision_ = 0;
    std::uint64_t shownFeed_ = 0;
    std::optional<std::string> status_;
    bool busy_ = false;
    bool confirmLeave_ = false;
    std::shared_ptr<Work> work_;
    BackgroundTask poll_;
    std::uint64_t pollGeneration_ = 0;
    bool canWrite_ = false;
    std::string draft_;
    bool sending_ = false;
};

}  // namespace qel
