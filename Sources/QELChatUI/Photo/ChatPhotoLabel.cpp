/*
 * Lays out, edits, paints and hit-tests the text labels of a photo. A label's centre and angle are
 * kept in the coordinates of the unturned photo; move, pinch and draw go through the turn to what
 * is seen and, when editing, back again. Painting and hit testing both build a
 * ChatPhotoLabelLayout, so the touched area agrees with the drawn box. The state's put and remove
 * keep at most one label per id as long as the list is changed through them.
 */
#include "QELChatUI/Photo/ChatPhotoLabel.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

const QString family = QStringLiteral("Liberation Sans");

// Line boxes are this many font sizes high; the padding of the box and
// the plaque's corner radius are parts of the font size too.
constexpr double lineHeight = 1.2;
constexpr double padding = 0.35;
constexpr double corner = 0.25;
// The size text is set at before it is scaled to the label's size.
constexpr double referenceSize = 256;

// A quarter count outside 1…3 is taken as no turn.
int quartersOf(const ChatPhotoTurn& turn) { return turn.quarters >= 1 && turn.quarters <= 3 ? turn.quarters : 0; }

// Text is laid out against a fixed device rather than a screen, so that
// layouts agree on every thread and on any display.
const QImage& typeDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_RGBX8888);
        image.setDotsPerMeterX(2835);  // 72 dpi
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return device;
}

// Counts a surrogate pair once, by its high half, so a character stored as two QChars uses one
// unit of the text limit.
int scalarsOf(QStringView text) {
    int count = 0;
    for (QChar c : text)
        if (!c.isLowSurrogate()) ++count;
    return count;
}

}  // namespace

// fmod leaves a value between −360 and 360, so one correction is enough: 270 becomes −90, and −180
// becomes 180.
double chatPhotoNorm(double degrees) {
    double r = std::fmod(degrees, 360.0);
    if (r > 180) r -= 360;
    if (r <= -180) r += 360;
    return r;
}

bool chatPhotoLabelFontFound() {
    // Looked up once per run, so the warning appears at most once and a family installed later is
    // not noticed.
    static const bool found = [] {
        const bool installed = QFontDatabase::families().contains(family) &&
                               QFontDatabase::styles(family).contains(QStringLiteral("Bold"));
        if (!installed) qWarning("Liberation Sans Bold is not installed: photo labels use the default sans-serif");
        return installed;
    }();
    return found;
}

QFont chatPhotoLabelFont(double pixels) {
    QFont font;
    if (chatPhotoLabelFontFound()) {
        font.setFamily(family);
    } else {
        font.setStyleHint(QFont::SansSerif);
    }
    font.setWeight(QFont::Bold);
    // Capped before rounding so that the value fits an int, and raised to 1 because a pixel size
    // must be above zero. A size that is not finite gives 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(std::isfinite(pixels) ? std::min(pixels, 1e6) : 1))));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    return font;
}

ChatPhotoLabelLayout::ChatPhotoLabelLayout(const ChatPhotoLabel& label, QSizeF photo) {
    fontSize_ = std::min(photo.width(), photo.height()) * label.size.fraction();
    // Written as a negated comparison so that NaN is refused too. The layout then has no lines and
    // no QTextLayout, its box is empty and draw does nothing.
    if (!(fontSize_ > 0) || !std::isfinite(fontSize_)) {
        fontSize_ = 0;
        return;
    }
    // The text is set at a fixed size and scaled, since the font engines
    // round a requested size to whole pixels. The font is not hinted, so
    // its measures scale exactly.
    zoom_ = fontSize_ / referenceSize;
    const QFont font = chatPhotoLabelFont(referenceSize);

    QString text = label.text;
    // The pair goes first; otherwise "\r\n" would become two separators and add an empty line.
    // QTextLayout breaks lines at the separator, not at '\n'.
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);

    layout_ = std::make_unique<QTextLayout>(text, font, &typeDevice());
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Trailing spaces are measured on every line alike and taken off below.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout_->setTextOption(option);
    // The limit is divided by the zoom because lines are broken at the reference size. For a photo
    // 1000 wide and a font size of 64, zoom is 0.25 and the room 900 ÷ 0.25 = 3600.
    const double room = std::max(0.9 * photo.width(), 0.0) / zoom_;
    layout_->beginLayout();
    while (!text.isEmpty()) {  // an empty text has no lines
        QTextLine line = layout_->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(room);
        line.setPosition(QPointF(0, 0));
        // White space at the end of the line does not count.
        const int start = line.textStart();
        const int end = start + line.textLength();
        int kept = end;
        while (kept > start && (text.at(kept - 1).isSpace() || text.at(kept - 1) == QChar::LineSeparator)) --kept;
        // In right-to-left text the cursor moves leftwards, so the difference can be negative.
        const double trailing = std::abs(line.cursorToX(end) - line.cursorToX(kept));
        double left = line.naturalTextRect().x();
        if (line.cursorToX(end) < line.cursorToX(kept)) left += trailing;  // right-to-left: spaces on the left
        // Left edges stay in reference units while widths are stored in photo pixels; draw relies
        // on this difference.
        lefts_.push_back(left);
        widths_.push_back(std::max(line.naturalTextWidth() - trailing, 0.0) * zoom_);
    }
    layout_->endLayout();

    const QFontMetricsF metrics(font, &typeDevice());
    const double ascent = metrics.ascent() * zoom_;
    const double descent = metrics.descent() * zoom_;
    // Centres ascent plus descent in the line box. With size 100, ascent 90 and descent 22, the
    // baseline is 90 + (120 − 112) ÷ 2 = 94.
    baseline_ = ascent + (lineHeight * fontSize_ - ascent - descent) / 2;
}

