/*
 * Shows the photo being edited as a stack of transparent painted items and turns touches and the
 * mouse into edits of the draft. Refreshing reads the draft, computes the pane that maps between
 * view, shown and photo coordinates, and hands the sheets their content. A gesture lives in a crop
 * pull, a label grip or a pen stroke, and while it runs it alters just the sheets. Lifting the
 * finger writes the outcome to the draft, whose change signal leads back to refreshing. Without a
 * pane, touches are ignored, so a refresh must have succeeded first.
 */
#include "QELChatUI/Photo/ChatPhotoSurface.h"

#include "QELChatUI/Photo/ChatPhotoDraft.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

// The sheets lie above the surface that handles input, so they refuse mouse and touch and let
// events through to it. The transparent fill keeps lower sheets visible.
void sheetDefaults(QQuickPaintedItem& sheet) {
    sheet.setOpaquePainting(false);
    sheet.setFillColor(Qt::transparent);
    sheet.setAcceptedMouseButtons(Qt::NoButton);
    sheet.setAcceptTouchEvents(false);
    sheet.setAntialiasing(true);
}

// Compares exactly, so even the slightest move of the layout causes a repaint.
bool sameTransform(const QTransform& a, const QTransform& b) {
    return a.m11() == b.m11() && a.m12() == b.m12() && a.m13() == b.m13() && a.m21() == b.m21() &&
           a.m22() == b.m22() && a.m23() == b.m23() && a.m31() == b.m31() && a.m32() == b.m32() &&
           a.m33() == b.m33();
}

// Compares the sides exactly because the == of QSizeF is approximate and could overlook a tiny
// resize.
bool sameSize(QSizeF a, QSizeF b) { return a.width() == b.width() && a.height() == b.height(); }

