/*
 * Holds one picked photo through preview, editing and sending, and moves the slow image work off
 * the main thread. edit() saves the history and prepares a full source and a small one; edits then
 * go into the history, and recolor() keeps the preview picture in step with the colour. finish()
 * renders the edited photo from the full source, while back() restores the saved history. Jobs
 * work on copies or shared data and report back through a QPointer, and closed_ makes results that
 * arrive after close() have no effect.
 */
#include "QELChatUI/Photo/ChatPhotoDraft.h"

#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Photo/ChatPhotoPane.h"
#include "QELChatUI/Photo/ChatPhotoResult.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace qel {

namespace {

const QString openFailed = QStringLiteral("Не удалось открыть изображение.");
const QString renderFailed = QStringLiteral("Не удалось подготовить фото.");

class PoolWork final : public ChatPhotoWork {
public:
    // The job runs on a pool thread, then done is queued to the application object's thread, so
    // done may touch the draft without locks. When no application object exists, done is not run.
    void run(std::function<void()> job, std::function<void()> done) override {
        QThreadPool::globalInstance()->start([job = std::move(job), done = std::move(done)]() mutable {
            job();
            QCoreApplication* app = QCoreApplication::instance();
            if (app) QMetaObject::invokeMethod(app, std::move(done), Qt::QueuedConnection);
        });
    }
};

}  // namespace

std::shared_ptr<ChatPhotoWork> ChatPhotoWork::pool() {
    static const std::shared_ptr<ChatPhotoWork> shared = std::make_shared<PoolWork>();
    return shared;
}

ChatPhotoDraft::ChatPhotoDraft(const ChatPickedPhoto& picked, std::shared_ptr<ChatPhotoWork> work, QObject* parent)
    : QObject(parent),
      work_(std::move(work)),
      id_(QUuid::createUuid()),
      plain_(picked.plain),
      photo_(picked.pixels.width(), picked.pixels.height()) {
    // A null image leaves pixels_ unset, and prepare() then starts no job.
    if (!picked.pixels.isNull()) pixels_ = picked.pixels;
}

ChatPhotoDraft::~ChatPhotoDraft() = default;

// Fields the screens set directly.

void ChatPhotoDraft::setAsking(bool asking) {
    asking_ = asking;
    Q_EMIT changed();
}

void ChatPhotoDraft::setSection(int section) {
    // sectionChanged() uses the value as an array index and resetSection() switches on it, so it
    // must stay within 0 to 3; a 7 becomes 3.
    section_ = std::clamp(section, 0, 3);
    Q_EMIT changed();
}

void ChatPhotoDraft::setWriting(std::optional<ChatPhotoLabel> label) {
    writing_ = std::move(label);
    Q_EMIT changed();
}

void ChatPhotoDraft::setPenInk(ChatPhotoInk ink) {
    penInk_ = ink;
    Q_EMIT changed();
}

void ChatPhotoDraft::setPenInkRaw(int raw) {
    // An unknown raw value changes nothing and sends no signal, as in the other setters that take
    // raw values.
    if (const auto ink = ChatPhotoInk::fromRaw(raw)) setPenInk(*ink);
}

void ChatPhotoDraft::setPenWidth(int width) {
    penWidth_ = std::clamp(width, 0, 2);
    Q_EMIT changed();
}

void ChatPhotoDraft::setEraser(bool eraser) {
    eraser_ = eraser;
    Q_EMIT changed();
}

void ChatPhotoDraft::setLabelInk(ChatPhotoInk ink) {
    labelInk_ = ink;
    Q_EMIT changed();
}

void ChatPhotoDraft::setLabelInkRaw(int raw) {
    if (const auto ink = ChatPhotoInk::fromRaw(raw)) setLabelInk(*ink);
}

void ChatPhotoDraft::setLabelSize(ChatPhotoLabelSize size) {
    labelSize_ = size;
    Q_EMIT changed();
}

void ChatPhotoDraft::setLabelSizeText(const QString& raw) {
    if (const auto size = ChatPhotoLabelSize::fromRaw(raw)) setLabelSize(*size);
}

void ChatPhotoDraft::setLabelBack(ChatPhotoLabelBack back) {
    labelBack_ = back;
    Q_EMIT changed();
}

void ChatPhotoDraft::setLabelBackText(const QString& raw) {
    if (const auto back = ChatPhotoLabelBack::fromRaw(raw)) setLabelBack(*back);
}

