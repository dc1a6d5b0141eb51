#pragma once

// The edit state of the photo editor and its undo history.
//
// A ChatPhotoState is everything the user did to one photo: colour, turn,
// crop, ink strokes and text labels. It is a plain value; the history keeps
// up to 100 earlier states for undo. The stroke and label lists share their
// storage between copies until one copy changes its list, so recording a
// step copies only the list that changed.

#include "QELChatUI/Photo/ChatPhotoColor.h"
#include "QELChatUI/Photo/ChatPhotoCrop.h"

#include <QColor>
#include <QHashFunctions>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace qel {

struct ChatPhotoState;

// Exact equality of points (QPointF's own operator is fuzzy).
inline bool chatPhotoSamePoint(QPointF a, QPointF b) { return a.x() == b.x() && a.y() == b.y(); }

// The seven inks, in palette order; the raw value is the position (0…6).
class ChatPhotoInk {
public:
    enum Case { graphite, cobalt, sea, ochre, crimson, white, black };

    constexpr ChatPhotoInk(Case c = graphite) : case_(c) {}

    static const std::array<ChatPhotoInk, 7>& all();
    // The ink of raw value `raw`, or none outside 0…6.
    static std::optional<ChatPhotoInk> fromRaw(int raw);

    constexpr Case value() const { return case_; }
    constexpr int raw() const { return static_cast<int>(case_); }
    // Opaque sRGB: white and black fixed, the other five from the drawing
    // sheet's pen colours.
    QColor color() const;

    friend constexpr bool operator==(ChatPhotoInk, ChatPhotoInk) = default;

private:
    Case case_;
};

// The label size chips; the raw value is the chip's label.
class ChatPhotoLabelSize {
public:
    enum Case { small, middle, large };

    constexpr ChatPhotoLabelSize(Case c = middle) : case_(c) {}

    static const std::array<ChatPhotoLabelSize, 3>& all();
    static std::optional<ChatPhotoLabelSize> fromRaw(const QString& raw);

    constexpr Case value() const { return case_; }
    QString raw() const;
    // The font size as a part of the photo's shorter side.
    double fraction() const;

    friend constexpr bool operator==(ChatPhotoLabelSize, ChatPhotoLabelSize) = default;

private:
    Case case_;
};

// Text only, or a rounded plaque behind the text; the raw value is the
// chip's label.
class ChatPhotoLabelBack {
public:
    enum Case { none, plaque };

    constexpr ChatPhotoLabelBack(Case c = none) : case_(c) {}

    static const std::array<ChatPhotoLabelBack, 2>& all();
    static std::optional<ChatPhotoLabelBack> fromRaw(const QString& raw);

    constexpr Case value() const { return case_; }
    QString raw() const;

    friend constexpr bool operator==(ChatPhotoLabelBack, ChatPhotoLabelBack) = default;

private:
    Case case_;
};

// One ink stroke, in photo coordinates. `width` indexes the pen widths
// 7, 16 and 34; `ink` does not matter for an eraser stroke.
struct ChatPhotoStroke {
    ChatPhotoInk ink;
    int width = 0;
    bool eraser = false;
    std::vector<QPointF> points;

    // Draws the stroke into `painter`, whose user space is photo coordinates
    // of a `photo`-sized picture: a dot for one point, otherwise a smoothed
    // path that reaches the last point only when `finished`. An eraser
    // clears what lies below (destination-out), so strokes belong on a
    // layer of their own. The caller sets round caps and joins. Defined in
    // ChatPhotoInk.cpp.
    void draw(QPainter& painter, QSizeF photo, bool finished) const;

    friend bool operator==(const ChatPhotoStroke& a, const ChatPhotoStroke& b);
};

// One text label. `center` is in photo coordinates; `angle` is degrees
// relative to the photo as picked, in (−180, 180]. The operations beyond
// the record are defined in ChatPhotoLabel.cpp.
struct ChatPhotoLabel {
    static constexpr int textLimit = 200;        // Unicode scalars
    static constexpr double smallestScale = 0.5;  // the user's scale range
    static constexpr double largestScale = 4;

