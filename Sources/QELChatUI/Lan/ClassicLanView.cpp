/*
 * Turns the LAN desk's state into the texts, flags and rows a screen shows, and passes the user's
 * actions back to the desk. The desk's change signals drive it: a record change rebuilds the
 * transcript, any other change refreshes the QR picture, and both end in the view's own changed
 * signal, after which the getters are read afresh. Nearly all getters compute from the desk on
 * each call and cope with there being none. A received file is either previewed from a private
 * copy or offered for export, and the two are not shown together by open() or save().
 */
#include "QELChatUI/Lan/ClassicLanView.h"

#include "QELChatUI/Attachments/ChatPreviewFile.h"
#include "QELChatUI/Attachments/ChatSystemPreview.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <system_error>

namespace qel {

namespace {

using Stage = LanTransferView::Stage;
using Status = LanRecord::Status;

QString qt(const std::string& text) { return QString::fromStdString(text); }
QString number(std::int64_t value) { return QString::number(value); }
const QString dot = QStringLiteral(" · ");

}  // namespace

namespace ClassicLanCopy {

// Gives the one line that describes a transfer; the wording of an offer depends on which side made
// it.
QString transfer(const LanTransferView& view) {
    const QString name = qt(view.name);
    switch (view.stage) {
    case Stage::offered:
        return name + dot + number(view.size) + QStringLiteral(" байт") +
               (view.outgoing ? QStringLiteral(" · ожидает согласия собеседника") : QStringLiteral(" · примите или отклоните"));
    case Stage::sending:
    case Stage::receiving: {
        // An empty file counts as complete, which also avoids dividing by zero. Otherwise the
        // division rounds down: 2 of 3 bytes give 200 / 3 = 66.
        const std::int64_t percent = view.size == 0 ? 100 : view.done * 100 / view.size;
        QString text = name + dot + number(view.done) + QStringLiteral(" / ") + number(view.size) + QStringLiteral(" байт · ") +
                       number(percent) + QStringLiteral(" %");
        // All bytes have moved but the stage has not, so the line already reads like the one for
        // awaitingAck.
        if (view.done == view.size) text += QStringLiteral(" · проверка и подтверждение…");
        return text;
    }
    case Stage::awaitingAck:
        return name + dot + number(view.size) + QStringLiteral(" / ") + number(view.size) +
               QStringLiteral(" байт · 100 % · проверка и подтверждение…");
    }
    return name;
}

// The same status reads differently for a file and a text. An empty result means there is nothing
// to show, as for a received text or a status that is worded for files alone.
QString status(const LanRecord& record) {
    const bool file = record.file.has_value();
    switch (record.status) {
    case Status::received: return file ? QStringLiteral("Файл сохранён") : QString();
    case Status::pending:
        return file ? QStringLiteral("Передача прервана / результат не подтверждён") : QStringLiteral("Отправлено");
    case Status::delivered: return file ? QStringLiteral("Сохранение подтверждено") : QStringLiteral("Доставлено");
    case Status::unconfirmed:
        return file ? QStringLiteral("Передача прервана / результат не подтверждён")
                    : QStringLiteral("Доставка не подтверждена");
    case Status::offered: return file ? QStringLiteral("Файл предложен") : QString();
    case Status::rejected: return file ? QStringLiteral("Файл отклонён") : QString();
    case Status::busy: return file ? QStringLiteral("Передача занята") : QString();
    case Status::cancelled: return file ? QStringLiteral("Передача отменена") : QString();
    case Status::failed: return file ? QStringLiteral("Ошибка сохранения или передачи") : QString();
    }
    return {};
}

}  // namespace ClassicLanCopy

// The list is flat, so a valid parent, which would be a row, has no children.
int ClassicLanTranscript::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant ClassicLanTranscript::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Entry& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case textRole: return qt(entry.record.text);
    case captionRole:
        // Incoming texts carry no caption.
        return entry.record.outgoing || entry.record.file ? ClassicLanCopy::status(entry.record) : QString();
    case outgoingRole: return entry.record.outgoing;
    case openableRole: return entry.file.has_value();
    case recordRole: return qt(entry.record.id);
    default: return {};
    }
}