// Derived values.

ChatPhotoColor ChatPhotoDraft::color() const { return sliding_ ? *sliding_ : history_.current.color; }

// Measured on the photo as shown: a 4000 × 3000 photo turned once counts as 3000 × 4000, so the
// upright ratios apply.
std::optional<double> ChatPhotoDraft::ratio() const { return aspect_.ratio(history_.current.turn.shown(photo_)); }

// The first trim keeps outer spaces from using up the limit; the second removes a space that the
// cut may have left at the end.
QString ChatPhotoDraft::cleanedText() const { return ChatPhotoLabel::limited(text_.trimmed()).trimmed(); }

// While a label is being written, its current text is put into a copy of the state, so the preview
// shows it and the history stays untouched.
ChatPhotoList<ChatPhotoLabel> ChatPhotoDraft::labels() const {
    if (!writing_) return history_.current.labels;
    ChatPhotoState state = history_.current;
    ChatPhotoLabel label = *writing_;
    label.text = cleanedText();
    state.put(label);
    return state.labels;
}

bool ChatPhotoDraft::writesNew() const {
    if (!writing_) return false;
    const auto& labels = history_.current.labels;
    return std::none_of(labels.begin(), labels.end(), [&](const ChatPhotoLabel& l) { return l.id == writing_->id; });
}

bool ChatPhotoDraft::edited() const {
    // Work not yet in the history counts too: a slide in progress, even before its value moves,
    // and a label with visible text.
    return !history_.current.isUnedited() || sliding_.has_value() || (writing_ && !cleanedText().isEmpty());
}

bool ChatPhotoDraft::sectionChanged() const {
    return ChatPhotoSection::all()[static_cast<std::size_t>(section_)].changed(history_.current);
}

void ChatPhotoDraft::resetSection(ChatPhotoState& state) const {
    switch (section_) {
        case 0: state.resetCrop(); break;
        case 1: state.color = ChatPhotoColor{}; break;
        case 2: state.labels.clear(); break;
        default: state.strokes.clear(); break;
    }
}

// Operations.

void ChatPhotoDraft::step(const std::function<void(ChatPhotoState&)>& change) {
    if (!g2()) return;
    history_.step(change);
    // The change may have touched the colour; when it did not, recolor() returns without starting
    // a job.
    recolor();
    Q_EMIT changed();
}

void ChatPhotoDraft::edit() {
    if (!g1() || editing_) return;
    // The whole history is saved, undo steps included, so back() can bring it all back.
    entered_ = history_;
    problem_.reset();
    editing_ = true;
    Q_EMIT changed();
    prepare();
}

void ChatPhotoDraft::leave() {
    if (!g2()) return;
    // The slide is committed first, so that a colour still being dragged counts in the comparison
    // below.
    endSlide();
    if (history_.current == entered_.current) {
        back();
        return;
    }
    asking_ = true;
    Q_EMIT changed();
}

// Ending the slide clears sliding_, so color() reads the restored history again. An earlier
// result_ may stay, because it was rendered from the state being restored.
void ChatPhotoDraft::back() {
    endSlide();
    history_ = entered_;
    aspect_ = ChatPhotoAspect::free;
    editing_ = false;
    writing_.reset();
    recolor();
    Q_EMIT changed();
}

// Frees the images and the edit at once, even if someone still holds the draft. Jobs already
// running keep their own data, and their callbacks check closed_. The id stays, so the outcome of
// a send can still be matched.
void ChatPhotoDraft::close() {
    closed_ = true;
    asking_ = false;
    editing_ = false;
    pixels_.reset();
    source_.reset();
    small_.reset();
    picture_.reset();
    result_.reset();
    history_ = ChatPhotoHistory{};
    entered_ = ChatPhotoHistory{};
    sliding_.reset();
    writing_.reset();
    text_.clear();
    Q_EMIT changed();
}

bool ChatPhotoDraft::beginSending() {
    if (!g1() || editing_) return false;
    // Stays set until sendFailed(); after a successful send the desk drops the draft instead.
    sending_ = true;
    problem_.reset();
    Q_EMIT changed();
    return true;
}

void ChatPhotoDraft::sendFailed(const QString& message) {
    sending_ = false;
    problem_ = message;
    Q_EMIT changed();
}

