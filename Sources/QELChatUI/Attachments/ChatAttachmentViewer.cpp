/*
 * Backs a viewer that shows either a preview file or a picture, and lets a picture with an album
 * source be turned to its neighbours. On appearing it works out which candidate records can be
 * shown and builds the album; a turn then loads a neighbour and swaps in its picture, name and
 * row; a changed deletion count first checks that the shown record still exists. This work runs as
 * coroutines on the main executor, stamped with generation numbers so that newer work supersedes
 * older. Gestures change the zoom directly, and buttons go to optional callbacks.
 */
#include "QELChatUI/Attachments/ChatAttachmentViewer.h"

#include "QELChatUI/Attachments/ChatAttachmentMailbox.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatPictureDecoder.h"
#include "QELChatUI/Attachments/ChatPreviewFile.h"
#include "QELChatUI/Attachments/ChatSystemPreview.h"
#include "QELChatUI/Tasks/MainExecutor.h"

#include <algorithm>
#include <utility>

namespace qel {
namespace {

// Both resolving() and open() use this test, so a looked-up record enters the album only under the
// conditions open() will ask for again. It needs the info alone, before any picture bytes are
// fetched.
bool showable(const ClassicAttachmentInfo& info) {
    return info.ready &&
           ChatAttachmentMedia::visual(QString::fromStdString(info.name), QString::fromStdString(info.kind)) &&
           info.size <= ChatAttachmentViewer::largestPicture;
}

}  // namespace

ChatAttachmentViewer::ChatAttachmentViewer(std::shared_ptr<ChatPreviewFile> file, QString name, Actions actions,
                                           QObject* parent)
    : QObject(parent), file_(std::move(file)), name_(std::move(name)), actions_(std::move(actions)) {
    filePreview_ = new ChatFilePreview(file_, this);
}

// Without a source there is no album, and resolving, turning and rechecking all return at once. A
// null decoder is replaced by the pool decoder.
ChatAttachmentViewer::ChatAttachmentViewer(QImage picture, QString name, std::optional<ChatAlbumSource> source,
                                           std::shared_ptr<ChatPictureDecoder> decoder, Actions actions,
                                           QObject* parent)
    : QObject(parent),
      entryPicture_(std::move(picture)),
      name_(std::move(name)),
      source_(std::move(source)),
      decoder_(decoder ? std::move(decoder) : std::make_shared<PoolPictureDecoder>()),
      actions_(std::move(actions)) {}

// A coroutine that still resumes after this finds its QPointer null and leaves without touching a
// member.
ChatAttachmentViewer::~ChatAttachmentViewer() {
    resolving_.cancel();
    turning_.cancel();
}

QString ChatAttachmentViewer::counter() const {
    if (!album_) return QString();
    return album_->counter().value_or(QString());
}

QString ChatAttachmentViewer::counterLabel() const {
    const QString text = counter();
    return text.isEmpty() ? QString() : QStringLiteral("Фото ") + text;
}

void ChatAttachmentViewer::closeNow() {
    if (actions_.close) actions_.close();
}

// The row is empty until a turn has completed, which stands for the picture the viewer was opened
// with; recheck() reads it the same way.
void ChatAttachmentViewer::saveNow() {
    if (actions_.saveAfter) actions_.saveAfter(shownRow_, shownName_);
}

void ChatAttachmentViewer::drawNow() {
    if (!isPicture()) return;
    if (actions_.drawAfter) actions_.drawAfter(picture());
}

void ChatAttachmentViewer::curtainClosed() {
    if (actions_.curtainClose) actions_.curtainClose();
}

void ChatAttachmentViewer::appeared() {
    if (source_) resolve(source_->start);
}

// Raising both generations makes a coroutine that resumes despite the cancel drop the album or
// photo it was about to publish.
void ChatAttachmentViewer::disappeared() {
    ++resolveGeneration_;
    ++turnGeneration_;
    resolving_.cancel();
    turning_.cancel();
    Q_EMIT changed();
}

// Setting the same count again starts no work and leaves a running turn alone.
void ChatAttachmentViewer::setDeletions(std::uint64_t deletions) {
    if (!source_ || source_->deletions == deletions) return;
    source_->deletions = deletions;
    recheck();
}

// Rebuilds the album around `keeping`, which becomes its current photo. A call replaces a resolve
// that is still running, and the candidates are copied into the task, so later changes to the
// source's records do not affect it.
void ChatAttachmentViewer::resolve(const StoredMessage& keeping) {
    if (!source_) return;
    resolving_.cancel();
    const std::uint64_t generation = ++resolveGeneration_;
    QPointer<ChatAttachmentViewer> self(this);
    std::vector<StoredMessage> candidates = ChatPhotoAlbum::candidates(source_->records);
    resolving_ = BackgroundTask::spawn(MainExecutor(), [self, keeping, candidates, generation]() -> asio::awaitable<void> {
        if (!self) co_return;
        auto op = self->resolving(keeping, candidates, generation);
        co_await std::move(op);
    });
}

// Collects ids and rows in locals and publishes them together at the end, so the old album stays
// usable meanwhile. With candidates A, B, C, B kept and the lookup of C failing, the album becomes
// A, B with B current.
asio::awaitable<void> ChatAttachmentViewer::resolving(StoredMessage keeping, std::vector<StoredMessage> candidates,
                                                      std::uint64_t generation) {
    QPointer<ChatAttachmentViewer> self(this);
    std::shared_ptr<ChatAttachmentMailbox> box = source_->box;
    std::map<Bytes, StoredMessage> rows{{keeping.id, keeping}};
    std::vector<Bytes> ids;
    for (const StoredMessage& record : candidates) {
        if (!self || self->resolveGeneration_ != generation) co_return;
        // The kept record is already on screen, so it enters without a lookup and cannot be lost
        // to a failing one.
        if (record.id == keeping.id) {
            ids.push_back(keeping.id);
            continue;
        }
        std::optional<ClassicAttachmentInfo> info;
        try {
            auto op = box->attachment(record);
            info = co_await std::move(op);
        } catch (...) {
            // A failed lookup costs the album this one picture, not the whole resolve.
            continue;
        }
        if (info && showable(*info)) {
            ids.push_back(record.id);
            rows[record.id] = record;
        }
    }
    // The check in the loop runs before each lookup, so the wait for the last one needs its own.
    if (!self || self->resolveGeneration_ != generation) co_return;
    self->rows_ = std::move(rows);
    self->album_ = ChatPhotoAlbum(std::move(ids), keeping.id);
    Q_EMIT self->changed();
}

// Loads one record in two steps, info and then bytes, and decodes it. A failed lookup or fetch, a
// record that is not showable and a null picture all come back as nullopt, which turningTask()
// takes as a reason to drop the id and try the next.
asio::awaitable<std::optional<ChatShownPhoto>> ChatAttachmentViewer::open(StoredMessage record,
                                                                          std::shared_ptr<ChatAttachmentMailbox> box,
                                                                          std::shared_ptr<ChatPictureDecoder> decoder) {
    std::optional<ClassicAttachmentInfo> info;
    try {
        auto op = box->attachment(record);
        info = co_await std::move(op);
    } catch (...) {
        co_return std::nullopt;
    }
    // Tested again because the record may have changed or gone since the album was resolved.
    if (!info || !showable(*info)) co_return std::nullopt;
    Bytes bytes;
    try {
        auto op = box->attachmentBytes(record);
        bytes = co_await std::move(op);
    } catch (...) {
        co_return std::nullopt;
    }
    // The decrypted picture: this copy goes at once, the decoder wipes its
    // own once it has decoded it.
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    // Wiped before the wait below, so this coroutine does not hold the bytes while the decoder
    // works.
    Secret::wipe(bytes);
    auto op = decoder->decode(std::move(data), side, false);
    QImage picture = co_await std::move(op);
    if (picture.isNull()) co_return std::nullopt;
    co_return ChatShownPhoto{std::move(picture), QString::fromStdString(info->name)};
}

// Starts loading the neighbour in the direction of `step` and replaces a turn still under way. The
// task gets copies of ids, index and rows, so an album published in the meantime cannot shift the
// positions it works with.
void ChatAttachmentViewer::turn(int step) {
    if (!source_ || !album_ || !album_->neighbour(step)) return;
    turning_.cancel();
    const std::uint64_t generation = ++turnGeneration_;
    QPointer<ChatAttachmentViewer> self(this);
    std::vector<Bytes> ids = album_->ids;
    const int current = album_->index;
    std::map<Bytes, StoredMessage> rows = rows_;
    turning_ = BackgroundTask::spawn(MainExecutor(), [self, ids, current, step, rows, generation]() -> asio::awaitable<void> {
        if (!self) co_return;
        auto op = self->turningTask(ids, current, step, rows, generation);
        co_await std::move(op);
    });
    Q_EMIT changed();
}

// Walks from the current photo in the direction of `step`, erasing each id that does not open,
// until one does or the album ends. With A, B, C, D, B current, step 1 and C failing, C is erased,
// the target is again position 2, now D, and the album becomes A, B, D with D current.
asio::awaitable<void> ChatAttachmentViewer::turningTask(std::vector<Bytes> ids, int current, int step,
                                                        std::map<Bytes, StoredMessage> rows,
                                                        std::uint64_t generation) {
    QPointer<ChatAttachmentViewer> self(this);
    std::shared_ptr<ChatAttachmentMailbox> box = source_->box;
    std::shared_ptr<ChatPictureDecoder> decoder = decoder_;
    for (;;) {
        const int target = current + step;
        if (target < 0 || target >= static_cast<int>(ids.size())) {
            // The smaller album stays, even for a cancelled turn.
            if (!self) co_return;
            // Only neighbours are erased, never the current id, so this position is valid and the
            // shown photo stays current.
            const Bytes shownID = ids[static_cast<std::size_t>(current)];
            self->album_ = ChatPhotoAlbum(ids, shownID);
            // An outdated turn must not clear turning_, which by now may hold its successor's
            // task.
            if (self->turnGeneration_ == generation) self->turning_ = BackgroundTask();
            Q_EMIT self->changed();
            co_return;
        }
        const Bytes id = ids[static_cast<std::size_t>(target)];
        std::optional<ChatShownPhoto> photo;
        const auto row = rows.find(id);
        // An id without a row is dropped just like a photo that fails to open.
        if (row != rows.end()) {
            auto op = open(row->second, box, decoder);
            photo = co_await std::move(op);
            // A newer turn, a recheck or the viewer's disappearance may have come during the load;
            // without this test an older photo would replace the newer state.
            if (!self || self->turnGeneration_ != generation) co_return;
        }
        if (photo) {
            // Album, picture, name and row change with no suspension between them, so saveNow()
            // cannot pair one photo's row with another's name. Zoom and gesture bases belong to
            // the old picture and start afresh.
            self->album_ = ChatPhotoAlbum(ids, id);
            self->shown_ = std::move(photo->picture);
            self->shownName_ = std::move(photo->name);
            self->shownRow_ = row->second;
            self->zoom_ = ChatPhotoZoom{};
            self->pinchBase_.reset();
            self->panBase_.reset();
            self->turning_ = BackgroundTask();
            Q_EMIT self->changed();
            co_return;
        }
        ids.erase(ids.begin() + target);
        // Erasing before the current photo moves it one place down: with current 2 and step -1,
        // erasing position 1 makes current 1 and the next target 0.
        if (target < current) --current;
    }
}

// Ends a running turn, since its copied ids may include deleted records, and then asks for the
// shown record before the album is rebuilt. It shares resolveGeneration_ with resolve(), so the
// later of the two voids the earlier.
void ChatAttachmentViewer::recheck() {
    if (!source_) return;
    const StoredMessage current = shownRow_.value_or(source_->start);
    ++turnGeneration_;
    turning_.cancel();
    turning_ = BackgroundTask();
    resolving_.cancel();
    const std::uint64_t generation = ++resolveGeneration_;
    QPointer<ChatAttachmentViewer> self(this);
    resolving_ = BackgroundTask::spawn(MainExecutor(), [self, current, generation]() -> asio::awaitable<void> {
        if (!self) co_return;
        auto op = self->recheckTask(current, generation);
        co_await std::move(op);
    });
    Q_EMIT changed();
}

// Three outcomes: a record that is found leads to a new resolve around it, an empty answer closes
// the viewer, and an error changes nothing, because a failed lookup does not prove a deletion.
asio::awaitable<void> ChatAttachmentViewer::recheckTask(StoredMessage current, std::uint64_t generation) {
    QPointer<ChatAttachmentViewer> self(this);
    std::shared_ptr<ChatAttachmentMailbox> box = source_->box;
    std::optional<ClassicAttachmentInfo> info;
    try {
        auto op = box->attachment(current);
        info = co_await std::move(op);
    } catch (...) {
        co_return;
    }
    if (!self || self->resolveGeneration_ != generation) co_return;
    if (info) {
        self->resolve(current);
    } else {
        self->curtainClosed();
    }
}

// Toggles on the clamped zoom: a scale above 1 returns to the default, any other goes to the
// tapped scale without a shift.
void ChatAttachmentViewer::doubleTap(double fitWidth, double fitHeight, double viewWidth, double viewHeight) {
    const ChatPhotoZoom now = zoom_.clamped(QSizeF(fitWidth, fitHeight), QSizeF(viewWidth, viewHeight));
    zoom_ = now.scale > 1 ? ChatPhotoZoom{} : ChatPhotoZoom{ChatPhotoZoom::tapped, QSizeF(0, 0)};
    Q_EMIT changed();
}

void ChatAttachmentViewer::pinchBegan(double x, double y, double fitWidth, double fitHeight, double viewWidth,
                                      double viewHeight) {
    if (turning()) return;
    pinchBase_ = zoom_.clamped(QSizeF(fitWidth, fitHeight), QSizeF(viewWidth, viewHeight));
    pinchFocus_ = QPointF(x, y);
    // A pan after the pinch has to take a new base, or it would jump back to the zoom from before.
    panBase_.reset();
}

// Each update starts from pinchBase_, not from the last zoom, so `ratio` must be measured from the
// start of the pinch: 1.5 followed by 2 means 2 in all, not 3.
void ChatAttachmentViewer::pinchChanged(double ratio, double x, double y, double fitWidth, double fitHeight,
                                        double viewWidth, double viewHeight) {
    if (!pinchBase_ || turning()) return;
    zoom_ = ChatPhotoZoom::pinched(*pinchBase_, ratio, pinchFocus_, QPointF(x, y), QSizeF(fitWidth, fitHeight),
                                   QSizeF(viewWidth, viewHeight));
    Q_EMIT changed();
}

void ChatAttachmentViewer::pinchEnded() {
    pinchBase_.reset();
    panBase_.reset();
}

void ChatAttachmentViewer::panChanged(double dx, double dy, double fitWidth, double fitHeight, double viewWidth,
                                      double viewHeight) {
    // A picture that is not enlarged does not pan, and a pinch takes precedence. The negated
    // comparison also treats a NaN scale as not enlarged.
    if (!(zoom_.scale > 1) || pinchBase_) {
        panBase_.reset();
        return;
    }
    if (!panBase_) {
        panBase_ = zoom_;
        // A drag can already have covered some distance when panning begins. If the first update
        // has dx 40, it moves nothing, and a following 55 shifts the picture by 15 from the base.
        panOrigin_ = QSizeF(dx, dy);
    }
    const ChatPhotoZoom moved{panBase_->scale, panBase_->shift + (QSizeF(dx, dy) - panOrigin_)};
    zoom_ = moved.clamped(QSizeF(fitWidth, fitHeight), QSizeF(viewWidth, viewHeight));
    Q_EMIT changed();
}

void ChatAttachmentViewer::panEnded() { panBase_.reset(); }

// The classifier also gets the scale, a pinch in progress and whether neighbours exist, so those
// conditions are weighed there and this switch only carries out the outcome. File previews ignore
// swipes.
void ChatAttachmentViewer::swipeEnded(double dx, double dy, double predictedDx, double width) {
    if (!isPicture()) return;
    const ChatPhotoSwipe outcome = ChatPictureCurtain::classify(QSizeF(dx, dy), QSizeF(predictedDx, 0), width,
                                                                zoom_.scale, pinchBase_.has_value(), hasPrevious(),
                                                                hasNext());
    switch (outcome) {
    case ChatPhotoSwipe::next:
        turn(1);
        break;
    case ChatPhotoSwipe::previous:
        turn(-1);
        break;
    case ChatPhotoSwipe::close:
        curtainClosed();
        break;
    case ChatPhotoSwipe::stay:
        break;
    }
}

}  // namespace qel
