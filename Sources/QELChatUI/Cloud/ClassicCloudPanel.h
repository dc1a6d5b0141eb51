#pragma once

// The plain page of the private cloud: the cloud's policy for the session,
// the personal code field with a way to create a new code, the copy of
// chosen messages and attachments of one chat into a sealed archive in the
// cloud, the lists of cloud archives and of archives saved on this device,
// and the preview of an opened archive with the export of its files. Chat
// messages and files are never changed here. One operation runs at a time
// (`job`); a tap while one runs is ignored. Main thread only.

#include "QELChatUI/Horizon/HorizonCloudAccess.h"
#include "QELChatUI/Horizon/HorizonCodeClipboard.h"
#include "QELChatUI/Model/ClassicTask.h"
#include "QELWire/SecretText.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

class ClassicAccount;
class ClassicMailbox;

// What the panel reaches outside itself: the cloud, the device library and
// the chat selections of the session (through the My data access), and one
// chat's history a page at a time.
struct CloudPanelAccess {
    using History = std::function<asio::awaitable<StoredChatPage>(std::string, std::optional<MessageCursor>)>;
    std::shared_ptr<HorizonCloudAccess> cloud;
    History history;
};

// The production access over the signed-in session's account and mailbox.
std::shared_ptr<CloudPanelAccess> cloudPanelAccess(std::shared_ptr<ClassicAccount> account,
                                                   std::shared_ptr<ClassicMailbox> mailbox);

// One selectable history row: its record id and direction.
struct CloudRowID {
    Bytes id;
    RecordDirection direction = RecordDirection::incoming;
    friend auto operator<=>(const CloudRowID&, const CloudRowID&) = default;
    friend bool operator==(const CloudRowID&, const CloudRowID&) = default;
};

namespace CloudPanelTexts {
// The user text of a failed operation.
QString problem(std::exception_ptr error);
// The file name offered for saving a restored file.
QString exportName(const std::optional<std::string>& name);
// The quota line of a policy.
QString quota(const CloudR1Info& policy);
// Whether a history row can be chosen for a copy.
bool selectable(const StoredMessage& row);
}  // namespace CloudPanelTexts

class ClassicCloudPanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the My data screen")
    // Every fixed text of the page, by name.
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool copyOnly READ copyOnly NOTIFY changed)
    Q_PROPERTY(QString status READ statusText NOTIFY changed)
    Q_PROPERTY(bool hasPolicy READ hasPolicy NOTIFY changed)
    Q_PROPERTY(QString quotaLine READ quotaLine NOTIFY changed)
    Q_PROPERTY(QString temporaryLine READ temporaryLine NOTIFY changed)
    Q_PROPERTY(QString recovery READ recoveryText WRITE setRecovery NOTIFY changed)
    Q_PROPERTY(bool offersCreate READ offersCreate NOTIFY changed)
    Q_PROPERTY(QString offeredCode READ offeredText NOTIFY changed)
    // The chat picker: "Выбрать чат" first, then "@login" per chat.
    Q_PROPERTY(QStringList chatTitles READ chatTitles CONSTANT)
    Q_PROPERTY(int chatIndex READ chatIndex NOTIFY changed)
    // The lists below change, and the page makes their controls again,
    // only when what they hold changes: a control keeps its focus through
    // the panel's other changes.
    // The row toggles: maps with "row" (index for toggleRow) and "label".
    Q_PROPERTY(QVariantList rows READ shownRows NOTIFY rowsChanged)
    // The indexes of the chosen rows.
    Q_PROPERTY(QVariantList chosen READ chosenRows NOTIFY changed)
    Q_PROPERTY(bool hasOlder READ hasOlder NOTIFY changed)
    Q_PROPERTY(bool kindPicker READ kindPicker NOTIFY changed)
    Q_PROPERTY(int kindIndex READ kindIndex NOTIFY changed)
    Q_PROPERTY(bool pending READ hasPending NOTIFY changed)
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY changed)
    // Cloud archives: maps with "id", "date", "kind", "short".
    Q_PROPERTY(QVariantList remote READ shownRemote NOTIFY remoteChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    // Titles of the device archives' buttons.
    Q_PROPERTY(QStringList local READ shownLocal NOTIFY localChanged)
    Q_PROPERTY(bool hasRestored READ hasRestored NOTIFY changed)
    // The preview: messages as maps with "caption" and "text"; file names.
    Q_PROPERTY(QVariantList restoredMessages READ shownMessages NOTIFY restoredChanged)
    Q_PROPERTY(QStringList restoredFiles READ shownFiles NOTIFY restoredChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed)
    Q_PROPERTY(QString exportName READ exportName NOTIFY changed)
    // Where the exporter starts: the documents folder and `exportName`.
    Q_PROPERTY(QUrl exportUrl READ exportUrl NOTIFY changed)

public:
    ClassicCloudPanel(std::shared_ptr<CloudPanelAccess> access, std::vector<ChatSummary> chats,
                      std::shared_ptr<HorizonCodeClipboard> clipboard, QObject* parent = nullptr);
    ~ClassicCloudPanel() override;

    // The page came on screen: a refresh when no policy is known yet.
    Q_INVOKABLE void appear();
    // The page left the screen: the job is cancelled, the code and the
    // preview are dropped.
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void refresh();
    // "Ещё архивы".
    Q_INVOKABLE void more();
    // The chat picker's entry at `index` (0 = no chat).
    Q_INVOKABLE void chooseChat(int index);
    Q_INVOKABLE void toggleRow(int row);
    Q_INVOKABLE void older();
    // The storage-kind picker: 0 temporary, 1 permanent.
    Q_INVOKABLE void chooseKind(int index);
    Q_INVOKABLE void copy();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void dropAttempt();
    Q_INVOKABLE void restore(int index);
    Q_INVOKABLE void openLocal(int index);
    Q_INVOKABLE void createCode();
    Q_INVOKABLE void hideCode();
    void setRecovery(const QString& code);
    // A file of the preview goes to the file exporter.
    Q_INVOKABLE void exportFile(int index);
    // The exporter finished: saved to `target` (a local file URL), or not
    // (an empty URL).
    Q_INVOKABLE void exported(const QUrl& target);
    // Writes the file being exported to `target`; std::system_error on failure.
    void save(const std::filesystem::path& target) const;

    const std::optional<CloudR1Info>& policy() const noexcept { return policy_; }
    const std::vector<CloudR1Item>& remote() const noexcept { return remote_; }
    const std::vector<std::string>& local() const noexcept { return local_; }
    const std::optional<std::string>& next() const noexcept { return next_; }
    std::string_view recovery() const noexcept { return recovery_.view(); }
    const std::optional<std::string>& offered() const noexcept { return offered_; }
    CloudR1Kind kind() const noexcept { return kind_; }
    const std::string& peer() const noexcept { return peer_; }
    const std::vector<StoredMessage>& loaded() const noexcept { return rows_; }
    const std::set<CloudRowID>& selected() const noexcept { return selected_; }
    const std::optional<CloudR1Selection>& restored() const noexcept { return restored_; }
    const std::optional<QString>& status() const noexcept { return status_; }
    bool running() const { return job_ != nullptr; }
    const std::optional<CloudR1Archive>& pendingArchive() const noexcept { return pendingArchive_; }
    const std::optional<CloudR1File>& fileExport() const noexcept { return fileExport_; }

    QVariantMap texts() const;
    bool busy() const { return running(); }
    bool copyOnly() const;
    QString statusText() const { return status_.value_or(QString()); }
    bool hasPolicy() const { return policy_.has_value(); }
    QString quotaLine() const;
    QString temporaryLine() const;
    QString recoveryText() const;
    bool offersCreate() const;
    QString offeredText() const { return offered_ ? QString::fromStdString(*offered_) : QString(); }
    QStringList chatTitles() const;
    int chatIndex() const;
    QVariantList rowList() const;
    QVariantList chosenRows() const;
    bool hasOlder() const { return before_.has_value(); }
    bool kindPicker() const { return policy_ && policy_->temporarySeconds.has_value(); }
    int kindIndex() const { return kind_ == CloudR1Kind::temp ? 0 : 1; }
    bool hasPending() const { return pendingArchive_.has_value(); }
    bool canCopy() const;
    QVariantList remoteList() const;
    bool hasMore() const { return next_.has_value(); }
    QStringList localTitles() const;
    bool hasRestored() const { return restored_.has_value(); }
    QVariantList restoredMessages() const;
    QStringList restoredFiles() const;
    bool exporting() const noexcept { return exporting_; }
    QString exportName() const;
    QUrl exportUrl() const;
    // The lists as the page shows them.
    const QVariantList& shownRows() const noexcept { return rowsShown_; }
    const QVariantList& shownRemote() const noexcept { return remoteShown_; }
    const QStringList& shownLocal() const noexcept { return localShown_; }
    const QVariantList& shownMessages() const noexcept { return messagesShown_; }
    const QStringList& shownFiles() const noexcept { return filesShown_; }

Q_SIGNALS:
    void changed();
    void rowsChanged();
    void remoteChanged();
    void localChanged();
    void restoredChanged();

private:
    // Takes the lists' new contents where they differ from those shown.
    void followLists();
    using Operation = std::function<asio::awaitable<void>(ClassicCloudPanel&, std::shared_ptr<bool>)>;
    void run(Operation operation);
    asio::awaitable<void> refreshing(std::shared_ptr<bool> stopped);
    asio::awaitable<void> listing(std::string scope, std::string cursor, std::shared_ptr<bool> stopped);
    asio::awaitable<void> loadRows(std::string peer, std::optional<MessageCursor> before, std::shared_ptr<bool> stopped);
    asio::awaitable<void> copying(CloudR1Info policy, std::vector<StoredMessage> chosen, std::string peer,
                                  SecretText code, CloudR1Kind kind, std::shared_ptr<bool> stopped);
    asio::awaitable<void> finishSend(CloudR1Archive archive, CloudR1Kind kind, std::shared_ptr<bool> stopped);
    asio::awaitable<void> restoring(CloudR1Item item, std::string scope, SecretText code, std::shared_ptr<bool> stopped);
    asio::awaitable<void> opening(std::string id, std::string scope, SecretText code, std::shared_ptr<bool> stopped);
    asio::awaitable<CloudR1Selection> unseal(CloudR1Archive archive, SecretText code);
    void setStatus(std::optional<QString> status);
    void setOffered(std::optional<std::string> code);

    const std::shared_ptr<CloudPanelAccess> access_;
    const std::vector<ChatSummary> chats_;
    const std::shared_ptr<HorizonCodeClipboard> clipboard_;

    std::optional<CloudR1Info> policy_;
    std::vector<CloudR1Item> remote_;
    std::vector<std::string> local_;
    std::optional<std::string> next_;
    // The typed code. Every job takes a copy of its own in the same wiping
    // storage, so no copy of the code is left in memory it gives back.
    SecretText recovery_;
    std::optional<std::string> offered_;
    CloudR1Kind kind_ = CloudR1Kind::permanent;
    std::string peer_;
    std::vector<StoredMessage> rows_;
    std::optional<MessageCursor> before_;
    std::set<CloudRowID> selected_;
    std::optional<CloudR1Selection> restored_;
    std::optional<QString> status_;
    std::shared_ptr<ClassicTask> job_;
    std::shared_ptr<bool> jobStopped_;
    std::optional<CloudR1Archive> pendingArchive_;
    CloudR1Kind pendingKind_ = CloudR1Kind::permanent;
    std::optional<CloudR1File> fileExport_;
    bool exporting_ = false;
    QVariantList rowsShown_;
    QVariantList remoteShown_;
    QStringList localShown_;
    QVariantList messagesShown_;
    QStringList filesShown_;
};

}  // namespace qel
