#pragma once

#include "QELActor/Actor.h"
#include "QELChatUI/Groups/GroupFileDisk.h"
#include "QELChatUI/Groups/ClassicGroupRecordList.h"
#include "QELChatUI/Groups/GroupsMailbox.h"
#include "QELChatUI/Model/ClassicClientClock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// The groups page of the signed-in client. In list mode: the invitations
// waiting for an answer, the creation form and the user's groups; with a
// group open: its records with their chips and reaction menus, the composer
// with the file chooser, the saver of downloaded files, and the members
// panel with the leaders' actions. It owns no data: every fact comes from
// the session's mailbox, polled every 2 s. Main thread only.
//
// One exclusive action runs at a time (`busy`: answering, creating,
// opening, downloading, the members changes); a post or a file upload runs
// beside it (`sending`); reactions and member loading use neither. A kept
// task that is cancelled (the group closed, the page gone) still finishes
// its mailbox call and then only clears `busy`. Results for a group are
// applied only while that group is still the open one.
class ClassicGroupsView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the client view")
    Q_PROPERTY(bool online READ online NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(QString status READ statusText NOTIFY changed)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
    // List mode.
    Q_PROPERTY(bool groupOpen READ groupOpen NOTIFY changed)
    Q_PROPERTY(QVariantList invitations READ invitationRows NOTIFY changed)
    Q_PROPERTY(QVariantList groups READ groupRows NOTIFY changed)
    Q_PROPERTY(bool showsNoGroups READ showsNoGroups NOTIFY changed)
    Q_PROPERTY(bool answerEnabled READ answerEnabled NOTIFY changed)
    Q_PROPERTY(bool creating READ creating WRITE setCreating NOTIFY changed)
    Q_PROPERTY(QString newTitle READ newTitleText WRITE setNewTitle NOTIFY fieldsChanged)
    Q_PROPERTY(QString newLogins READ newLoginsText WRITE setNewLogins NOTIFY fieldsChanged)
    Q_PROPERTY(bool createEnabled READ createEnabled NOTIFY changed)
    // The open group.
    Q_PROPERTY(QString feedTitle READ feedTitle NOTIFY changed)
    Q_PROPERTY(bool hasEnded READ hasEnded NOTIFY changed)
    Q_PROPERTY(QString endedText READ endedText NOTIFY changed)
    Q_PROPERTY(QString memberCount READ memberCount NOTIFY changed)
    Q_PROPERTY(bool membersEnabled READ membersEnabled NOTIFY changed)
    Q_PROPERTY(QVariantList records READ recordRows NOTIFY recordsChanged)
    // The same rows as the page's list model, told row by row.
    Q_PROPERTY(qel::ClassicGroupRecordList* recordList READ recordList CONSTANT)
    Q_PROPERTY(bool showsNoRecords READ showsNoRecords NOTIFY changed)
    Q_PROPERTY(QString lastRecordId READ lastRecordId NOTIFY changed)
    Q_PROPERTY(bool showsComposer READ showsComposer NOTIFY changed)
    Q_PROPERTY(bool showsBlocked READ showsBlocked NOTIFY changed)
    Q_PROPERTY(QString blockedText READ blockedText NOTIFY changed)
    Q_PROPERTY(QString draft READ draftText WRITE setDraft NOTIFY fieldsChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY fieldsChanged)
    Q_PROPERTY(bool fileEnabled READ fileEnabled NOTIFY changed)
    Q_PROPERTY(bool downloadEnabled READ downloadEnabled NOTIFY changed)
    Q_PROPERTY(bool importing READ importing WRITE setImporting NOTIFY changed)
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed)
    Q_PROPERTY(QString exportName READ exportNameText NOTIFY changed)
    Q_PROPERTY(QUrl exportUrl READ exportUrl NOTIFY changed)
    // The members panel.
    Q_PROPERTY(bool showMembers READ showMembers NOTIFY changed)
    Q_PROPERTY(QVariantList members READ memberRows NOTIFY changed)
    Q_PROPERTY(bool leader READ leader NOTIFY changed)
    Q_PROPERTY(bool renaming READ renaming NOTIFY changed)
    Q_PROPERTY(QString newName READ newNameText WRITE setNewName NOTIFY fieldsChanged)
    Q_PROPERTY(QString inviteLogin READ inviteLoginText WRITE setInviteLogin NOTIFY fieldsChanged)
    Q_PROPERTY(bool inviteEnabled READ inviteEnabled NOTIFY fieldsChanged)
    Q_PROPERTY(QString leaveLabel READ leaveLabel NOTIFY changed)
    Q_PROPERTY(bool confirmLeave READ confirmLeave WRITE setConfirmLeave NOTIFY changed)
    Q_PROPERTY(QString confirmQuestion READ confirmQuestion NOTIFY changed)
    Q_PROPERTY(QString confirmButton READ confirmButton NOTIFY changed)