QHash<int, QByteArray> ClassicLanTranscript::roleNames() const {
    return {{textRole, "text"},
            {captionRole, "caption"},
            {outgoingRole, "outgoing"},
            {openableRole, "openable"},
            {recordRole, "recordId"}};
}

// Rebuilds the rows from the newest records, at most `window` of them. The file of each incoming
// record is looked up here once, so data(), file() and the openable role need no store afterwards.
void ClassicLanTranscript::show(const std::vector<LanRecord>& records, const std::shared_ptr<LanStore>& store) {
    std::vector<Entry> next;
    // With `window` + 10 records the loop starts at index 10; the test comes first because the
    // unsigned subtraction would wrap for a shorter list.
    const std::size_t from = records.size() > window ? records.size() - window : 0;
    for (std::size_t i = from; i < records.size(); ++i) {
        Entry entry{records[i], std::nullopt};
        // Outgoing files are never looked up, so their rows are not openable.
        if (store && records[i].file && !records[i].outgoing) entry.file = store->receivedFile(records[i]);
        next.push_back(std::move(entry));
    }
    // The record id serves as the identity of a row between the old list and the new one.
    replaceRows(entries_, std::move(next), [](const Entry& entry) { return entry.record.id; });
}

// The pointer leads into entries_, so use it before the next show() and do not keep it. A row out
// of range gives null.
const LanRecord* ClassicLanTranscript::record(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    return &entries_[static_cast<std::size_t>(row)].record;
}

// Empty both for a row out of range and for a row without a received file, so callers need a
// single check.
std::optional<std::filesystem::path> ClassicLanTranscript::file(int row) const {
    if (row < 0 || row >= rowCount()) return std::nullopt;
    return entries_[static_cast<std::size_t>(row)].file;
}

ClassicLanView::ClassicLanView(QObject* parent) : QObject(parent) {}

ClassicLanView::~ClassicLanView() = default;

// The old desk's connections are cut first, so it can no longer trigger a refresh here. The new
// desk's records are shown at once, since it may have loaded them before this connection existed.
void ClassicLanView::setDesk(ClassicLanDesk* desk) {
    if (desk == desk_) return;
    QObject::disconnect(deskChanged_);
    QObject::disconnect(recordsChanged_);
    desk_ = desk;
    if (desk_) {
        deskChanged_ = QObject::connect(desk_, &ClassicLanDesk::changed, this, [this] { deskChanged(); });
        recordsChanged_ = QObject::connect(desk_, &ClassicLanDesk::recordsChanged, this, [this] {
            transcript_.show(desk_->records(), desk_->store());
            Q_EMIT changed();
        });
        transcript_.show(desk_->records(), desk_->store());
    }
    deskChanged();
}

void ClassicLanView::deskChanged() {
    QImage next = desk_ ? desk_->qrImage() : QImage();
    // Contents are compared, so an equal picture leaves the held QImage, and with it its cacheKey,
    // as it was.
    if (next != qr_) qr_ = next;
    Q_EMIT changed();
}

// An unchanged value returns without a signal, which keeps a two-way binding from looping.
void ClassicLanView::setDraft(const QString& draft) {
    if (draft == draft_) return;
    draft_ = draft;
    Q_EMIT changed();
}

void ClassicLanView::setImporting(bool importing) {
    if (importing == importing_) return;
    importing_ = importing;
    Q_EMIT changed();
}

// Gives the stage as a plain string; a view without a desk reads as idle.
QString ClassicLanView::stageName() const {
    if (!desk_) return QStringLiteral("idle");
    switch (desk_->stage()) {
    case ClassicLanDesk::Stage::idle: return QStringLiteral("idle");
    case ClassicLanDesk::Stage::connecting: return QStringLiteral("connecting");
    case ClassicLanDesk::Stage::verify: return QStringLiteral("verify");
    case ClassicLanDesk::Stage::waitingPeer: return QStringLiteral("waitingPeer");
    case ClassicLanDesk::Stage::secure: return QStringLiteral("secure");
    case ClassicLanDesk::Stage::renewing: return QStringLiteral("renewing");
    }
    return QStringLiteral("idle");
}

