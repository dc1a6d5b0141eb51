/*
 * The sheet's commands, its ways out and the sending of the picture are handled here. submit()
 * raises sending_, which blocks the editing commands, and starts submission(), which renders the
 * document, awaits the encoder, awaits send_ and then leaves. generation_ ties a submission to the
 * canvas: submit(), disappeared() and the destructor raise it, and a coroutine holding an older
 * value stops at its next check without touching the state.
 */
#include "QELChatUI/Drawing/ClassicDrawingCanvas.h"

#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELChatUI/Drawing/ChatInkDocument.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"

#include <QColor>
#include <QLocale>
#include <QThreadPool>

#include <exception>
#include <utility>

namespace qel {

asio::awaitable<ChatAttachmentDraft> PoolDrawingEncoder::encode(QImage picture, QDateTime when) {
    struct Result {
        ChatAttachmentDraft draft;
        std::exception_ptr error;
    };
    // Shared between the coroutine and the pool job, so the job still has somewhere to write if
    // the waiting coroutine is destroyed first.
    auto result = std::make_shared<Result>();
    auto install = [picture = std::move(picture), when, result](Continuation<bool> done) mutable {
        QThreadPool::globalInstance()->start([picture = std::move(picture), when, result, done]() mutable {
            try {
                result->draft = ClassicDrawingCanvas::draft(picture, when);
            } catch (...) {
                // An exception must not escape into the thread pool; it is carried over and thrown
                // again in the awaiting coroutine.
                result->error = std::current_exception();
            }
            // The continuation delivers through the waiting task's own
            // executor from any thread, so the task is resumed even when the
            // application object is already gone.
            done.resume(true);
        });
    };
    // The job fills the result before it resumes this coroutine, so the reads below come after the
    // writes.
    co_await suspend<bool>(std::move(install));
    if (result->error) std::rethrow_exception(result->error);
    co_return std::move(result->draft);
}

// A null document is replaced by a new one. The parameter may have been moved from by then, so the
// later initializers read document_, which has to stay declared before color_ and width_.
ClassicDrawingCanvas::ClassicDrawingCanvas(QString peer, std::shared_ptr<ChatInkDocument> document,
                                           std::function<void()> closed, Send send, QObject* parent)
    : QObject(parent),
      peer_(std::move(peer)),
      document_(document ? std::move(document) : std::make_shared<ChatInkDocument>()),
      closed_(std::move(closed)),
      send_(std::move(send)),
      encoder_(std::make_shared<PoolDrawingEncoder>()),
      now_([] { return QDateTime::currentDateTime(); }),
      color_(document_->color()),
      width_(document_->width()) {
    // The enabled flags are computed from the document, so its signals are passed on as changed().
    connect(document_.get(), &ChatInkDocument::revisionChanged, this, &ClassicDrawingCanvas::changed);
    connect(document_.get(), &ChatInkDocument::fullChanged, this, &ClassicDrawingCanvas::changed);
}

ClassicDrawingCanvas::~ClassicDrawingCanvas() {
    // Raised before the cancel, so that a coroutine which still runs finds itself out of date.
    ++generation_;
    submission_.cancel();
}

QString ClassicDrawingCanvas::fileName(const QDateTime& when) {
    // The name is exact to the second; two drawings from the same second share it.
    return QStringLiteral("Холст-") + QLocale::c().toString(when.toLocalTime(), QStringLiteral("yyyyMMdd-HHmmss")) +
           QStringLiteral(".png");
}

ChatAttachmentDraft ClassicDrawingCanvas::draft(const QImage& picture, const QDateTime& when) {
    // PNG keeps every pixel whatever the quality; for the PNG writer the
    // quality only trades compression effort, and at the top it stores the
    // pixels uncompressed (5.7 MB for the sheet). The middle is small and quick.
    QByteArray png = ChatAttachmentMedia::encode(picture, "png", pngQuality);
    // Made from the encoded bytes, so it has to come before png is moved into the draft.
    QByteArray small = ChatAttachmentMedia::thumbnail(png);
    return ChatAttachmentDraft{fileName(when), std::move(png), QStringLiteral("image"), std::move(small)};
}

QStringList ClassicDrawingCanvas::colorNames() {
    // chooseColor() checks its index against ChatInkDocument::colors(), not this list, so both
    // need the same length and order.
    return {QStringLiteral("Графит"), QStringLiteral("Кобальт"), QStringLiteral("Морской"), QStringLiteral("Охра"),
            QStringLiteral("Малиновый")};
}

QStringList ClassicDrawingCanvas::penNames() {
    return {QStringLiteral("Тонкое перо"), QStringLiteral("Среднее перо"), QStringLiteral("Толстое перо")};
}

QVariantList ClassicDrawingCanvas::colorValues() {
    QVariantList values;
    for (const QColor& color : ChatInkDocument::colors()) values.push_back(QVariant::fromValue(color));
    return values;
}

bool ClassicDrawingCanvas::sendEnabled() const { return !sending_ && document_->hasStrokes(); }
bool ClassicDrawingCanvas::undoEnabled() const { return !sending_ && document_->hasStrokes(); }
bool ClassicDrawingCanvas::redoEnabled() const { return !sending_ && document_->canRedo(); }
bool ClassicDrawingCanvas::showsFull() const { return document_->full(); }

void ClassicDrawingCanvas::chooseColor(int index) {
    // An index out of range is ignored, as is a choice made while the drawing is being sent.
    if (sending_ || index < 0 || index >= static_cast<int>(ChatInkDocument::colors().size())) return;
    color_ = index;
    document_->setColor(index);
    Q_EMIT changed();
}

void ClassicDrawingCanvas::chooseWidth(int index) {
    if (sending_ || index < 0 || index >= static_cast<int>(ChatInkDocument::widths().size())) return;
    width_ = index;
    document_->setWidth(index);
    Q_EMIT changed();
}

void ClassicDrawingCanvas::undo() {
    if (sending_) return;
    document_->undo();
}

void ClassicDrawingCanvas::redo() {
    if (sending_) return;
    document_->redo();
}

void ClassicDrawingCanvas::requestFit() {
    if (sending_) return;
    // Only the change of value matters: a viewport bound to it fits the sheet again on each new
    // number.
    ++fit_;
    Q_EMIT changed();
}

void ClassicDrawingCanvas::leave() {
    // Several paths lead here, and this keeps closed_ and dismissed() to one call each.
    if (left_) return;
    left_ = true;
    if (closed_) closed_();
    Q_EMIT dismissed();
}

void ClassicDrawingCanvas::close() {
    if (sending_ || left_) return;
    // Undone strokes count as well: after undoing everything the sheet looks empty, yet redo could
    // still bring the drawing back.
    if (!document_->hasStrokes() && !document_->canRedo()) {
        leave();
        return;
    }
    confirm_ = true;
    Q_EMIT changed();
}

void ClassicDrawingCanvas::discard() {
    if (!confirm_) return;
    confirm_ = false;
    Q_EMIT changed();
    leave();
}

void ClassicDrawingCanvas::keepDrawing() {
    if (!confirm_) return;
    confirm_ = false;
    Q_EMIT changed();
}

void ClassicDrawingCanvas::disappeared() {
    ++generation_;
    submission_.cancel();
    // The outdated coroutine returns before it would clear sending_, so it is cleared here;
    // otherwise the sheet would stay locked.
    if (sending_) {
        sending_ = false;
        Q_EMIT changed();
    }
}

void ClassicDrawingCanvas::submit() {
    if (sending_ || left_ || !document_->hasStrokes()) return;
    sending_ = true;
    error_.reset();
    // From 0 this gives 1 to both the canvas and the coroutine; a later disappeared() makes it 2,
    // and the coroutine's 1 no longer matches.
    const std::uint64_t generation = ++generation_;
    QPointer<ClassicDrawingCanvas> self(this);
    submission_ = BackgroundTask::spawn(MainExecutor(), [self, generation] { return submission(self, generation); });
    Q_EMIT changed();
}

// Static, with a QPointer in place of this, because the canvas can be destroyed while the
// coroutine is suspended. Every use of self after an await needs a new live() check first.
asio::awaitable<void> ClassicDrawingCanvas::submission(QPointer<ClassicDrawingCanvas> self, std::uint64_t generation) {
    const auto live = [&] { return self && self->generation_ == generation; };
    if (!live()) co_return;
    std::optional<std::string> failure;
    bool sent = false;
    try {
        // Rendered here on the main thread; the picture is immutable from now on.
        QImage picture = self->document_->raster();
        // The local copy keeps the encoder alive during the await, even if the canvas goes away or
        // is given another one.
        std::shared_ptr<DrawingEncoder> encoder = self->encoder_;
        auto encoding = encoder->encode(std::move(picture), self->now_());
        ChatAttachmentDraft draft = co_await std::move(encoding);
        if (!live()) co_return;
        // Copied for the same reason: the function object has to outlive the coroutine it started.
        Send send = self->send_;
        auto sending = send(std::move(draft));
        co_await std::move(sending);
        if (!live()) co_return;
        sent = true;
    } catch (const ChatMediaError& error) {
        failure = error.text();
    } catch (const ClassicAttachmentError& error) {
        failure = error.text();
    } catch (...) {
        // An exception caused by cancelling can land here too; the live() check below then drops
        // its text, since the generation was raised before the cancel.
        failure = ClassicMessageCopy::error(std::current_exception(), sendFailed);
    }
    if (!live()) co_return;
    // After a failure the sheet stays open with its drawing and the error, and submit() can be
    // called again.
    self->sending_ = false;
    if (failure) self->error_ = std::move(failure);
    Q_EMIT self->changed();
    if (sent) self->leave();
}

}  // namespace qel