public:
    static constexpr std::uint64_t pollNanoseconds = 2'000'000'000;
    static constexpr const char* joining = "Вступаю…";
    static constexpr const char* declining = "Отклоняю…";
    static constexpr const char* creatingText = "Создаю группу…";
    static constexpr const char* noGroups = "Групп пока нет. Приглашения в группы появятся здесь.";
    static constexpr const char* noRecords = "Сообщений пока нет";
    static constexpr const char* waitingKey = "ждёт новый ключ группы";
    static constexpr const char* queuedText = "отправляется";
    static constexpr const char* defaultTitle = "Группа";
    static constexpr const char* defaultExportName = "file";
    static constexpr int titleMostScalars = 64;

    ClassicGroupsView(std::shared_ptr<GroupsMailbox> box, std::shared_ptr<ClassicClientClock> clock,
                      std::shared_ptr<GroupFileDisk> disk, QObject* parent = nullptr);
    ~ClassicGroupsView() override;

    // Input: whether the client model reports the server connection up.
    void setOnline(bool online);

    // The page appears (reload and the 2 s poll) and goes (the poll and
    // the running exclusive task cancelled).
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

    // List mode.
    Q_INVOKABLE void answer(const QString& key, bool join);
    Q_INVOKABLE void create();
    Q_INVOKABLE void open(const QString& group);
    Q_INVOKABLE void close();
    void reload();
    void startPolling();

    // The open group.
    Q_INVOKABLE void post();
    Q_INVOKABLE void attach(const QUrl& file);
    void attachPath(const std::filesystem::path& file);
    Q_INVOKABLE void download(const QString& id);
    // A chip or a menu entry: one code toggled; clearReactions takes every
    // own reaction off the record.
    Q_INVOKABLE void react(const QString& id, int code);
    Q_INVOKABLE void clearReactions(const QString& id);
    void react(const std::string& id, std::optional<std::uint32_t> pick);
    // The saver's answers.
    Q_INVOKABLE void exportTo(const QUrl& target);
    Q_INVOKABLE void exportClosed();

    // The members panel.
    Q_INVOKABLE void toggleMembers();
    Q_INVOKABLE void invite();
    Q_INVOKABLE void remove(const QString& login);
    Q_INVOKABLE void setRole(const QString& login, bool admin);
    Q_INVOKABLE void startRename();
    Q_INVOKABLE void cancelRename();
    Q_INVOKABLE void rename();
    // The confirmation's destructive button: deletes for the owner (as the
    // question asked), leaves for everyone else.
    Q_INVOKABLE void leaveOrDelete();

    void setCreating(bool open);
    void setNewTitle(const QString& text);
    void setNewLogins(const QString& text);
    void setDraft(const QString& text);
    void setImporting(bool shown);
    void setNewName(const QString& text);
    void setInviteLogin(const QString& text);
    void setConfirmLeave(bool shown);

    // The pure rules of the page.
    // The creation form's logins: cut at spaces, commas, semicolons, line
    // feeds and tabs, the non-empty parts in order, nothing else changed.
    static std::vector<std::string> loginsOf(const std::string& typed);
    // A new title: every run of white space one space, none at the ends.
    static std::string titleOf(const std::string& typed);
    // A login typed for an invitation without spaces and tabs at its ends.
    static std::string inviteeOf(const std::string& typed);
    // The second line of a group row.
    static std::string preview(const ClassicGroupSummary& summary);
    // The state line of an own record; none for others' records.
    static std::optional<std::string> stateOf(const ClassicGroupRecord& record);
    // The name proposed to the saver for a file record's name.
    static std::string exportNameOf(const std::string& recordText);
    // An action's error text.
    static std::string failureText(const std::exception_ptr& error);
    static std::string reactionFailureText(const std::exception_ptr& error);
    // The page's fixed labels by name ("join", "newGroup", "rights" …);
    // empty for a name it does not know.
    Q_INVOKABLE static QString label(const QString& key);
    // A record's time: "dd.MM HH:mm" in local time.
    static QString stamp(std::int64_t timeMS);

    // State, as the tests read it.
    bool online() const noexcept { return online_; }
    bool busy() const noexcept { return busy_; }
    bool sending() const noexcept { return sending_; }
    const std::optional<std::string>& status() const noexcept { return status_; }
    const std::optional<std::string>& opened() const noexcept { return opened_; }
    const std::optional<ClassicGroupFeed>& feed() const noexcept { return feed_; }
    const std::vector<ClassicGroupInvitation>& invitationList() const noexcept { return invitations_; }
    const std::vector<ClassicGroupSummary>& groupList() const noexcept { return groups_; }
    const std::optional<ClassicGroupMembers>& people() const noexcept { return people_; }
    const std::optional<GroupExportDocument>& exportFile() const noexcept { return exportFile_; }
    const std::string& exportName() const noexcept { return exportName_; }
    const std::string& me() const noexcept { return me_; }
    const std::string& draft() const noexcept { return draft_; }
    const std::string& newTitle() const noexcept { return newTitle_; }
    const std::string& newLogins() const noexcept { return newLogins_; }
    const std::string& newName() const noexcept { return newName_; }
    const std::string& inviteLogin() const noexcept { return inviteLogin_; }
    // What the members panel offers on one member's row.
    bool offersRole(const ClassicGroupMember& member) const;
    bool offersRemove(const ClassicGroupMember& member) const;
    std::string viewerRole() const;

    QString statusText() const;
    bool hasStatus() const noexcept { return status_.has_value(); }
    bool groupOpen() const noexcept { return opened_.has_value(); }
    QVariantList invitationRows() const;
    QVariantList groupRows() const;
    bool showsNoGroups() const noexcept { return groups_.empty(); }
    bool answerEnabled() const noexcept { return !busy_ && online_; }
    bool creating() const noexcept { return creating_; }
    QString newTitleText() const;
    QString newLoginsText() const;
    bool createEnabled() const noexcept { return !busy_ && online_; }
    QString feedTitle() const;
    bool hasEnded() const noexcept { return feed_ && feed_->ended; }
    QString endedText() const;
    QString memberCount() const;
    bool membersEnabled() const noexcept { return !busy_ && online_; }
    QVariantList recordRows() const;
    ClassicGroupRecordList* recordList() { return &recordList_; }
    bool showsNoRecords() const;
    QString lastRecordId() const;
    bool showsComposer() const noexcept { return feed_ && !feed_->ended && !feed_->blocked; }
    bool showsBlocked() const noexcept { return feed_ && !feed_->ended && feed_->blocked; }
    QString blockedText() const;
    QString draftText() const;
    bool sendEnabled() const;
    bool fileEnabled() const noexcept { return !sending_ && online_; }
    bool downloadEnabled() const noexcept { return !busy_ && online_; }
    bool importing() const noexcept { return importing_; }
    bool exporting() const noexcept { return exporting_; }
    QString exportNameText() const;
    QUrl exportUrl() const;
    bool showMembers() const noexcept { return showMembers_; }
    QVariantList memberRows() const;
    bool leader() const;
    bool renaming() const noexcept { return renaming_; }
    QString newNameText() const;
    QString inviteLoginText() const;
    bool inviteEnabled() const;
    QString leaveLabel() const;
    bool confirmLeave() const noexcept { return confirmLeave_; }
    QString confirmQuestion() const;
    QString confirmButton() const;