void ChatPhotoDraft::reset() {
    // An open slide would go on overriding the history in color() and be written over the reset
    // when it ended.
    endSlide();
    if (section_ == 0) {
        aspect_ = ChatPhotoAspect::free;
        Q_EMIT changed();
    }
    step([this](ChatPhotoState& state) { resetSection(state); });
}

void ChatPhotoDraft::rotate() {
    step([](ChatPhotoState& state) { state.rotate(); });
}

void ChatPhotoDraft::mirror() {
    step([](ChatPhotoState& state) { state.mirror(); });
}

void ChatPhotoDraft::choose(ChatPhotoAspect aspect) {
    if (!g1()) return;
    aspect_ = aspect;
    Q_EMIT changed();
    const ChatPhotoState& state = history_.current;
    const QSizeF turned = state.turn.shown(photo_);
    const QRectF whole(QPointF(0, 0), turned);
    QRectF rect = state.crop ? state.turn.seen(*state.crop, photo_) : whole;
    rect = rect.intersected(whole);
    // A crop that has no area within the photo is replaced by the whole photo, so the division and
    // the frame below have a usable size.
    if (rect.isNull() || rect.isEmpty()) rect = whole;
    const ChatPhotoFrame before{turned, rect};
    ChatPhotoFrame after = before;
    const std::optional<double> r = ratio();
    if (r && *r > 0) {
        // Finds the largest rectangle of the ratio that fits the current one, first by full width,
        // then by full height. For a square on 400 × 300, the width gives 400 × 400, which is too
        // high, so it becomes 300 × 300.
        double w = rect.width();
        double h = w / *r;
        if (rect.height() < h) {
            h = rect.height();
            w = h * *r;
        }
        after.place(w, h, r);
    }
    // Without a ratio, or when the frame already fits it, no undo step is made.
    if (after == before) return;
    crop(after);
}

void ChatPhotoDraft::chooseAspect(const QString& raw) {
    if (const auto aspect = ChatPhotoAspect::fromRaw(raw)) choose(*aspect);
}

void ChatPhotoDraft::crop(const ChatPhotoFrame& frame) {
    const QSizeF photo = photo_;
    step([frame, photo](ChatPhotoState& state) { state.applyCrop(frame, photo); });
}

void ChatPhotoDraft::slide(ChatPhotoLevel level, int value) {
    if (!g1()) return;
    const ChatPhotoColor next = color().with(level, value);
    // Without beginSlide() each value is a step of its own. During a slide only sliding_ moves, so
    // a drag through 10, 20 and 30 reaches the history once, as 30, in endSlide().
    if (!sliding_) {
        step([next](ChatPhotoState& state) { state.color = next; });
        return;
    }
    if (next == *sliding_) return;
    sliding_ = next;
    recolor();
    Q_EMIT changed();
}

void ChatPhotoDraft::slide(const QString& levelRaw, int value) {
    if (const auto level = ChatPhotoLevel::fromRaw(levelRaw)) slide(*level, value);
}

void ChatPhotoDraft::beginSlide() {
    if (!g1()) return;
    sliding_ = history_.current.color;
    Q_EMIT changed();
}

void ChatPhotoDraft::endSlide() {
    if (!sliding_) return;
    const ChatPhotoColor dragged = *sliding_;
    // Cleared before the step, because recolor() inside it must read the colour from the history.
    sliding_.reset();
    Q_EMIT changed();
    step([dragged](ChatPhotoState& state) { state.color = dragged; });
}

void ChatPhotoDraft::choose(ChatPhotoFilter filter) {
    if (!g2()) return;
    // The open slide holds a whole colour with the old filter, and ending it later would overwrite
    // the new one.
    endSlide();
    step([filter](ChatPhotoState& state) { state.color.filter = filter; });
}

void ChatPhotoDraft::chooseFilter(const QString& raw) {
    if (const auto filter = ChatPhotoFilter::fromRaw(raw)) choose(*filter);
}

void ChatPhotoDraft::undo() {
    if (!g1()) return;
    // Puts a drag in progress into the history first, so that it is the change being undone.
    endSlide();
    history_.undo();
    recolor();
    Q_EMIT changed();
}

void ChatPhotoDraft::redo() {
    if (!g1()) return;
    endSlide();
    history_.redo();
    recolor();
    Q_EMIT changed();
}