QString ClassicLanView::ownFingerprintText() const {
    return desk_ ? qt(LanIdentity::groups(desk_->ownFingerprint().toStdString())) : QString();
}

QString ClassicLanView::cardButtonText() const {
    return showCard_ ? QStringLiteral("Скрыть карточку") : QStringLiteral("Карточка QEL этого устройства");
}

// Empty while the device does not accept connections. Otherwise it is either the address with the
// default port or, with no Wi-Fi address, a hint to join a network.
QString ClassicLanView::addressLine() const {
    if (!desk_ || !desk_->accepting()) return {};
    if (desk_->address().isEmpty()) {
        return QStringLiteral("Нет адреса IPv4 в сети Wi-Fi: подключите устройство к Wi-Fi — тогда компьютер сможет "
                              "к нему подключиться.");
    }
    return QStringLiteral("IP этого устройства: ") + desk_->address() + QStringLiteral(", порт ") +
           QString::number(LanCard::defaultPort);
}

// Shown only in the idle stage: once a connection is being made the line goes away, even if the
// listener is still up.
bool ClassicLanView::listeningShown() const {
    return desk_ && desk_->accepting() && desk_->listening() && desk_->stage() == ClassicLanDesk::Stage::idle;
}

QString ClassicLanView::listeningLine() const { return qt(LanAcceptCopy::listening(LanCard::defaultPort)); }

QString ClassicLanView::connectingText() const {
    return desk_ && desk_->incoming() ? QStringLiteral("Входящее подключение…") : QStringLiteral("Подключение…");
}

QString ClassicLanView::peerFingerprintText() const {
    return desk_ ? qt(LanIdentity::groups(desk_->peerFingerprint().toStdString())) : QString();
}

QString ClassicLanView::chatTitle() const {
    return desk_ && desk_->stage() == ClassicLanDesk::Stage::renewing ? QStringLiteral("Обновление ключей…")
                                                                       : QStringLiteral("Защищённое соединение");
}

// Shortens the id to its first 8 characters: "0123456789ab" appears as "01234567…".
QString ClassicLanView::peerLine() const {
    return QStringLiteral("Собеседник: ") + (desk_ ? desk_->peerID().left(8) : QString()) + QStringLiteral("…");
}

// The transfer getters below call this before they dereference the desk or its optional.
bool ClassicLanView::hasTransfer() const { return desk_ && desk_->transfer().has_value(); }

QString ClassicLanView::transferText() const {
    return hasTransfer() ? ClassicLanCopy::transfer(*desk_->transfer()) : QString();
}

// Every stage but the offer counts, including awaitingAck, when the bytes are through and only the
// confirmation is due.
bool ClassicLanView::transferMoving() const { return hasTransfer() && desk_->transfer()->stage != Stage::offered; }

double ClassicLanView::transferDone() const {
    return hasTransfer() ? static_cast<double>(desk_->transfer()->done) : 0.0;
}

// Never below 1, so a progress bar always has a range: sizes 0 and 1, and no transfer at all, give
// 1.0.
double ClassicLanView::transferTotal() const {
    if (!hasTransfer() || desk_->transfer()->size < 2) return 1.0;
    return static_cast<double>(desk_->transfer()->size);
}

// Only an incoming offer asks for an answer; for an outgoing one the peer decides.
bool ClassicLanView::transferAsks() const {
    return hasTransfer() && !desk_->transfer()->outgoing && desk_->transfer()->stage == Stage::offered;
}

// Separate from transferAsks(), so an offer can stay visible while its answer is disabled, for
// example during key renewal.
bool ClassicLanView::transferAnswerEnabled() const {
    return desk_ && desk_->stage() == ClassicLanDesk::Stage::secure;
}

bool ClassicLanView::sendEnabled() const {
    return desk_ && !desk_->sending() && desk_->stage() == ClassicLanDesk::Stage::secure &&
           LanText::valid(draft_.toStdString());
}

// One transfer at a time: even an offer not yet answered blocks another attachment.
bool ClassicLanView::attachEnabled() const {
    return desk_ && desk_->stage() == ClassicLanDesk::Stage::secure && !desk_->transfer().has_value();
}

