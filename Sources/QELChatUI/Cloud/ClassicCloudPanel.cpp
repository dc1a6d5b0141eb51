/*
 * Drives the cloud page as a set of short coroutine jobs. A user action checks its preconditions,
 * copies what it needs out of the panel and hands an operation to `run`, which holds the single
 * job slot and turns a failure into status text. The operation collects results in locals while it
 * awaits the cloud or the mailbox, then checks that the panel is alive and its own stop flag is
 * unset before it writes any member. Emitting `changed` is what carries new state to the page: the
 * panel listens to its own signal and derives the separate list signals from it.
 */
#include "QELChatUI/Cloud/ClassicCloudPanel.h"

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatPreviewFile.h"
#include "QELChatUI/ChatList/ClassicChatTime.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <system_error>

namespace qel {

namespace {

const QString readOnlyText = QStringLiteral("Сейчас можно только восстанавливать копии.");
const QString unavailableText = QStringLiteral("Облако недоступно для этого сеанса.");
const QString wrongCodeText = QStringLiteral("Проверь личный код облака.");
const QString tooLargeText = QStringLiteral("Выбор слишком большой или вложение ещё не скачано.");
const QString otherText = QStringLiteral("Операция не завершилась. Выбранные оригиналы доступны на устройстве.");
const QString createFailedText = QStringLiteral("Не удалось создать код облака.");
const QString copiedText = QStringLiteral("Копия сохранена. Оригиналы на устройстве.");
const QString restoredText = QStringLiteral("Архив восстановлен и сохранён на устройстве.");
const QString attachmentText = QStringLiteral("Вложение");

// The choice is kept by id and direction, not by index, so it is looked up again against whatever
// `rows_` holds at the time.
CloudRowID rowID(const StoredMessage& row) { return {row.id, row.direction}; }

// Cuts by bytes; an id of twelve bytes or fewer comes back whole, since `substr` clamps the
// length.
QString firstTwelve(const std::string& text) { return QString::fromStdString(text.substr(0, 12)); }

// A job's own copy of the code, shared by the copies of its operation (an
// operation is copyable) and wiped when the last of them goes.
using SharedCode = std::shared_ptr<const SecretText>;

Secret secretOf(const SecretText& code) {
    const std::string_view text = code.view();
    return Secret(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Thrown inside a job that finds itself cancelled; never shown.
struct Cancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

}  // namespace

// Texts

QString CloudPanelTexts::problem(std::exception_ptr error) {
    try {
        // Rethrowing is how the concrete type is recovered from an `exception_ptr`. The pointer
        // must not be null; `run` calls this only when it has caught something.
        std::rethrow_exception(std::move(error));
    } catch (const CloudR1Error& e) {
        // Codes without a text of their own, such as the `changed` that `listing` throws, share
        // the general message with every foreign exception.
        switch (e.code()) {
        case CloudR1Error::Code::unavailable: return unavailableText;
        case CloudR1Error::Code::readOnly: return readOnlyText;
        case CloudR1Error::Code::wrongCode: return wrongCodeText;
        case CloudR1Error::Code::tooLarge: return tooLargeText;
        default: return otherText;
        }
    } catch (...) {
        return otherText;
    }
}

// Reduces a name stored in an archive to its last component before it is used in a path.
// "a/b:c.txt" gives "c.txt"; "dir/" leaves nothing after the cut and "x/.." leaves "..", so both
// fall back to the default name, as a missing name does.
QString CloudPanelTexts::exportName(const std::optional<std::string>& name) {
    if (!name) return attachmentText;
    const auto cut = name->find_last_of("/:\\");
    const std::string last = cut == std::string::npos ? *name : name->substr(cut + 1);
    if (last.empty() || last == "." || last == "..") return attachmentText;
    return ChatAttachmentMedia::savedName(QString::fromStdString(last), attachmentText);
}

// Both figures must be present for the line to be printed. A present zero still counts as a
// figure, so a full cloud shows 0 free and not the "not assigned" text.
QString CloudPanelTexts::quota(const CloudR1Info& policy) {
    if (!policy.quota || !policy.free) return QStringLiteral("Квота ещё не назначена");
    return QStringLiteral("Свободно %1 из %2 байт").arg(*policy.free).arg(*policy.quota);
}

// Notes, rows without content and kinds other than text and file are left out. The list and the
// toggle both ask here, so a row that is not shown cannot be chosen by its index either.
bool CloudPanelTexts::selectable(const StoredMessage& row) {
    if (!row.content || row.direction == RecordDirection::note) return false;
    return row.content->kind == "text" || row.content->kind == "file";
}

// The panel

ClassicCloudPanel::ClassicCloudPanel(std::shared_ptr<CloudPanelAccess> access, std::vector<ChatSummary> chats,
                                     std::shared_ptr<HorizonCodeClipboard> clipboard, QObject* parent)
    : QObject(parent), access_(std::move(access)), chats_(std::move(chats)), clipboard_(std::move(clipboard)) {
    // Code that alters a list just emits `changed`; `followLists` then works out which list
    // signals are due.
    connect(this, &ClassicCloudPanel::changed, this, &ClassicCloudPanel::followLists);
}

// Rebuilds each list and compares it with the one last shown. The stored copy is replaced before
// the signal goes out, because the property getters return that copy and a handler would otherwise
// read the old list.
void ClassicCloudPanel::followLists() {
    if (QVariantList now = rowList(); now != rowsShown_) {
        rowsShown_ = std::move(now);
        Q_EMIT rowsChanged();
    }
    if (QVariantList now = remoteList(); now != remoteShown_) {
        remoteShown_ = std::move(now);
        Q_EMIT remoteChanged();
    }
    if (QStringList now = localTitles(); now != localShown_) {
        localShown_ = std::move(now);
        Q_EMIT localChanged();
    }
    // Messages and file names share one notify signal, so a difference in either replaces both.
    QVariantList messages = restoredMessages();
    QStringList files = restoredFiles();
    if (messages != messagesShown_ || files != filesShown_) {
        messagesShown_ = std::move(messages);
        filesShown_ = std::move(files);
        Q_EMIT restoredChanged();
    }
}

ClassicCloudPanel::~ClassicCloudPanel() {
    // The flag is set before the cancel, so a coroutine that resumes because of the cancel already
    // finds it true and leaves the panel alone.
    if (jobStopped_) *jobStopped_ = true;
    if (job_) job_->cancel();
    if (clipboard_ && offered_) clipboard_->watch(std::nullopt);
    if (offered_) Secret::wipe(*offered_);
}

// Starts an operation if the job slot is free, and drops it otherwise. Each job has a stop flag of
// its own instead of a common one. Say a download is running when the page disappears and comes
// back, and a refresh starts: the download's flag is true and the refresh's is false, so the late
// download returns early and cannot clear the slot or status that now belong to the refresh.
void ClassicCloudPanel::run(Operation operation) {
    if (job_) return;
    status_.reset();
    auto stopped = std::make_shared<bool>(false);
    jobStopped_ = stopped;
    QPointer<ClassicCloudPanel> weak(this);
    job_ = ClassicTask::spawn([weak, stopped, operation = std::move(operation)]() -> asio::awaitable<void> {
        // The panel may be gone or the job stopped before the coroutine gets its first turn.
        if (!weak || *stopped) co_return;
        std::exception_ptr failure;
        try {
            // The operation is called inside the try block, so what it throws when called and what
            // it throws when awaited reach the same handlers.
            auto running = operation(*weak, stopped);
            co_await std::move(running);
        } catch (const Cancelled&) {
        } catch (...) {
            failure = std::current_exception();
        }
        // Everything may have changed during the await, so the check is repeated. A job stopped by
        // `disappear` reports no failure and leaves `job_` as it is, since the slot may already
        // hold another job.
        if (!weak || *stopped) co_return;
        // On success the status is left alone, which keeps a text the operation set itself, such
        // as the one from `finishSend`.
        if (failure) weak->status_ = CloudPanelTexts::problem(failure);
        weak->job_.reset();
        weak->jobStopped_.reset();
        Q_EMIT weak->changed();
    });
    // Tells the page that it is busy and that the previous status is gone.
    Q_EMIT changed();
}

// The policy outlives `disappear`, so coming back to the page does not ask the cloud again.
void ClassicCloudPanel::appear() {
    if (!policy_) refresh();
}

// Unlike the destructor, this also empties the job slot, so a new operation can start at once
// without waiting for the cancelled one to unwind. A pending archive is kept on purpose of
// `retry`: it is already sealed and can be sent without the code wiped here.
void ClassicCloudPanel::disappear() {
    if (jobStopped_) *jobStopped_ = true;
    if (job_) job_->cancel();
    job_.reset();
    jobStopped_.reset();
    recovery_.wipe();
    setOffered(std::nullopt);
    restored_.reset();
    fileExport_.reset();
    exporting_ = false;
    selected_.clear();
    rows_.clear();
    Q_EMIT changed();
}

void ClassicCloudPanel::refresh() {
    run([](ClassicCloudPanel& p, std::shared_ptr<bool> stopped) { return p.refreshing(std::move(stopped)); });
}

// Gathers the policy, the first page and the device ids in locals and stores them together at the
// end. If any of the three requests fails, the page keeps its previous lists whole.
asio::awaitable<void> ClassicCloudPanel::refreshing(std::shared_ptr<bool> stopped) {
    QPointer<ClassicCloudPanel> self(this);
    // A shared copy taken before the first suspension, so the later requests do not reach through
    // a panel that may have gone meanwhile.
    auto cloud = access_->cloud;
    auto asking = cloud->info();
    const CloudR1Info info = co_await std::move(asking);
    auto listing = cloud->list(info.scope, std::nullopt);
    CloudR1Replies::Page page = co_await std::move(listing);
    auto reading = cloud->ids(info.scope);
    std::vector<std::string> ids = co_await std::move(reading);
    // From here on members are written, so this check has to come first; `self` is tested before
    // anything that needs `this`.
    if (!self || *stopped) throw Cancelled();
    policy_ = info;
    // Without a temporary term `chooseKind` refuses every change, so a temporary choice left from
    // an earlier policy could not be undone by the user.
    if (!info.temporarySeconds) kind_ = CloudR1Kind::permanent;
    remote_ = std::move(page.items);
    // Paging starts over together with the replaced list; an old cursor would not belong to it.
    next_ = std::move(page.next);
    local_ = std::move(ids);
}

void ClassicCloudPanel::more() {
    if (!policy_ || !next_) return;
    run([scope = policy_->scope, cursor = *next_](ClassicCloudPanel& p, std::shared_ptr<bool> stopped) {
        return p.listing(scope, cursor, std::move(stopped));
    });
}

asio::awaitable<void> ClassicCloudPanel::listing(std::string scope, std::string cursor, std::shared_ptr<bool> stopped) {
    QPointer<ClassicCloudPanel> self(this);
    auto cloud = access_->cloud;
    auto asking = cloud->list(std::move(scope), std::move(cursor));
    CloudR1Replies::Page page = co_await std::move(asking);
    if (!self || *stopped) throw Cancelled();
    // A page that repeats an archive already listed is refused as a whole, before anything is
    // stored. With a and b listed, a page of b and c adds nothing, and the cursor stays where it
    // was.
    for (const auto& item : page.items)
        if (std::any_of(remote_.begin(), remote_.end(), [&](const CloudR1Item& r) { return r.id == item.id; }))
            throw CloudR1Error(CloudR1Error::Code::changed);
    remote_.insert(remote_.end(), page.items.begin(), page.items.end());
    next_ = std::move(page.next);
}

void ClassicCloudPanel::chooseChat(int index) {
    // Checked here and not left to `run`, because the chat is switched before the load starts: a
    // dropped load would leave the new chat with no rows.
    if (job_) return;
    std::string chosen;
    // Entry 0 is the prompt, so entry 3 means `chats_[2]`. Zero, negative and too large indexes
    // all leave `chosen` empty, which means no chat.
    if (index > 0 && static_cast<std::size_t>(index) <= chats_.size()) chosen = chats_[static_cast<std::size_t>(index) - 1].peer;
    if (chosen == peer_) return;
    peer_ = chosen;
    selected_.clear();
    rows_.clear();
    before_.reset();
    Q_EMIT changed();
    if (!peer_.empty())
        run([peer = peer_](ClassicCloudPanel& p, std::shared_ptr<bool> stopped) {
            return p.loadRows(peer, std::nullopt, std::move(stopped));
        });
}

void ClassicCloudPanel::older() {
    if (peer_.empty() || !before_) return;
    run([peer = peer_, before = *before_](ClassicCloudPanel& p, std::shared_ptr<bool> stopped) {
        return p.loadRows(peer, before, std::move(stopped));
    });
}

asio::awaitable<void> ClassicCloudPanel::loadRows(std::string peer, std::optional<MessageCursor> before,
                                                  std::shared_ptr<bool> stopped) {
    QPointer<ClassicCloudPanel> self(this);
    auto reading = access_->history(peer, before);
    StoredChatPage page = co_await std::move(reading);
    if (!self || *stopped) throw Cancelled();
    // A second guard beside the stop flag: rows of one chat must not be appended under another.
    if (peer_ != peer) co_return;
    // Older rows go to the end, so the indexes the page already holds for `toggleRow` stay valid.
    rows_.insert(rows_.end(), page.records.begin(), page.records.end());
    // An empty cursor marks the start of the history; `hasOlder` turns false and `older` does
    // nothing.
    before_ = page.before;
}

// `row` is an index into `rows_`, not a position in the shorter list on screen. Toggling is
// refused during a job, so the choice cannot shift under a running copy, which clears it when it
// succeeds.
void ClassicCloudPanel::toggleRow(int row) {
    if (job_ || row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
    const StoredMessage& message = rows_[static_cast<std::size_t>(row)];
    if (!CloudPanelTexts::selectable(message)) return;
    const CloudRowID id = rowID(message);
    // `erase` returns how many entries it removed; zero means the row was not chosen, so it is
    // added.
    if (!selected_.erase(id)) selected_.insert(id);
    Q_EMIT changed();
}

// Also refused while an archive is pending, because that attempt goes out with the kind recorded
// for it in `pendingKind_`.
void ClassicCloudPanel::chooseKind(int index) {
    if (job_ || pendingArchive_ || !kindPicker()) return;
    kind_ = index == 0 ? CloudR1Kind::temp : CloudR1Kind::permanent;
    Q_EMIT changed();
}

void ClassicCloudPanel::copy() {
    // `canCopy` also establishes that `policy_` holds a value, which the capture below
    // dereferences.
    if (!canCopy()) return;
    // Collected by walking `rows_`, so the messages are passed on in loaded order and not in the
    // order of taps or of the set.
    std::vector<StoredMessage> chosen;
    for (const auto& row : rows_)
        if (selected_.contains(rowID(row))) chosen.push_back(row);
    run([policy = *policy_, chosen = std::move(chosen), peer = peer_,
         code = std::make_shared<const SecretText>(recovery_.copy()),
         kind = kind_](ClassicCloudPanel& p, std::shared_ptr<bool> stopped) {
        return p.copying(policy, chosen, peer, code->copy(), kind, std::move(stopped));
    });
}

// Gathers the chosen content, seals it off the main thread and uploads the result. The policy's
// scope and object limit were captured with the tap, so one attempt uses the same values
// throughout.
asio::awaitable<void> ClassicCloudPanel::copying(CloudR1Info policy, std::vector<StoredMessage> chosen,
                                                 std::string peer, SecretText code, CloudR1Kind kind,
                                                 std::shared_ptr<bool> stopped) {
    QPointer<ClassicCloudPanel> self(this);
    auto cloud = access_->cloud;
    auto gathering = cloud->selection(std::move(chosen), std::move(peer), policy.maxObject);
    CloudR1Selection selection = co_await std::move(gathering);
    // The sealing closure runs on another thread and shares ownership of its inputs, so they stay
    // alive however this coroutine ends.
    auto picked = std::make_shared<const CloudR1Selection>(std::move(selection));
    const SharedCode key = std::make_shared<const SecretText>(std::move(code));
    auto sealing = horizonOffMain<CloudR1Archive>(*cloud, [picked, key, policy] {
        return CloudR1Archive::make(*picked, policy.scope, key->view(), policy.maxObject);
    });
    CloudR1Archive archive = co_await std::move(sealing);
    if (!self || *stopped) throw Cancelled();
    // Recorded before the upload begins. If the upload fails, the very same sealed archive is
    // still here for `retry`, and `canCopy` stays false until it is sent or dropped.
    pendingArchive_ = archive;
    pendingKind_ = kind;
    // Shows the pending attempt while the upload is still running; `run` emits again only when the
    // job ends.
    Q_EMIT changed();
    auto sending = finishSend(std::move(archive), kind, stopped);
    co_await std::move(sending);
}

// The common tail of a first copy and a retry. A failed upload throws out of the await, so the
// pending archive and the choice of rows survive it.
asio::awaitable<void> ClassicCloudPanel::finishSend(CloudR1Archive archive, CloudR1Kind kind,
                                                    std::shared_ptr<bool> stopped) {
    QPointer<ClassicCloudPanel> self(this);
    auto cloud = access_->cloud;
    auto uploading = cloud->upload(std::move(archive), kind);
    const CloudR1Item item = co_await std::move(uploading);
    if (!self || *stopped) throw Cancelled();
    pendingArchive_.reset();
    selected_.clear();
    // Removing an entry with the same id first keeps a repeated upload from appearing twice: a, b,
    // c with b sent again becomes b, a, c.
    std::erase_if(remote_, [&](const CloudR1Item& r) { return r.id == item.id; });
    remote_.insert(remote_.begin(), item);
    status_ = copiedText;
}

// Needs neither the code nor the chosen rows, since the archive was sealed by the first attempt.
void ClassicCloudPanel::retry() {
    if (!pendingArchive_) return;
    run([archive = *pendingArchive_, kind = pendingKind_](ClassicCloudPanel& p, std::shared_ptr<bool> stopped) {
        return p.finishSend(archive, kind, std::move(stopped));
    });
}

void ClassicCloudPanel::dropAttempt() {
    // While a job runs it may be uploading this very archive, so the attempt can be closed only
    // between jobs. The chosen rows stay chosen.
    if (job_ || !pendingArchive_) return;
    pendingArchive_.reset();
    Q_EMIT changed();
}

void ClassicCloudPanel::restore(int index) {
    if (!policy_ || recovery_.empty() || index < 0 || static_cast<std::size_t>(index) >= remote_.size()) return;
    // The item is copied out of the list, so a later change of `remote_` cannot alter which
    // archive is restored.
    run([item = remote_[static_cast<std::size_t>(index)], scope = policy_->scope,
         code = std::make_shared<const SecretText>(recovery_.copy())](ClassicCloudPanel& p,
                                                                      std::shared_ptr<bool> stopped) {
        return p.restoring(item, scope, code->copy(), std::move(stopped));
    });
}

// Opens an archive off the main thread. The archive and the code are held through shared pointers
// to const, as the closure must keep them alive while it works. Panel state is not changed here;
// the callers store the result after their own check.
asio::awaitable<CloudR1Selection> ClassicCloudPanel::unseal(CloudR1Archive archive, SecretText code) {
    auto shared = std::make_shared<const CloudR1Archive>(std::move(archive));
    const SharedCode key = std::make_shared<const SecretText>(std::move(code));
    auto opening = horizonOffMain<CloudR1Selection>(*access_->cloud, [shared, key] { return shared->open(key->view()); });
    CloudR1Selection out = co_await std::move(opening);
    co_return out;
}

// Downloads, opens, then keeps the archive on the device, in that order: an archive the code does
// not open throws before `keep` and is not stored.
asio::awaitable<void> ClassicCloudPanel::restoring(CloudR1Item item, std::string scope, SecretText code,
                                                   std::shared_ptr<bool> stopped) {
    QPointer<ClassicCloudPanel> self(this);
    auto cloud = access_->cloud;
    // Uses the code here, before the call to `unseal` moves it away.
    auto downloading = cloud->download(std::move(item), scope, secretOf(code));
    CloudR1Archive archive = co_await std::move(downloading);
    // Passes a copy of the archive, because the original is still needed for `keep`.
    auto opening = unseal(archive, std::move(code));
    CloudR1Selection selection = co_await std::move(opening);
    auto keeping = cloud->keep(scope, std::move(archive));
    co_await std::move(keeping);
    // Read again after `keep`, so the device list takes in the archive just stored.
    auto reading = cloud->ids(scope);
    std::vector<std::string> ids = co_await std::move(reading);
    if (!self || *stopped) throw Cancelled();
    local_ = std::move(ids);
    restored_ = std::move(selection);
    status_ = restoredText;
}

void ClassicCloudPanel::openLocal(int index) {
    if (!policy_ || recovery_.empty() || index < 0 || static_cast<std::size_t>(index) >= local_.size()) return;
    run([id = local_[static_cast<std::size_t>(index)], scope = policy_->scope,
         code = std::make_shared<const SecretText>(recovery_.copy())](ClassicCloudPanel& p,
                                                                      std::shared_ptr<bool> stopped) {
        return p.opening(id, scope, code->copy(), std::move(stopped));
    });
}

// The device counterpart of `restoring`: the archive is read from local storage, so there is
// nothing to keep and the list of ids does not change.
asio::awaitable<void> ClassicCloudPanel::opening(std::string id, std::string scope, SecretText code,
                                                 std::shared_ptr<bool> stopped) {
    QPointer<ClassicCloudPanel> self(this);
    auto reading = access_->cloud->read(std::move(scope), std::move(id));
    CloudR1Archive archive = co_await std::move(reading);
    auto opening = unseal(std::move(archive), std::move(code));
    CloudR1Selection selection = co_await std::move(opening);
    if (!self || *stopped) throw Cancelled();
    restored_ = std::move(selection);
}

void ClassicCloudPanel::createCode() {
    if (job_ || !offersCreate()) return;
    try {
        const Secret code = CloudR1Archive::newRecoveryCode();
        // A view into `code`, valid only while that object lives; both setters below run within
        // its scope.
        const std::string_view text = textOf(code.view());
        setRecovery(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        setOffered(std::string(text));
    } catch (...) {
        setStatus(createFailedText);
    }
    Q_EMIT changed();
}

// Only the displayed code goes. The same code stays in `recovery_`, so copying and restoring still
// work.
void ClassicCloudPanel::hideCode() {
    setOffered(std::nullopt);
    Q_EMIT changed();
}

// The one place that assigns `offered_`, so wiping the old value and informing the clipboard
// watcher go with every change.
void ClassicCloudPanel::setOffered(std::optional<std::string> code) {
    // The code shown before goes wiped.
    if (offered_) Secret::wipe(*offered_);
    offered_ = std::move(code);
    // A shown code the user copies by selecting it leaves the clipboard
    // 120 s after it got there; hiding it keeps a running expiry going.
    if (clipboard_) clipboard_->watch(offered_);
}

void ClassicCloudPanel::setRecovery(const QString& code) {
    std::string text = code.toStdString();
    // Covers this plain copy on the early return below as well as at the end.
    WipeTextOnExit wipeText{text};
    // A bound field may write back the text it was just given; without this test that would close
    // the preview and emit `changed` again.
    if (text == recovery_.view()) return;
    // The old code goes wiped as the new one takes its place.
    recovery_ = SecretText(text);
    // A preview opened with the previous code does not stay on screen under the new one.
    restored_.reset();
    Q_EMIT changed();
}

QString ClassicCloudPanel::recoveryText() const {
    const std::string_view text = recovery_.view();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void ClassicCloudPanel::exportFile(int index) {
    if (!restored_ || index < 0 || static_cast<std::size_t>(index) >= restored_->files.size()) return;
    // A copy of the file, so an export under way does not depend on the preview, which a new code
    // closes.
    fileExport_ = restored_->files[static_cast<std::size_t>(index)];
    exporting_ = true;
    Q_EMIT changed();
}

// An empty URL is not a local file, so a dismissed exporter skips the save and goes straight to
// the cleanup. Both paths end the export, including after a failed save.
void ClassicCloudPanel::exported(const QUrl& target) {
    if (fileExport_ && target.isLocalFile()) {
        try {
            save(target.toLocalFile().toStdString());
        } catch (const std::exception&) {
            setStatus(otherText);
        }
    }
    fileExport_.reset();
    exporting_ = false;
    Q_EMIT changed();
}

void ClassicCloudPanel::save(const std::filesystem::path& target) const {
    if (!fileExport_) return;
    // Written as a private copy first and renamed over the chosen place, so
    // a link there is replaced itself and whatever it points to stays.
    const auto& bytes = fileExport_->bytes;
    // The array borrows the storage of `fileExport_`, which must stay unchanged until the copy has
    // been made.
    const QByteArray data =  // the bytes themselves, not a copy left unwiped
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    // Held in a named variable so that the private copy exists until the move below has finished.
    const std::shared_ptr<ChatPreviewFile> copy = ChatPreviewFile::make(data, exportName());
    chatMoveSaved(copy->url(), target);
}

// For changes outside a job. Operations assign `status_` directly, as `run` emits `changed` when
// they end.
void ClassicCloudPanel::setStatus(std::optional<QString> status) {
    status_ = std::move(status);
    Q_EMIT changed();
}

// What the page shows

QVariantMap ClassicCloudPanel::texts() const {
    return {
        {QStringLiteral("header"), QStringLiteral("Пробный доступ к облаку. QEL создаёт копии и сохраняет оригиналы.")},
        {QStringLiteral("readOnly"), readOnlyText},
        {QStringLiteral("codePlaceholder"), QStringLiteral("Личный код облака")},
        {QStringLiteral("createCode"), QStringLiteral("Создать личный код")},
        {QStringLiteral("keepCode"), QStringLiteral("Сохрани этот код. Он нужен на новом устройстве.")},
        {QStringLiteral("hideCode"), QStringLiteral("Скрыть код")},
        {QStringLiteral("copyTitle"), QStringLiteral("Копировать в облако")},
        {QStringLiteral("chat"), QStringLiteral("Чат")},
        {QStringLiteral("older"), QStringLiteral("Более ранние сообщения")},
        {QStringLiteral("permanentOnly"), QStringLiteral("Постоянное хранение")},
        {QStringLiteral("section"), QStringLiteral("Раздел")},
        {QStringLiteral("temporary"), QStringLiteral("Временный")},
        {QStringLiteral("permanent"), QStringLiteral("Постоянный")},
        {QStringLiteral("retry"), QStringLiteral("Повторить загрузку той же копии")},
        {QStringLiteral("dropAttempt"), QStringLiteral("Закрыть попытку")},
        {QStringLiteral("copy"), QStringLiteral("Копировать выбранное")},
        {QStringLiteral("cloudTitle"), QStringLiteral("Облачные копии")},
        {QStringLiteral("noArchives"), QStringLiteral("Архивов пока нет.")},
        {QStringLiteral("restore"), QStringLiteral("Восстановить копию")},
        {QStringLiteral("more"), QStringLiteral("Ещё архивы")},
        {QStringLiteral("localTitle"), QStringLiteral("Сохранённые на этом устройстве")},
        {QStringLiteral("restoredTitle"), QStringLiteral("Восстановленный архив")},
        {QStringLiteral("refresh"), QStringLiteral("Обновить список")},
    };
}

bool ClassicCloudPanel::copyOnly() const { return access_->cloud->access() == ClassicCloudAccess::copyOnly; }

QString ClassicCloudPanel::quotaLine() const { return policy_ ? CloudPanelTexts::quota(*policy_) : QString(); }

QString ClassicCloudPanel::temporaryLine() const {
    if (!policy_ || !policy_->temporarySeconds) return {};
    return QStringLiteral("Срок новой временной копии: %1 с").arg(*policy_->temporarySeconds);
}

// Stays false until the policy has arrived, so no code is offered while it is unknown whether the
// policy carries a key tag.
bool ClassicCloudPanel::offersCreate() const { return policy_ && copyOnly() && !policy_->keyTag; }

// The prompt at entry 0 shifts the chats by one: `chats_[1]` is entry 2. `chooseChat` and
// `chatIndex` rely on the same shift.
QStringList ClassicCloudPanel::chatTitles() const {
    QStringList out{QStringLiteral("Выбрать чат")};
    for (const auto& chat : chats_) out << QStringLiteral("@") + QString::fromStdString(chat.peer);
    return out;
}

int ClassicCloudPanel::chatIndex() const {
    if (peer_.empty()) return 0;
    for (std::size_t i = 0; i < chats_.size(); ++i)
        if (chats_[i].peer == peer_) return static_cast<int>(i) + 1;
    return 0;
}

// Each entry carries its index in `rows_`, since skipped rows leave gaps. A text, a note and a
// file give entries with "row" 0 and 2, and `toggleRow(2)` then reaches the file.
QVariantList ClassicCloudPanel::rowList() const {
    QVariantList out;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const StoredMessage& row = rows_[i];
        if (!CloudPanelTexts::selectable(row)) continue;
        // Text wins over the kind: a file row that has text is labelled with it, and other rows
        // get the general attachment label.
        const QString label = row.content->text ? QString::fromStdString(*row.content->text) : attachmentText;
        out.append(QVariantMap{{QStringLiteral("row"), static_cast<int>(i)}, {QStringLiteral("label"), label}});
    }
    return out;
}

QVariantList ClassicCloudPanel::chosenRows() const {
    QVariantList out;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (selected_.contains(rowID(rows_[i]))) out.append(static_cast<int>(i));
    return out;
}

// Every condition for a new copy in one place, used by the button and by `copy` itself. A pending
// archive blocks it, so an unfinished attempt has to be retried or closed first.
bool ClassicCloudPanel::canCopy() const {
    return !job_ && policy_ && policy_->quota && !recovery_.empty() && !selected_.empty() && !pendingArchive_ &&
           copyOnly();
}

// Keeps the order of `remote_` and skips nothing, so a position in this list is the index
// `restore` expects.
QVariantList ClassicCloudPanel::remoteList() const {
    QVariantList out;
    for (const auto& item : remote_) {
        const QString date = QString::fromStdString(ClassicChatTime::mediumDate(item.committedAt * 1000));
        const QString kind =
            item.expiresAt ? QStringLiteral("Временный до ") +
                                 QString::fromStdString(ClassicChatTime::mediumDate(*item.expiresAt * 1000) + " " +
                                                        ClassicChatTime::timeOfDay(*item.expiresAt * 1000))
                           : QStringLiteral("Постоянный");
        out.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(item.id)},
                               {QStringLiteral("date"), date},
                               {QStringLiteral("kind"), kind},
                               {QStringLiteral("short"), firstTwelve(item.id)}});
    }
    return out;
}

// One title per id in the same order, which lets `openLocal` take the button's position as its
// index.
QStringList ClassicCloudPanel::localTitles() const {
    QStringList out;
    for (const auto& id : local_) out << QStringLiteral("Открыть архив ") + firstTwelve(id);
    return out;
}

QVariantList ClassicCloudPanel::restoredMessages() const {
    QVariantList out;
    if (!restored_) return out;
    for (const auto& m : restored_->messages) {
        // Only the exact value "in" reads as incoming; any other direction is captioned as
        // outgoing.
        const QString caption = QString::fromStdString(m.chat) + QStringLiteral(" · ") +
                                (m.direction == "in" ? QStringLiteral("Входящее") : QStringLiteral("Исходящее"));
        out.append(QVariantMap{{QStringLiteral("caption"), caption}, {QStringLiteral("text"), QString::fromStdString(m.text)}});
    }
    return out;
}

// The order matches `restored_->files`, so the position of a name is the index for `exportFile`.
QStringList ClassicCloudPanel::restoredFiles() const {
    QStringList out;
    if (restored_)
        for (const auto& f : restored_->files) out << QString::fromStdString(f.name);
    return out;
}

// With no export under way this gives the default attachment name, so the property has a usable
// value at all times.
QString ClassicCloudPanel::exportName() const {
    return CloudPanelTexts::exportName(fileExport_ ? std::optional<std::string>(fileExport_->name) : std::nullopt);
}

QUrl ClassicCloudPanel::exportUrl() const {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QUrl::fromLocalFile(folder + QStringLiteral("/") + exportName());
}

// The production access

std::shared_ptr<CloudPanelAccess> cloudPanelAccess(std::shared_ptr<ClassicAccount> account,
                                                   std::shared_ptr<ClassicMailbox> mailbox) {
    auto out = std::make_shared<CloudPanelAccess>();
    out->cloud = horizonCloudAccess(std::move(account), mailbox);
    // The closure holds its own reference to the mailbox, which therefore lives at least as long
    // as the access object; this is why the mailbox is copied, not moved, in the line above.
    out->history = [mailbox](std::string peer, std::optional<MessageCursor> before) {
        return mailbox->history(std::move(peer), before);
    };
    return out;
}

}  // namespace qel
