#pragma once

// The photo editor's editing surface: the draft's preview picture turned,
// mirrored and cut to the crop (or whole under the crop frame while
// cropping), its ink and its labels, and the fingers that edit them.
//
// Nothing reaches the draft while a finger moves: the surface shows the
// gesture itself and hands the result over once, when the finger lifts, so
// one gesture is at most one undo step. When the draft changes behind the
// surface's back (undo, a reset, another section, a label being written),
// an unfinished gesture is dropped.

// The touch base's header needs the ink document complete where it is used.
#include "QELChatUI/Drawing/ChatInkDocument.h"
#include "QELChatUI/Drawing/ChatInkTouchView.h"
#include "QELChatUI/Photo/ChatPhotoEdit.h"
#include "QELChatUI/Photo/ChatPhotoInk.h"
#include "QELChatUI/Photo/ChatPhotoPane.h"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QTransform>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <span>
#include <vector>

namespace qel {

class ChatPhotoDraft;

// The preview picture, stretched to the photo's size and placed by `place`
// (photo coordinates → the sheet).
class ChatPhotoPictureSheet : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit ChatPhotoPictureSheet(QQuickItem* parent = nullptr);
    void show(const QImage& picture, const QTransform& place, QSizeF photo);
    void paint(QPainter* painter) override;

private:
    QImage picture_;
    QTransform place_;
    QSizeF photo_;
};

// The finished strokes, rendered once into an image at screen scale, and
// the stroke being drawn over them.
class ChatPhotoInkSheet : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit ChatPhotoInkSheet(QQuickItem* parent = nullptr);

    // `place` maps photo coordinates to the sheet. One stroke appended to an
    // unchanged layout draws only that stroke over the last image.
    void show(const ChatPhotoList<ChatPhotoStroke>& strokes, const QTransform& place, QSizeF photo);
    void setLive(const std::optional<ChatPhotoStroke>& live);

    const std::optional<ChatPhotoStroke>& live() const noexcept { return live_; }
    const std::optional<QImage>& done() const noexcept { return done_; }
    // How many strokes were drawn into `done` since the sheet was made.
    long long drawnStrokes() const noexcept { return drawn_; }

    void paint(QPainter* painter) override;

private:
    std::optional<QImage> picture(const std::optional<QImage>& base, std::span<const ChatPhotoStroke> strokes);

    ChatPhotoList<ChatPhotoStroke> strokes_;
    QTransform place_;
    QSizeF photo_;
    QSizeF size_;
    std::optional<QImage> done_;
    std::optional<ChatPhotoStroke> live_;
    long long drawn_ = 0;
};

// The labels, drawn upright on the shown photo; `place` maps shown
// coordinates to the sheet.
class ChatPhotoLabelSheet : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit ChatPhotoLabelSheet(QQuickItem* parent = nullptr);

    void show(const std::optional<ChatPhotoPane>& pane, const QTransform& place);
    void setLabels(const std::vector<ChatPhotoLabel>& labels);
    // Replaces the label with the same id, if there is one.
    void move(const ChatPhotoLabel& label);
    const std::vector<ChatPhotoLabel>& labels() const noexcept { return labels_; }

    void paint(QPainter* painter) override;

private:
    std::optional<ChatPhotoPane> pane_;
    QTransform place_;
    std::vector<ChatPhotoLabel> labels_;
};

// The crop frame over the whole photo: the outside darkened, thirds, the
// border and the eight handles, in the surface's coordinates.
class ChatPhotoFrameSheet : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit ChatPhotoFrameSheet(QQuickItem* parent = nullptr);

    void setPane(const std::optional<ChatPhotoPane>& pane);
    void setCrop(const std::optional<ChatPhotoFrame>& crop);
    const std::optional<ChatPhotoFrame>& crop() const noexcept { return crop_; }

    void paint(QPainter* painter) override;

private:
    std::optional<ChatPhotoPane> pane_;
    std::optional<ChatPhotoFrame> crop_;
};

// The surface item. Up to two fingers are followed, in the order they came
// down, and kept from every enclosing item while they are; the mouse's left
// button counts as one finger.
// The base is named in full so that the QML type information sees it.
class ChatPhotoPaper : public qel::ChatInkTouchView {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ChatPhotoDraft* draft READ draft WRITE setDraft NOTIFY draftChanged)

public:
    static constexpr double margin = 18;  // around the photo, view points
    static constexpr double labelReach = 14;

    explicit ChatPhotoPaper(QQuickItem* parent = nullptr);

    ChatPhotoDraft* draft() const { return draft_.data(); }
    void setDraft(ChatPhotoDraft* draft);

    // Brings the sheets in line with the draft; a changed state, section or
    // label being written drops the gesture in progress.
    void refresh();
    // Forgets the gesture in progress.
    void giveUp();

    const std::optional<ChatPhotoPane>& pane() const noexcept { return pane_; }
    const std::optional<ChatPhotoPull>& pull() const noexcept { return pull_; }
    const std::optional<ChatPhotoGrip>& grip() const noexcept { return grip_; }
    const ChatPhotoPen& pen() const noexcept { return pen_; }
    ChatPhotoInkSheet* inkSheet() const noexcept { return ink_; }
    ChatPhotoLabelSheet* labelSheet() const noexcept { return words_; }
    ChatPhotoFrameSheet* frameSheet() const noexcept { return edges_; }
    QQuickItem* clipItem() const noexcept { return clip_; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void draftChanged();

protected:
    void touchEvent(QTouchEvent* event) override;
    void touchUngrabEvent() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

    // The mouse, through the base's one-finger path.
    void inkBegan(QPointF p) override;
    void inkMoved(std::span<const QPointF> samples) override;
    void inkEnded(std::optional<QPointF> last) override;
    void inkCancelled() override;

private:
    struct Finger {
        int id = 0;
        QPointF position;  // view coordinates
    };
    static constexpr int mouseFinger = -1;

    ChatPhotoSection section() const;
    ChatPhotoFrame currentFrame() const;
    std::vector<QPointF> places(const ChatPhotoPane& pane) const;
    std::optional<ChatPhotoLabel> touched(const ChatPhotoPane& pane) const;
    Finger* tracked(int id);

    void fingersDown(std::span<const Finger> added);
    void fingersMoved(std::span<const Finger> moved);
    void fingersUp(std::span<const Finger> ended);
    void fingersCancelled();

    QPointer<ChatPhotoDraft> draft_;
    QMetaObject::Connection watch_;
    QQuickItem* clip_ = nullptr;
    ChatPhotoPictureSheet* picture_ = nullptr;
    ChatPhotoInkSheet* ink_ = nullptr;
    ChatPhotoLabelSheet* words_ = nullptr;
    ChatPhotoFrameSheet* edges_ = nullptr;
    std::optional<ChatPhotoPane> pane_;
    std::vector<Finger> fingers_;
    std::optional<ChatPhotoPull> pull_;
    std::optional<ChatPhotoGrip> grip_;
    ChatPhotoPen pen_;
    std::optional<ChatPhotoState> lastState_;
    std::optional<ChatPhotoSection> lastSection_;
};

}  // namespace qel