void ChatPhotoDraft::newLabel() {
    if (!g1()) return;
    const ChatPhotoState& state = history_.current;
    if (state.labels.size() >= ChatPhotoState::labelLimit) return;
    // One above the largest id in use, so it clashes with no current label: ids 1, 2 and 5 give 6,
    // and an empty list gives 1. The label enters the history only in written().
    int largest = 0;
    for (const ChatPhotoLabel& label : state.labels) largest = std::max(largest, label.id);
    writing_ = ChatPhotoLabel::make(largest + 1, QString(), labelInk_, labelSize_, labelBack_, state, photo_);
    text_.clear();
    Q_EMIT changed();
}

void ChatPhotoDraft::open(const ChatPhotoLabel& label) {
    // A label already being written is not replaced, so its text is not lost.
    if (!g1() || writing_) return;
    writing_ = label;
    text_ = label.text;
    Q_EMIT changed();
}

void ChatPhotoDraft::openLabel(int id) {
    for (const ChatPhotoLabel& label : history_.current.labels) {
        if (label.id == id) {
            open(label);
            return;
        }
    }
}

void ChatPhotoDraft::typed(const QString& text) {
    if (!writing_) return;
    // Only the length is cut here. Outer spaces stay until cleanedText(), or a space typed before
    // the next word would vanish.
    const QString cut = ChatPhotoLabel::limited(text);
    if (cut == text_) return;
    text_ = cut;
    Q_EMIT changed();
}

void ChatPhotoDraft::written() {
    if (!writing_) return;
    // The typed text lives in text_, not in the label, so the two are joined before writing_ is
    // cleared.
    ChatPhotoLabel label = *writing_;
    label.text = cleanedText();
    writing_.reset();
    Q_EMIT changed();
    step([label](ChatPhotoState& state) { state.put(label); });
}

void ChatPhotoDraft::deleteWritten() {
    if (!writing_) return;
    // Copied first, since the reset destroys the label that holds the id.
    const int id = writing_->id;
    writing_.reset();
    Q_EMIT changed();
    step([id](ChatPhotoState& state) { state.remove(id); });
}

void ChatPhotoDraft::restyleWriting(int ink, const QString& size, const QString& back) {
    if (!writing_) return;
    const auto newInk = ChatPhotoInk::fromRaw(ink);
    const auto newSize = ChatPhotoLabelSize::fromRaw(size);
    const auto newBack = ChatPhotoLabelBack::fromRaw(back);
    // The next new label takes the style chosen last.
    if (newInk) writing_->ink = labelInk_ = *newInk;
    if (newSize) writing_->size = labelSize_ = *newSize;
    if (newBack) writing_->back = labelBack_ = *newBack;
    Q_EMIT changed();
}

// The old text_ may stay, as newLabel() and open() both overwrite it.
void ChatPhotoDraft::cancelWriting() { setWriting(std::nullopt); }

void ChatPhotoDraft::put(const ChatPhotoLabel& label) {
    step([label](ChatPhotoState& state) { state.put(label); });
}

// Background work.

void ChatPhotoDraft::prepare() {
    // The small source outlives an editing session, so a second edit() needs no new job. After a
    // failure pixels_ is still there and the next edit() tries again.
    if (small_ || !pixels_) return;
    working_ = true;
    Q_EMIT changed();
    struct Made {
        std::shared_ptr<const ChatPhotoSource> source;
        std::shared_ptr<const ChatPhotoSource> small;
    };
    // Shared by both closures: the job fills it on its thread, and done reads it only after the
    // job has ended.
    auto made = std::make_shared<Made>();
    QPointer<ChatPhotoDraft> self(this);
    work_->run(
        [made, pixels = *pixels_] {
            // Both pointers are set only once every stage has succeeded, so prepared() gets either
            // a full pair or two nulls.
            std::optional<ChatPhotoSource> source = ChatPhotoSource::make(pixels);
            if (!source) return;
            std::optional<QImage> preview = source->colored(ChatPhotoMatrix::identity, previewSide);
            if (!preview) return;
            std::optional<ChatPhotoSource> small = ChatPhotoSource::make(*preview);
            if (!small) return;
            made->source = std::make_shared<const ChatPhotoSource>(std::move(*source));
            made->small = std::make_shared<const ChatPhotoSource>(std::move(*small));
        },
        [self, made] {
            if (self) self->prepared(made->source, made->small);
        });
}