// Defined here, where QTextLayout is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
ChatPhotoLabelLayout::~ChatPhotoLabelLayout() = default;
ChatPhotoLabelLayout::ChatPhotoLabelLayout(ChatPhotoLabelLayout&&) noexcept = default;
ChatPhotoLabelLayout& ChatPhotoLabelLayout::operator=(ChatPhotoLabelLayout&&) noexcept = default;

QRectF ChatPhotoLabelLayout::box() const {
    const double w = widths_.empty() ? 0 : *std::max_element(widths_.begin(), widths_.end());
    const double t = static_cast<double>(widths_.size()) * lineHeight * fontSize_;
    const double p = padding * fontSize_;
    return QRectF(-w / 2 - p, -t / 2 - p, w + 2 * p, t + 2 * p);
}

void ChatPhotoLabelLayout::draw(QPainter& painter) const {
    if (!layout_) return;
    const double box = lineHeight * fontSize_;
    const double n = static_cast<double>(widths_.size());
    painter.save();
    painter.scale(zoom_, zoom_);
    for (int i = 0; i < layout_->lineCount(); ++i) {
        const QTextLine line = layout_->lineAt(i);
        const auto at = static_cast<std::size_t>(i);
        const double baseline = i * box - n * box / 2 + baseline_;
        // The painter is scaled by the zoom, so photo pixels are divided by it. Subtracting the
        // left edge centres the kept text, and subtracting the ascent turns the baseline into the
        // line top that QTextLine::draw expects.
        line.draw(&painter, QPointF(-widths_[at] / 2 / zoom_ - lefts_[at], baseline / zoom_ - line.ascent()));
    }
    painter.restore();
}

// Cuts between grapheme clusters, so an accented letter or a joined emoji is kept whole or dropped
// whole, even if part of it would still fit.
QString ChatPhotoLabel::limited(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    int scalars = 0;
    while (kept < text.size()) {
        qsizetype next = finder.toNextBoundary();
        // The finder returns −1 when it has no further boundary; taking the rest of the text keeps
        // the loop moving forward.
        if (next <= kept) next = text.size();
        const int more = scalarsOf(QStringView(text).mid(kept, next - kept));
        if (scalars + more > textLimit) break;
        scalars += more;
        kept = next;
    }
    return text.left(kept);
}

ChatPhotoLabel ChatPhotoLabel::make(int id, const QString& text, ChatPhotoInk ink, ChatPhotoLabelSize size,
                                    ChatPhotoLabelBack back, const ChatPhotoState& state, QSizeF photo) {
    ChatPhotoLabel label;
    label.id = id;
    // Trimmed again because the cut can leave white space at the new end.
    label.text = limited(text.trimmed()).trimmed();
    label.ink = ink;
    label.size = size;
    label.back = back;
    label.center = (state.crop ? *state.crop : QRectF(QPointF(0, 0), photo)).center();
    label.scale = 1;
    const double q = quartersOf(state.turn) * 90.0;
    // Chosen so that shownAngle gives 0 and a new label appears upright. With one quarter and no
    // mirror the angle is −90, and 90 − 90 = 0.
    label.angle = chatPhotoNorm(state.turn.mirrored ? q : -q);
    return label;
}