    int id = 0;
    QString text;
    ChatPhotoInk ink;
    ChatPhotoLabelSize size;
    ChatPhotoLabelBack back;
    QPointF center;
    double scale = 1;
    double angle = 0;

    // A new label: the text trimmed and cut to the limit, centred on the
    // state's crop (or the whole photo), scale 1 and upright on the screen
    // under the state's turn.
    static ChatPhotoLabel make(int id, const QString& text, ChatPhotoInk ink, ChatPhotoLabelSize size,
                               ChatPhotoLabelBack back, const ChatPhotoState& state, QSizeF photo);
    // The longest prefix of whole characters with at most 200 scalars.
    static QString limited(const QString& text);

    // Moves the centre by `by`, given in shown coordinates. Not clamped.
    void move(QPointF by, const ChatPhotoTurn& turn, QSizeF photo);
    // Scales by `factor` (kept in 0.5…4) and turns by `turned` degrees
    // clockwise as seen on the screen.
    void pinch(double factor, double turned, const ChatPhotoTurn& turn);
    // The angle as drawn on the shown photo.
    double shownAngle(const ChatPhotoTurn& turn) const;
    // Draws the label upright on the shown photo; `painter`'s user space is
    // shown coordinates.
    void draw(QPainter& painter, QSizeF photo, const ChatPhotoTurn& turn) const;

    friend bool operator==(const ChatPhotoLabel& a, const ChatPhotoLabel& b);
};

// A list shared between copies until one of them is changed. Copies live on
// more than one thread (a background render holds one of the state it
// draws), so the holders are counted here, and edit() reads the count with
// acquire ordering: a copy dropped on another thread has finished reading
// the items before this one changes them in place.
template <class T>
class ChatPhotoList {
public:
    ChatPhotoList() = default;
    ChatPhotoList(std::vector<T> items) {
        if (items.empty()) return;
        shared_ = new Shared;
        shared_->items.swap(items);
    }
    ChatPhotoList(std::initializer_list<T> items) : ChatPhotoList(std::vector<T>(items)) {}
    ChatPhotoList(const ChatPhotoList& other) noexcept : shared_(other.shared_) { hold(); }
    ChatPhotoList(ChatPhotoList&& other) noexcept : shared_(std::exchange(other.shared_, nullptr)) {}
    ChatPhotoList& operator=(const ChatPhotoList& other) noexcept {
        if (shared_ != other.shared_) {
            release();
            shared_ = other.shared_;
            hold();
        }
        return *this;
    }
    ChatPhotoList& operator=(ChatPhotoList&& other) noexcept {
        if (this != &other) {
            release();
            shared_ = std::exchange(other.shared_, nullptr);
        }
        return *this;
    }
    ~ChatPhotoList() { release(); }

    const std::vector<T>& items() const { return shared_ ? shared_->items : none(); }
    std::size_t size() const { return items().size(); }
    bool isEmpty() const { return items().empty(); }
    bool empty() const { return items().empty(); }
    const T& operator[](std::size_t index) const { return items()[index]; }
    const T& front() const { return items().front(); }
    const T& back() const { return items().back(); }
    auto begin() const { return items().begin(); }
    auto end() const { return items().end(); }

    // The list to change; copied first when another copy shares it.
    std::vector<T>& edit() {
        if (!shared_) {
            shared_ = new Shared;
        } else if (shared_->holders.load(std::memory_order_acquire) != 1) {
            Shared* own = new Shared;
            own->items = shared_->items;
            release();
            shared_ = own;
        }
        return shared_->items;
    }
    void clear() {
        release();
        shared_ = nullptr;
    }

    // Whether both copies use one storage (for checking the sharing).
    bool sharesWith(const ChatPhotoList& other) const { return shared_ == other.shared_; }

    friend bool operator==(const ChatPhotoList& a, const ChatPhotoList& b) {
        return a.shared_ == b.shared_ || a.items() == b.items();
    }

private:
    struct Shared {
        std::atomic<long> holders{1};
        std::vector<T> items;
    };