// The values are compared just when both are present; two empty panes are equal.
bool samePane(const std::optional<ChatPhotoPane>& a, const std::optional<ChatPhotoPane>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

bool sameFrame(const std::optional<ChatPhotoFrame>& a, const std::optional<ChatPhotoFrame>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Gives 1 for an item outside a window, and does not go below 1.
double screenScale(const QQuickItem& item) {
    return item.window() ? std::max(item.window()->effectiveDevicePixelRatio(), 1.0) : 1.0;
}

QColor gray(int value, double alpha) {
    QColor c(value, value, value);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

}  // namespace

// The picture

ChatPhotoPictureSheet::ChatPhotoPictureSheet(QQuickItem* parent) : QQuickPaintedItem(parent) {
    sheetDefaults(*this);
}

void ChatPhotoPictureSheet::show(const QImage& picture, const QTransform& place, QSizeF photo) {
    // The cache key stands for the image's content: copies share it and a modified image gets a
    // new one, so unchanged pictures are recognised without comparing pixels.
    if (picture.cacheKey() == picture_.cacheKey() && sameTransform(place, place_) && sameSize(photo, photo_)) return;
    picture_ = picture;
    place_ = place;
    photo_ = photo;
    update();
}

void ChatPhotoPictureSheet::paint(QPainter* painter) {
    if (picture_.isNull() || photo_.isEmpty()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->setTransform(place_, true);
    // Stretches the picture over the photo's rectangle, so the picture's own resolution does not
    // affect where it lands.
    painter->drawImage(QRectF(QPointF(0, 0), photo_), picture_);
}

// The ink

ChatPhotoInkSheet::ChatPhotoInkSheet(QQuickItem* parent) : QQuickPaintedItem(parent) { sheetDefaults(*this); }

// Keeps finished strokes as one rendered image. When the layout is unchanged and the new list is
// the old one plus a stroke, only that stroke is drawn over the old image: going from 12 to 13
// draws one, while undoing back to 12 redraws 12. The item's own size is part of the layout, so it
// must be set before this call.
void ChatPhotoInkSheet::show(const ChatPhotoList<ChatPhotoStroke>& strokes, const QTransform& place, QSizeF photo) {
    const QSizeF bounds = size();
    const bool sameLayout = sameTransform(place, place_) && sameSize(photo, photo_) && sameSize(bounds, size_);
    if (sameLayout && strokes == strokes_) return;
    place_ = place;
    photo_ = photo;
    size_ = bounds;
    const auto& before = strokes_.items();
    const auto& after = strokes.items();
    const bool oneMore = sameLayout && after.size() == before.size() + 1 &&
                         std::equal(before.begin(), before.end(), after.begin());
    if (oneMore) {
        done_ = picture(done_, std::span<const ChatPhotoStroke>(&after.back(), 1));
    } else if (after.empty()) {
        done_.reset();
    } else {
        done_ = picture(std::nullopt, after);
    }
    // Replaced after the comparison above, which needs the previous list.
    strokes_ = strokes;
    update();
}

// Renders strokes, over an earlier image if given, at the screen's pixel density: a 300.5 × 200
// item at scale 2 gets 601 × 400 pixels. Returns nothing when the item is smaller than one unit on
// a side or the image cannot be allocated.
std::optional<QImage> ChatPhotoInkSheet::picture(const std::optional<QImage>& base,
                                                  std::span<const ChatPhotoStroke> strokes) {
    if (size_.width() < 1 || size_.height() < 1) return std::nullopt;
    const double scale = screenScale(*this);
    QImage image(QSize(static_cast<int>(std::ceil(size_.width() * scale)),
                       static_cast<int>(std::ceil(size_.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The earlier image is already in item coordinates, so it goes down before the photo transform
    // is applied.
    if (base) painter.drawImage(QPointF(0, 0), *base);
    painter.setTransform(place_, true);
    for (const ChatPhotoStroke& stroke : strokes) stroke.draw(painter, photo_, true);
    drawn_ += static_cast<long long>(strokes.size());
    return image;
}

void ChatPhotoInkSheet::setLive(const std::optional<ChatPhotoStroke>& live) {
    if (live.has_value() == live_.has_value() && (!live || *live == *live_)) return;
    live_ = live;
    update();
}

void ChatPhotoInkSheet::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The finished ink comes from the cached image, so a moving finger costs the drawing of one
    // stroke. The cache is drawn before the photo transform, which applies to the live stroke
    // alone.
    if (done_) painter->drawImage(QPointF(0, 0), *done_);
    if (live_) {
        painter->setTransform(place_, true);
        live_->draw(*painter, photo_, false);
    }
}

// The labels

ChatPhotoLabelSheet::ChatPhotoLabelSheet(QQuickItem* parent) : QQuickPaintedItem(parent) { sheetDefaults(*this); }

void ChatPhotoLabelSheet::show(const std::optional<ChatPhotoPane>& pane, const QTransform& place) {
    if (samePane(pane, pane_) && sameTransform(place, place_)) return;
    pane_ = pane;
    place_ = place;
    update();
}

void ChatPhotoLabelSheet::setLabels(const std::vector<ChatPhotoLabel>& labels) {
    if (labels == labels_) return;
    labels_ = labels;
    update();
}

// Shows a label mid-gesture without touching the draft. It is matched by id; an id not on the
// sheet changes nothing, and an equal label causes no repaint.
void ChatPhotoLabelSheet::move(const ChatPhotoLabel& label) {
    for (ChatPhotoLabel& held : labels_) {
        if (held.id != label.id) continue;
        if (held == label) return;
        held = label;
        update();
        return;
    }
}

void ChatPhotoLabelSheet::paint(QPainter* painter) {
    if (!pane_ || labels_.empty()) return;
    // This transform holds scale and shift but no turn; the turn goes to each label separately.
    painter->setTransform(place_, true);
    for (const ChatPhotoLabel& label : labels_) label.draw(*painter, pane_->photo, pane_->turn);
}

// The crop frame

ChatPhotoFrameSheet::ChatPhotoFrameSheet(QQuickItem* parent) : QQuickPaintedItem(parent) { sheetDefaults(*this); }

void ChatPhotoFrameSheet::setPane(const std::optional<ChatPhotoPane>& pane) {
    if (samePane(pane, pane_)) return;
    pane_ = pane;
    update();
}

void ChatPhotoFrameSheet::setCrop(const std::optional<ChatPhotoFrame>& crop) {
    if (sameFrame(crop, crop_)) return;
    crop_ = crop;
    update();
}

void ChatPhotoFrameSheet::paint(QPainter* painter) {
    if (!pane_ || !crop_) return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QTransform toView = pane_->drawing();
    const QRectF photo = toView.mapRect(pane_->shown);
    const QRectF crop = toView.mapRect(crop_->rect);

    QPainterPath shade;
    // With the odd-even rule the crop lies inside both rectangles and stays unfilled, so just the
    // photo around it is darkened.
    shade.setFillRule(Qt::OddEvenFill);
    shade.addRect(photo);
    shade.addRect(crop);
    painter->fillPath(shade, gray(0, 0.55));

    painter->setPen(QPen(gray(255, 0.45), 1));
    // Lines at one and two thirds of each side: a crop starting at x = 30 and 300 wide gets them
    // at 130 and 230.
    for (double part : {1.0 / 3, 2.0 / 3}) {
        const double x = crop.left() + crop.width() * part;
        const double y = crop.top() + crop.height() * part;
        painter->drawLine(QPointF(x, crop.top()), QPointF(x, crop.bottom()));
        painter->drawLine(QPointF(crop.left(), y), QPointF(crop.right(), y));
    }

    painter->setBrush(Qt::NoBrush);
    // The wide dark line goes first and the narrower white one over it, leaving (3 - 1.5) / 2 =
    // 0.75 of dark on either side, so the frame stands out on bright and dark photos.
    painter->setPen(QPen(gray(0, 0.7), 3));
    painter->drawRect(crop);
    painter->setPen(QPen(Qt::white, 1.5));
    painter->drawRect(crop);

    painter->setBrush(Qt::white);
    painter->setPen(QPen(gray(0, 0.7), 1));
    for (ChatPhotoHandle handle : ChatPhotoHandle::all()) painter->drawEllipse(handle.point(crop), 7.0, 7.0);
}

// The surface

ChatPhotoPaper::ChatPhotoPaper(QQuickItem* parent) : ChatInkTouchView(parent) {
    setOpaquePainting(false);
    setFillColor(Qt::transparent);
    // Siblings stack in order of creation, so picture, ink and labels must be made in this
    // sequence. Their shared parent clips them to the pane.
    clip_ = new QQuickItem(this);
    clip_->setClip(true);
    picture_ = new ChatPhotoPictureSheet(clip_);
    ink_ = new ChatPhotoInkSheet(clip_);
    words_ = new ChatPhotoLabelSheet(clip_);
    // A child of the surface and not of the clipping item, so handles at the photo's border are
    // not cut in half; created later, it lies on top.
    edges_ = new ChatPhotoFrameSheet(this);
    edges_->setVisible(false);
}

void ChatPhotoPaper::setDraft(ChatPhotoDraft* draft) {
    if (draft_ == draft) return;
    QObject::disconnect(watch_);
    draft_ = draft;
    // The running gesture belongs to the old draft and is dropped unwritten. Clearing the
    // remembered state, section and pane keeps touches out until the refresh below has laid out
    // the new draft.
    giveUp();
    lastState_.reset();
    lastSection_.reset();
    pane_.reset();
    pen_ = ChatPhotoPen{};
    if (draft_) {
        pen_.photo = draft_->photo();
        watch_ = connect(draft_, &ChatPhotoDraft::changed, this, &ChatPhotoPaper::refresh);
    }
    refresh();
    Q_EMIT draftChanged();
}

void ChatPhotoPaper::paint(QPainter*) {
    // The surface itself is transparent: its sheets draw.
}

ChatPhotoSection ChatPhotoPaper::section() const {
    const int index = draft_ ? draft_->section() : 0;
    const auto& all = ChatPhotoSection::all();
    // An index outside the list is pulled to its nearest end; without a draft the first section is
    // used.
    return all[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(all.size()) - 1))];
}

// The crop in shown coordinates, or the whole photo when there is no crop or nothing of it lies
// inside the photo. Needs a draft; both callers check for one first.
ChatPhotoFrame ChatPhotoPaper::currentFrame() const {
    const ChatPhotoState& state = draft_->history().current;
    const QSizeF photo = draft_->photo();
    const QSizeF shown = state.turn.shown(photo);
    const QRectF whole(QPointF(0, 0), shown);
    if (!state.crop) return ChatPhotoFrame{shown, whole};
    const QRectF cut = state.turn.seen(*state.crop, photo).intersected(whole);
    if (cut.isEmpty() || cut.isNull()) return ChatPhotoFrame{shown, whole};
    return ChatPhotoFrame{shown, cut};
}

void ChatPhotoPaper::refresh() {
    if (!draft_) return;
    const ChatPhotoState& current = draft_->history().current;
    const ChatPhotoSection open = section();
    const bool writing = draft_->writing().has_value();
    // A gesture starts from the state it found, so a changed state, another section or text entry
    // ends it. When none of these applies, as on a plain resize, the gesture goes on.
    if (!lastState_ || !(*lastState_ == current)) {
        giveUp();
    } else if (!lastSection_ || open != *lastSection_ || writing) {
        giveUp();
    }
    lastState_ = current;
    lastSection_ = open;

    const bool whole = open == ChatPhotoSection::crop && !writing;
    const QSizeF photo = draft_->photo();
    const QRectF room = QRectF(0, 0, width(), height()).adjusted(margin, margin, -margin, -margin);
    const std::optional<ChatPhotoPane> pane = ChatPhotoPane::make(current, photo, whole, room);
    // Without a pane the previous one and the sheets' content stay as they are.
    if (!pane) return;
    pane_ = pane;

    const double s = pane->scale;
    const QPointF m = pane->shown.topLeft();
    // Maps shown coordinates into the clipping item as (x - m.x) · s. With s = 0.5 and m = (100,
    // 40), the shown point (300, 240) lands at (100, 100).
    const QTransform labelPlace(s, 0, 0, s, -s * m.x(), -s * m.y());
    // Applied left to right: the photo is turned first, then scaled and shifted like the labels.
    const QTransform photoPlace = current.turn.transform(photo) * labelPlace;

    clip_->setPosition(pane->origin);
    clip_->setSize(pane->shown.size() * s);
    // Sizes are set before the ink is shown, because its cached image is made for the size the
    // sheet has at that moment.
    for (QQuickItem* sheet : {static_cast<QQuickItem*>(picture_), static_cast<QQuickItem*>(ink_),
                              static_cast<QQuickItem*>(words_)}) {
        sheet->setPosition(QPointF(0, 0));
        sheet->setSize(clip_->size());
    }
    edges_->setPosition(QPointF(0, 0));
    edges_->setSize(size());
    picture_->show(draft_->pictureImage(), photoPlace, photo);

    ink_->show(current.strokes, photoPlace, photo);
    // A held label is ahead of the draft's copy, so reloading the list would make it jump back.
    // The crop frame is left alone during a pull for the same reason.
    if (!grip_) words_->setLabels(draft_->labels().items());
    words_->show(pane, labelPlace);
    edges_->setVisible(whole);
    if (!pull_) edges_->setCrop(currentFrame());
    edges_->setPane(pane);
}

// Drops the gesture without writing to the draft. Fingers still on the screen are forgotten too,
// so their further moves are ignored until they press again. The label and frame sheets keep their
// last look until a refresh reloads them.
void ChatPhotoPaper::giveUp() {
    fingers_.clear();
    pull_.reset();
    grip_.reset();
    pen_.current.reset();
    ink_->setLive(std::nullopt);
    setKeepTouchGrab(false);
}

std::vector<QPointF> ChatPhotoPaper::places(const ChatPhotoPane& pane) const {
    std::vector<QPointF> out;
    out.reserve(fingers_.size());
    for (const Finger& finger : fingers_) out.push_back(pane.shownPoint(finger.position));
    return out;
}

std::optional<ChatPhotoLabel> ChatPhotoPaper::touched(const ChatPhotoPane& pane) const {
    std::vector<QPointF> candidates;
    for (const Finger& finger : fingers_) candidates.push_back(finger.position);
    // The midpoint lets two fingers take hold of a label lying between them, touched by neither.
    if (fingers_.size() == 2) candidates.push_back((fingers_[0].position + fingers_[1].position) / 2);
    const ChatPhotoState& state = draft_->history().current;
    for (QPointF candidate : candidates) {
        // The reach is divided by the scale to turn view distance into photo distance: at scale
        // 0.5 it covers twice as many photo units.
        if (auto found = state.label(pane.source(candidate), draft_->photo(), labelReach / pane.scale)) return found;
    }
    return std::nullopt;
}

// The pointer leads into the finger list and is void once a finger is added or removed.
ChatPhotoPaper::Finger* ChatPhotoPaper::tracked(int id) {
    for (Finger& finger : fingers_) {
        if (finger.id == id) return &finger;
    }
    return nullptr;
}

void ChatPhotoPaper::fingersDown(std::span<const Finger> added) {
    if (!draft_ || draft_->writing() || !pane_) return;
    bool firstAdded = false;
    for (const Finger& finger : added) {
        // At most two fingers are followed, and an id already held is not added twice.
        if (fingers_.size() >= 2 || tracked(finger.id)) continue;
        fingers_.push_back(finger);
        firstAdded = firstAdded || fingers_.size() == 1;
    }
    if (fingers_.empty()) return;
    // Keeps an enclosing item, such as a flickable, from taking over the touch in mid-gesture.
    setKeepTouchGrab(true);
    const ChatPhotoPane pane = *pane_;
    const QPointF p = fingers_.front().position;

    switch (section().value()) {
    case ChatPhotoSection::crop:
        // A pull needs a lone finger: a second one neither replaces a running pull nor starts one.
        if (fingers_.size() == 1 && !pull_) pull_ = ChatPhotoPull::at(p, pane, currentFrame(), draft_->ratio());
        break;
    case ChatPhotoSection::color: break;
    case ChatPhotoSection::label:
        if (!grip_) {
            if (auto label = touched(pane)) grip_ = ChatPhotoGrip{*label, false, *label, places(pane)};
        } else {
            // A finger joining a held label restarts the measuring from the label as it is now, so
            // it does not jump when the finger count changes.
            grip_->base = grip_->label;
            grip_->start = places(pane);
        }
        break;
    case ChatPhotoSection::ink:
        // The stroke belongs to the first finger; one that joins later does not start another.
        if (firstAdded) {
            pen_.photo = draft_->photo();
            pen_.begin(pane.source(p), draft_->penInk(), draft_->penWidth(), draft_->eraser(),
                       draft_->history().current);
            ink_->setLive(pen_.current);
        }
        break;
    }
}

// Callers have already stored the new positions in the finger list, so pull and grip read them
// there; the argument just tells which fingers moved.
void ChatPhotoPaper::fingersMoved(std::span<const Finger> moved) {
    if (!pane_ || fingers_.empty()) return;
    const ChatPhotoPane pane = *pane_;
    const Finger first = fingers_.front();
    if (pull_) {
        edges_->setCrop(pull_->frame(pane.shownPoint(first.position)));
    } else if (grip_) {
        grip_->follow(places(pane), pane);
        words_->move(grip_->label);
    } else if (pen_.current) {
        const bool firstMoved =
            std::any_of(moved.begin(), moved.end(), [&](const Finger& f) { return f.id == first.id; });
        // Without this, a move of the second finger would add the first one's resting point to the
        // stroke again.
        if (!firstMoved) return;
        pen_.append(pane.source(first.position));
        ink_->setLive(pen_.current);
    }
}

void ChatPhotoPaper::fingersUp(std::span<const Finger> ended) {
    if (!pane_ || fingers_.empty()) return;
    const ChatPhotoPane pane = *pane_;
    // Copied before the lifted fingers are erased, since its final position still completes the
    // pull or stroke below.
    const Finger first = fingers_.front();
    const bool firstLifted =
        std::any_of(ended.begin(), ended.end(), [&](const Finger& f) { return f.id == first.id; });
    std::erase_if(fingers_, [&](const Finger& f) {
        return std::any_of(ended.begin(), ended.end(), [&](const Finger& e) { return e.id == f.id; });
    });
    if (fingers_.empty()) setKeepTouchGrab(false);
    const QPointer<ChatPhotoDraft> draft = draft_;

    if (pull_) {
        if (!firstLifted) return;
        const ChatPhotoPull pull = *pull_;
        // Cleared before the draft is changed, because the draft's change signal may run a refresh
        // inside that call, and it should find no pull in progress.
        pull_.reset();
        const ChatPhotoFrame frame = pull.frame(pane.shownPoint(first.position));
        // A frame equal to the one the pull started from is not written to the draft.
        if (!(frame == pull.start) && draft) draft->crop(frame);
    } else if (grip_) {
        if (!fingers_.empty()) {
            // With one finger left the grip goes on, measured anew from here, so lifting the other
            // does not shift the label.
            grip_->base = grip_->label;
            grip_->start = places(pane);
            return;
        }
        const ChatPhotoGrip grip = *grip_;
        grip_.reset();
        if (draft) {
            // A label that was moved is stored; one that was merely tapped is opened.
            if (grip.moved) {
                draft->put(grip.label);
            } else {
                draft->open(grip.label);
            }
        }
    } else if (pen_.current) {
        if (!firstLifted) return;
        pen_.append(pane.source(first.position));
        const ChatPhotoStroke stroke = *pen_.current;
        pen_.current.reset();
        ink_->setLive(std::nullopt);
        // The closure holds its own copy of the stroke, as the pen's has been cleared by now.
        if (draft) draft->step([stroke](ChatPhotoState& state) { state.strokes.edit().push_back(stroke); });
    }
    // Needed even when the draft was left unchanged: it puts the draft's frame and labels back on
    // the sheets.
    refresh();
}

void ChatPhotoPaper::fingersCancelled() {
    giveUp();
    refresh();
}

// Touches and the mouse

void ChatPhotoPaper::touchEvent(QTouchEvent* event) {
    if (event->type() == QEvent::TouchCancel) {
        fingersCancelled();
        event->accept();
        return;
    }
    std::vector<Finger> down;
    std::vector<Finger> moved;
    std::vector<Finger> up;
    for (const QEventPoint& point : event->points()) {
        const Finger finger{point.id(), point.position()};
        switch (point.state()) {
        case QEventPoint::Pressed: down.push_back(finger); break;
        case QEventPoint::Updated: moved.push_back(finger); break;
        case QEventPoint::Released: up.push_back(finger); break;
        default: break;
        }
    }
    // Held positions are updated before the handlers run, so a finger landing in the same event
    // measures from where the others are now.
    for (const Finger& finger : moved) {
        if (Finger* held = tracked(finger.id)) held->position = finger.position;
    }
    for (const Finger& finger : up) {
        if (Finger* held = tracked(finger.id)) held->position = finger.position;
    }
    if (!down.empty()) fingersDown(down);
    // Drops fingers that are not followed, such as a third one, so the handlers are not called for
    // them alone.
    std::erase_if(moved, [this](const Finger& f) { return !tracked(f.id); });
    if (!moved.empty()) fingersMoved(moved);
    std::erase_if(up, [this](const Finger& f) { return !tracked(f.id); });
    if (!up.empty()) fingersUp(up);
    event->accept();
}

// Losing the grab means no release will arrive, so the gesture is abandoned like a cancelled
// touch.
void ChatPhotoPaper::touchUngrabEvent() { fingersCancelled(); }

void ChatPhotoPaper::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    ChatInkTouchView::geometryChange(newGeometry, oldGeometry);
    refresh();
}

// The mouse takes part as a finger with a reserved id and so shares the touch handlers.
void ChatPhotoPaper::inkBegan(QPointF p) {
    const Finger finger{mouseFinger, p};
    fingersDown(std::span<const Finger>(&finger, 1));
}

void ChatPhotoPaper::inkMoved(std::span<const QPointF> samples) {
    // Samples are passed on one by one so that each becomes a point of the stroke; the finger is
    // looked up anew each time in case the gesture has ended.
    for (QPointF sample : samples) {
        Finger* held = tracked(mouseFinger);
        if (!held) return;
        held->position = sample;
        const Finger finger{mouseFinger, sample};
        fingersMoved(std::span<const Finger>(&finger, 1));
    }
}

void ChatPhotoPaper::inkEnded(std::optional<QPointF> last) {
    Finger* held = tracked(mouseFinger);
    if (!held) return;
    if (last) held->position = *last;
    // Copied because lifting removes the held entry from the list. Without a last point, the
    // position from the latest move is used.
    const Finger finger = *held;
    fingersUp(std::span<const Finger>(&finger, 1));
}

void ChatPhotoPaper::inkCancelled() {
    // When the mouse is not followed, a gesture made by touch must not be dropped.
    if (tracked(mouseFinger)) fingersCancelled();
}

}  // namespace qel