Q_SIGNALS:
    // The page's state. Each `changed` also tells `fieldsChanged`, and
    // `recordsChanged` when what the records show changed with it.
    void changed();
    // The record rows: only when the feed was taken anew, the connection
    // came or went or the own login changed.
    void recordsChanged();
    // The typed fields (draft, creation form, rename, invitation) and the
    // buttons they enable: a keystroke tells only this.
    void fieldsChanged();

private:
    // The kept exclusive task: cancelling it marks it so; its mailbox call
    // still runs to its end.
    struct Work {
        bool cancelled = false;
    };
    using Self = QPointer<ClassicGroupsView>;
    // One members change: what it asks of the mailbox, and the text it may
    // give back.
    using Change = std::function<asio::awaitable<std::optional<std::string>>(std::shared_ptr<GroupsMailbox>)>;

    std::shared_ptr<Work> beginWork();
    void cancelWork();
    void loadMembers(const std::string& group);
    void act(const std::string& group, Change change);
    std::string openTitle() const;
    // Every change of `feed_` goes through here, so that the records are
    // redrawn only when they may have changed.
    void takeFeed(std::optional<ClassicGroupFeed> feed);
    void noteChanged();

    static asio::awaitable<void> runReload(Self self, std::shared_ptr<GroupsMailbox> box);
    static asio::awaitable<void> runPoll(Self self, std::shared_ptr<GroupsMailbox> box,
                                         std::shared_ptr<ClassicClientClock> clock, std::uint64_t generation);
    static asio::awaitable<void> runAnswer(Self self, std::shared_ptr<GroupsMailbox> box, std::shared_ptr<Work> work,
                                           ClassicGroupInvitation invitation, bool join);
    static asio::awaitable<void> runCreate(Self self, std::shared_ptr<GroupsMailbox> box, std::shared_ptr<Work> work,
                                           std::string title, std::vector<std::string> members);
    static asio::awaitable<void> runOpen(Self self, std::shared_ptr<GroupsMailbox> box, std::shared_ptr<Work> work,
                                         std::string group);
    static asio::awaitable<void> runPost(Self self, std::shared_ptr<GroupsMailbox> box, std::string group,
                                         std::string text);
    static asio::awaitable<void> runAttach(Self self, std::shared_ptr<GroupsMailbox> box,
                                           std::shared_ptr<GroupFileDisk> disk, std::string group,
                                           std::filesystem::path file);
    static asio::awaitable<void> runDownload(Self self, std::shared_ptr<GroupsMailbox> box, std::shared_ptr<Work> work,
                                             std::string group, std::string id, std::string name);
    static asio::awaitable<void> runReact(Self self, std::shared_ptr<GroupsMailbox> box, std::string group,
                                          std::string id, std::optional<std::uint32_t> pick);
    static asio::awaitable<void> runMembers(Self self, std::shared_ptr<GroupsMailbox> box, std::string group);
    static asio::awaitable<void> runAct(Self self, std::shared_ptr<GroupsMailbox> box, std::shared_ptr<Work> work,
                                        std::string group, Change change);

    const std::shared_ptr<GroupsMailbox> box_;
    const std::shared_ptr<ClassicClientClock> clock_;
    const std::shared_ptr<GroupFileDisk> disk_;
    bool online_ = false;
    std::vector<ClassicGroupInvitation> invitations_;
    std::vector<ClassicGroupSummary> groups_;
    std::optional<std::string> opened_;
    std::optional<ClassicGroupFeed> feed_;
    // The row of each record of `feed_` (null until made), made for the
    // connection and the own login of `rowsOnline_` and `rowsMe_`: a new
    // feed keeps the rows of the records it keeps unchanged.
    mutable std::vector<QVariant> rowCache_;
    mutable bool rowsOnline_ = false;
    mutable std::string rowsMe_;
    ClassicGroupRecordList recordList_;
    QVariant rowOf(const ClassicGroupRecord& record) const;
    const std::vector<QVariant>& madeRows() const;
    // What the shown record rows were made from: the feed's revision, the
    // connection and the own login.
    std::uint64_t feedRevision_ = 0;
    struct RecordsSource {
        std::uint64_t feedRevision = 0;
        bool online = false;
        std::string me;
        bool operator==(const RecordsSource&) const = default;
    };
    RecordsSource shownRecords_;
    std::optional<std::string> status_;
    bool busy_ = false;
    std::shared_ptr<Work> work_;
    BackgroundTask poll_;
    std::uint64_t pollGeneration_ = 0;
    std::string draft_;
    bool sending_ = false;
    bool creating_ = false;
    std::string newTitle_;
    std::string newLogins_;
    bool showMembers_ = false;
    std::optional<ClassicGroupMembers> people_;
    std::string inviteLogin_;
    bool confirmLeave_ = false;
    // Whether the confirmation showing asks the owner about deleting.
    bool confirmOwner_ = false;
    bool importing_ = false;
    bool exporting_ = false;
    std::optional<GroupExportDocument> exportFile_;
    std::string exportName_ = defaultExportName;
    std::string me_;
    bool renaming_ = false;
    std::string newName_;
};

}  // namespace qel