void ChatPhotoDraft::prepared(std::shared_ptr<const ChatPhotoSource> source,
                              std::shared_ptr<const ChatPhotoSource> small) {
    if (closed_) return;
    working_ = false;
    if (!source || !small) {
        editing_ = false;
        problem_ = openFailed;
        Q_EMIT changed();
        return;
    }
    source_ = std::move(source);
    small_ = std::move(small);
    // The full source now serves the rendering, so the picked pixels are no longer needed.
    pixels_.reset();
    picture_ = small_->image();
    // The picture starts uncoloured, so recolor() starts a job only if the wanted matrix differs
    // from identity.
    shown_ = ChatPhotoMatrix::identity;
    recolor();
    Q_EMIT changed();
}

// Notes the newest wanted matrix and lets at most one colouring job run. If the slider passes 10,
// 20 and 30 while the job for 10 runs, only wanted_ moves on; the next job is for 30 and 20 is
// skipped.
void ChatPhotoDraft::recolor() {
    wanted_ = color().matrix();
    if (!small_ || coloring_) return;
    if (shown_ && *shown_ == wanted_) return;
    coloring_ = true;
    tint();
}

// Repeats through its own callback until the shown matrix equals the wanted one. coloring_ stays
// true all the while and is cleared on the exits without a new job.
void ChatPhotoDraft::tint() {
    if (closed_) {
        coloring_ = false;
        return;
    }
    const ChatPhotoMatrix matrix = wanted_;
    if ((shown_ && *shown_ == matrix) || !small_) {
        coloring_ = false;
        return;
    }
    auto tinted = std::make_shared<std::optional<QImage>>();
    QPointer<ChatPhotoDraft> self(this);
    // The job holds its own reference to the small source, so close() may release the draft's
    // while it runs.
    work_->run([tinted, small = small_, matrix] { *tinted = small->colored(matrix); },
               [self, tinted, matrix] {
                   if (!self) return;
                   if (!self->closed_) {
                       // During a slide an outdated picture is still shown, so that the preview
                       // follows the finger. Otherwise it is thrown away, and the emptied shown_
                       // makes tint() start again for the wanted matrix.
                       if (matrix == self->wanted_ || self->sliding_) {
                           // Set even when no image came back: the old picture stays, and the
                           // failing matrix is not tried over and over.
                           self->shown_ = matrix;
                           if (*tinted) self->picture_ = std::move(**tinted);
                       } else {
                           self->shown_.reset();
                       }
                       Q_EMIT self->changed();
                   }
                   // Called after closing too, since tint() is then what clears coloring_.
                   self->tint();
               });
}

void ChatPhotoDraft::finish() {
    if (!g2() || writing_ || !source_) return;
    endSlide();
    // With no result the desk sends the photo as picked, so a result of an earlier edit must go.
    if (history_.current.isUnedited()) {
        result_.reset();
        editing_ = false;
        Q_EMIT changed();
        return;
    }
    // The photo was already rendered from exactly this state, so the result is reused.
    if (result_ && result_->state == history_.current) {
        editing_ = false;
        Q_EMIT changed();
        return;
    }
    working_ = true;
    problem_.reset();
    Q_EMIT changed();
    struct Outcome {
        std::shared_ptr<const ChatPhotoResult> result;
        std::optional<QString> failure;
    };
    auto outcome = std::make_shared<Outcome>();
    QPointer<ChatPhotoDraft> self(this);
    work_->run(
        [outcome, source = source_, state = history_.current, name = plain_.name] {
            // Errors are turned into text here so that none leaves the pool thread; done carries
            // the text to finished().
            try {
                outcome->result =
                    std::make_shared<const ChatPhotoResult>(ChatPhotoResult::make(*source, state, name, sendLimit));
            } catch (const ChatMediaError& error) {
                outcome->failure = QString::fromStdString(error.text());
            } catch (...) {
                outcome->failure = renderFailed;
            }
        },
        [self, outcome] {
            if (self) self->finished(outcome->result, outcome->failure);
        });
}

// Takes the result only if the history still matches the state it was rendered from; otherwise it
// is dropped and the editor stays open. A failure also leaves the editor open, with the message in
// problem_.
void ChatPhotoDraft::finished(std::shared_ptr<const ChatPhotoResult> result, std::optional<QString> failure) {
    if (closed_) return;
    working_ = false;
    if (failure || !result) {
        problem_ = failure.value_or(renderFailed);
    } else if (result->state == history_.current) {
        result_ = std::move(result);
        editing_ = false;
    }
    Q_EMIT changed();
}

}  // namespace qel