    static const std::vector<T>& none() {
        static const std::vector<T> nothing;
        return nothing;
    }

    void hold() noexcept {
        if (shared_) shared_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    // The last holder's reads and writes all happen before the delete.
    void release() noexcept {
        if (shared_ && shared_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared_;
    }

    // Written only through edit(), and only while no other copy holds it.
    Shared* shared_ = nullptr;
};

// Everything done to one photo. The default value is the unedited state.
struct ChatPhotoState {
    static constexpr std::size_t labelLimit = 30;

    ChatPhotoColor color;
    ChatPhotoTurn turn;
    std::optional<QRectF> crop;  // photo coordinates; none = whole photo
    ChatPhotoList<ChatPhotoStroke> strokes;
    ChatPhotoList<ChatPhotoLabel> labels;

    bool isUnedited() const;

    // A stored crop as whole pixels of a `width` × `height` bitmap.
    static QRect pixels(const std::optional<QRectF>& crop, int width, int height) {
        return chatPhotoPixels(crop, width, height);
    }

    // The changes the editing actions record.
    // One more clockwise quarter.
    void rotate();
    // Mirrors what is shown: quarters become (4 − quarters) mod 4.
    void mirror();
    // Takes the crop frame (shown coordinates of the turned `photo`): the
    // whole turned photo is stored as no crop.
    void applyCrop(const ChatPhotoFrame& frame, QSizeF photo);
    // No crop, no turn.
    void resetCrop();

    // Adds or replaces the label with `label.id` (in place), or removes
    // every label with that id when its text is empty; a new label beyond
    // the 30th is dropped. Defined in ChatPhotoLabel.cpp.
    void put(const ChatPhotoLabel& label);
    // Removes every label with `id`, keeping the order of the rest.
    void remove(int id);
    // The topmost label under `point` (photo coordinates) with `reach`
    // photo pixels of tolerance, or none.
    std::optional<ChatPhotoLabel> label(QPointF point, QSizeF photo, double reach) const;

    friend bool operator==(const ChatPhotoState& a, const ChatPhotoState& b);
};

// The undo history: `current` with up to 100 earlier states in `past`
// (oldest first) and the undone ones in `future` (next redo last).
struct ChatPhotoHistory {
    static constexpr std::size_t cap = 100;

    ChatPhotoState current;
    std::vector<ChatPhotoState> past;
    std::vector<ChatPhotoState> future;

    // Applies `change` to a copy of `current`; a different result becomes
    // current and one undo step, an equal one records nothing.
    template <class Change>
    void step(Change&& change) {
        ChatPhotoState next = current;
        std::forward<Change>(change)(next);
        record(std::move(next));
    }
    void undo();
    void redo();

    bool canUndo() const { return !past.empty(); }
    bool canRedo() const { return !future.empty(); }

    friend bool operator==(const ChatPhotoHistory&, const ChatPhotoHistory&) = default;

private:
    void record(ChatPhotoState next);
};

inline std::size_t qHash(ChatPhotoInk ink, std::size_t seed = 0) noexcept { return ::qHash(ink.raw(), seed); }
inline std::size_t qHash(ChatPhotoLabelSize size, std::size_t seed = 0) noexcept { return qHash(size.raw(), seed); }
inline std::size_t qHash(ChatPhotoLabelBack back, std::size_t seed = 0) noexcept { return qHash(back.raw(), seed); }

}  // namespace qel

template <>
struct std::hash<qel::ChatPhotoInk> {
    std::size_t operator()(qel::ChatPhotoInk ink) const noexcept { return std::hash<int>{}(ink.raw()); }
};

template <>
struct std::hash<qel::ChatPhotoLabelSize> {
    std::size_t operator()(qel::ChatPhotoLabelSize size) const noexcept { return qHash(size.raw()); }
};

template <>
struct std::hash<qel::ChatPhotoLabelBack> {
    std::size_t operator()(qel::ChatPhotoLabelBack back) const noexcept { return qHash(back.raw()); }
};