QString ClassicLanView::status() const { return desk_ ? desk_->status() : QString(); }

QString ClassicLanView::exportName() const {
    return exportFile_ ? QString::fromStdString(exportFile_->filename().string()) : QString();
}

// Runs on every appearance, so start() is called again each time, and always before the desk hears
// that the screen is open.
void ClassicLanView::appeared() {
    if (!desk_) return;
    desk_->start();
    desk_->setScreen(true);
}

void ClassicLanView::disappeared() {
    if (desk_) desk_->setScreen(false);
}

void ClassicLanView::toggleCard() {
    showCard_ = !showCard_;
    Q_EMIT changed();
}

void ClassicLanView::copyCard() {
    if (!desk_ || desk_->card().isEmpty()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(desk_->card());
}

// The flags are checked again here, so a call that does not come from an enabled button is held to
// the same conditions.
void ClassicLanView::send() {
    if (!sendEnabled()) return;
    const QString text = draft_;
    // The desk may answer after the view is gone; the QPointer is null by then and the callback
    // does nothing.
    QPointer<ClassicLanView> self(this);
    desk_->send(text, [self, text](bool ok) {
        // Cleared only when the user has not typed on meanwhile.
        if (self && ok && self->draft_ == text) {
            self->draft_.clear();
            Q_EMIT self->changed();
        }
    });
}

// The importing flag is cleared before the checks, so it does not stay set when the choice is not
// a local file.
void ClassicLanView::attach(const QUrl& file) {
    setImporting(false);
    if (!desk_ || !file.isLocalFile()) return;
    desk_->offerFile(std::filesystem::path(file.toLocalFile().toStdString()));
}

// Puts the export in place of an open preview. deleteLater keeps the preview object alive until
// control is back in the event loop, while the null pointer hides it at once.
void ClassicLanView::showExport(const std::filesystem::path& file) {
    if (preview_) preview_->deleteLater();
    preview_ = nullptr;
    exportFile_ = file;
    Q_EMIT changed();
}

// A file the system preview cannot show goes straight to export with a status. One it can show is
// copied first, and the preview owns the copy rather than using the stored file.
void ClassicLanView::open(int row) {
    const auto file = transcript_.file(row);
    if (!file || !desk_) return;
    if (!ChatSystemPreview::canShow(*file)) {
        desk_->setStatus(QString::fromUtf8(ClassicLanCopy::cannotPreview));
        showExport(*file);
        return;
    }
    try {
        auto copy = ChatPreviewFile::make(QString::fromStdString(file->filename().string()));
        // Without options copy_file throws if the target already exists, which ends in the catch
        // below like any other failure.
        std::filesystem::copy_file(*file, copy->url());
        // The shown state changes only after the copy has succeeded; until then an earlier export
        // or preview is left alone.
        exportFile_.reset();
        if (preview_) preview_->deleteLater();
        preview_ = new ChatFilePreview(std::move(copy), this);
        Q_EMIT changed();
    } catch (...) {
        // Without a private copy the file can still be exported.
        desk_->setStatus(QString::fromUtf8(ClassicLanCopy::cannotPreview));
        showExport(*file);
    }
}

void ClassicLanView::save(int row) {
    if (const auto file = transcript_.file(row)) showExport(*file);
}

// The pending export is taken and cleared before anything can fail, so every outcome ends it and a
// second call finds nothing to copy. A failed copy is reported through the desk's status.
void ClassicLanView::exportTo(const QUrl& target) {
    const auto from = exportFile_;
    exportFile_.reset();
    Q_EMIT changed();
    if (!from || !target.isLocalFile()) return;
    const std::filesystem::path to(target.toLocalFile().toStdString());
    try {
        chatCopySaved(*from, to, *saveDisk_);
    } catch (...) {
        if (desk_) desk_->setStatus(qt(std::string(LanLinkError::message(LanLinkError::Code::fileSave))));
    }
}

// Ends whichever of the two is shown, export or preview; harmless to call when neither is.
void ClassicLanView::closeShown() {
    exportFile_.reset();
    if (preview_) preview_->deleteLater();
    preview_ = nullptr;
    Q_EMIT changed();
}

}  // namespace qel