double ChatPhotoLabel::shownAngle(const ChatPhotoTurn& turn) const {
    return chatPhotoNorm(quartersOf(turn) * 90.0 + (turn.mirrored ? -angle : angle));
}

void ChatPhotoLabel::move(QPointF by, const ChatPhotoTurn& turn, QSizeF photo) {
    // The shift is in seen coordinates, so it is added after the turn is applied, and the sum is
    // taken back to the photo.
    center = turn.source(turn.seen(center, photo) + by, photo);
}

void ChatPhotoLabel::pinch(double factor, double turned, const ChatPhotoTurn& turn) {
    const double scaled = scale * factor;
    // An infinite factor ends at a scale limit, while NaN leaves the scale alone. The scale is
    // already updated when a turn that is not finite returns below.
    if (!std::isnan(scaled)) scale = std::min(std::max(scaled, smallestScale), largestScale);
    if (!std::isfinite(turned)) return;
    const double q = quartersOf(turn) * 90.0;
    const double shown = shownAngle(turn) + turned;
    // Inverse of shownAngle. Mirrored with one quarter, an angle of 30 shows as 60; turned by 10
    // it shows as 70 and is stored as 90 − 70 = 20.
    angle = chatPhotoNorm(turn.mirrored ? q - shown : shown - q);
}

void ChatPhotoLabel::draw(QPainter& painter, QSizeF photo, const ChatPhotoTurn& turn) const {
    const ChatPhotoLabelLayout layout(*this, photo);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The painter applies these to the label in reverse order: scale, rotate, then translate. Only
    // the centre and angle follow a mirror, so the letters themselves are never reversed.
    painter.translate(turn.seen(center, photo));
    painter.rotate(shownAngle(turn));
    painter.scale(scale, scale);
    if (back == ChatPhotoLabelBack::plaque) {
        const double radius = corner * layout.fontSize();
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink == ChatPhotoInk::white ? QColor::fromRgbF(0, 0, 0, 0.6f)
                                                    : QColor::fromRgbF(1, 1, 1, 0.8f));
        painter.drawRoundedRect(layout.box(), radius, radius);
    }
    // Set after the plaque, whose NoPen would otherwise leave the text without a colour.
    painter.setPen(ink.color());
    painter.setBrush(Qt::NoBrush);
    layout.draw(painter);
    painter.restore();
}

void ChatPhotoState::put(const ChatPhotoLabel& label) {
    if (label.text.isEmpty()) {
        remove(label.id);
        return;
    }
    const auto& list = labels.items();
    const auto same = std::find_if(list.begin(), list.end(), [&](const ChatPhotoLabel& l) { return l.id == label.id; });
    if (same != list.end()) {
        const auto at = static_cast<std::size_t>(same - list.begin());
        // An unchanged label returns before edit() is called. At the limit an existing label can
        // still be replaced, but a new one is dropped.
        if (labels[at] == label) return;
        labels.edit()[at] = label;
        return;
    }
    if (labels.size() >= labelLimit) return;
    labels.edit().push_back(label);
}

void ChatPhotoState::remove(int id) {
    const auto& list = labels.items();
    // Checked first so that an unknown id does not reach edit().
    if (std::none_of(list.begin(), list.end(), [&](const ChatPhotoLabel& l) { return l.id == id; })) return;
    std::vector<ChatPhotoLabel>& edited = labels.edit();
    edited.erase(std::remove_if(edited.begin(), edited.end(), [&](const ChatPhotoLabel& l) { return l.id == id; }),
                 edited.end());
}

std::optional<ChatPhotoLabel> ChatPhotoState::label(QPointF point, QSizeF photo, double reach) const {
    // Searched from the end, so where labels overlap the later one in the list is found.
    for (auto it = labels.items().rbegin(); it != labels.items().rend(); ++it) {
        const ChatPhotoLabel& label = *it;
        const QRectF box = ChatPhotoLabelLayout(label, photo).box();
        const double dx = point.x() - label.center.x();
        const double dy = point.y() - label.center.y();
        const double a = label.angle * M_PI / 180;
        // Rotates the offset back by the label's angle, so the turned box can be tested as an
        // upright one. The point, like the reach, is in photo units and takes the stored angle,
        // not the shown one.
        const double lx = dx * std::cos(a) + dy * std::sin(a);
        const double ly = -dx * std::sin(a) + dy * std::cos(a);
        if (std::abs(lx) <= box.width() / 2 * label.scale + reach && std::abs(ly) <= box.height() / 2 * label.scale + reach)
            return label;
    }
    return std::nullopt;
}

}  // namespace qel
