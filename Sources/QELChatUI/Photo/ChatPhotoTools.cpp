/*
 * Supplies the fixed texts, palettes and limits of the label and ink tools and passes their taps
 * to the draft. The lists of names, colours and chips are built from the inks', sizes' and backs'
 * own all() lists and so follow their order. The view object holds a guarded pointer to one draft
 * and repeats that draft's change signal as its own, so the values it derives are computed anew
 * whenever they are read. Actions go the other way: a raw value coming from QML is checked first,
 * and an unknown value or a missing draft changes nothing.
 */
#include "QELChatUI/Photo/ChatPhotoTools.h"

#include "QELChatUI/Photo/ChatPhotoDraft.h"
#include "QELChatUI/Photo/ChatPhotoInk.h"

namespace qel {

QStringList ChatPhotoCopy::widths() {
    return {QStringLiteral("Тонкое перо"), QStringLiteral("Среднее перо"), QStringLiteral("Толстое перо")};
}

QString ChatPhotoToolRules::inkName(ChatPhotoInk ink) {
    switch (ink.value()) {
    case ChatPhotoInk::graphite: return QStringLiteral("Графит");
    case ChatPhotoInk::cobalt: return QStringLiteral("Кобальт");
    case ChatPhotoInk::sea: return QStringLiteral("Морской");
    case ChatPhotoInk::ochre: return QStringLiteral("Охра");
    case ChatPhotoInk::crimson: return QStringLiteral("Малиновый");
    case ChatPhotoInk::white: return QStringLiteral("Белый");
    case ChatPhotoInk::black: return QStringLiteral("Чёрный");
    }
    // A value outside the seven cases gets a null string instead of a name.
    return {};
}

// Walks the same list as inkColors(), so entry i here names the colour at entry i there and the
// two can be paired by index.
QStringList ChatPhotoToolRules::inkNames() {
    QStringList names;
    for (ChatPhotoInk ink : ChatPhotoInk::all()) names.append(inkName(ink));
    return names;
}

QList<QColor> ChatPhotoToolRules::inkColors() {
    QList<QColor> colors;
    for (ChatPhotoInk ink : ChatPhotoInk::all()) colors.append(ink.color());
    return colors;
}

QStringList ChatPhotoToolRules::sizes() {
    QStringList texts;
    for (ChatPhotoLabelSize size : ChatPhotoLabelSize::all()) texts.append(size.raw());
    return texts;
}

QStringList ChatPhotoToolRules::backs() {
    QStringList texts;
    for (ChatPhotoLabelBack back : ChatPhotoLabelBack::all()) texts.append(back.raw());
    return texts;
}

QString ChatPhotoToolRules::newLabelText() { return QStringLiteral("Новая надпись"); }
QString ChatPhotoToolRules::labelsFullText() { return QStringLiteral("Надписей не больше 30."); }
QString ChatPhotoToolRules::drawingFullText() { return QStringLiteral("Рисунок заполнен. Можно отменить штрих."); }
QString ChatPhotoToolRules::eraserText() { return QStringLiteral("Ластик"); }
QString ChatPhotoToolRules::cancelText() { return QStringLiteral("Отмена"); }
QString ChatPhotoToolRules::deleteText() { return QStringLiteral("Удалить"); }
QString ChatPhotoToolRules::doneText() { return QStringLiteral("Готово"); }
QString ChatPhotoToolRules::fieldLabel() { return QStringLiteral("Надпись"); }

bool ChatPhotoToolRules::labelsFull(const ChatPhotoState& state) {
    // With a limit of 30, a state of 29 labels still has room and one of 30 has none.
    return state.labels.size() >= ChatPhotoState::labelLimit;
}

// Asks the pen for its own test, so the notice on screen needs no second copy of the pen's limits.
bool ChatPhotoToolRules::drawingFull(const ChatPhotoState& state) { return ChatPhotoPen::full(state); }

void ChatPhotoToolsView::setDraft(ChatPhotoDraft* draft) {
    if (draft_ == draft) return;
    // The old draft may live on after the switch; without this its changes would still be
    // signalled here.
    QObject::disconnect(follow_);
    draft_ = draft;
    if (draft != nullptr) follow_ = connect(draft, &ChatPhotoDraft::changed, this, &ChatPhotoToolsView::changed);
    Q_EMIT draftChanged();
    // The derived properties notify through this signal alone, and another draft can give them
    // other values at once.
    Q_EMIT changed();
}

bool ChatPhotoToolsView::labelsFull() const {
    // The guarded pointer turns null when the draft is destroyed, and the row then reads as not
    // full.
    return draft_ && ChatPhotoToolRules::labelsFull(draft_->history().current);
}

bool ChatPhotoToolsView::drawingFull() const {
    return draft_ && ChatPhotoToolRules::drawingFull(draft_->history().current);
}

int ChatPhotoToolsView::penSwatch() const {
    // Zero is itself an ink's raw value, so "no swatch" needs a number outside the palette.
    if (!draft_ || draft_->eraser()) return -1;
    return draft_->penInk().raw();
}

void ChatPhotoToolsView::choosePen(int ink) const {
    const std::optional<ChatPhotoInk> chosen = ChatPhotoInk::fromRaw(ink);
    // Checked before either setter runs, so an unknown number also leaves the eraser as it was.
    if (!draft_ || !chosen) return;
    draft_->setPenInk(*chosen);
    draft_->setEraser(false);
}

void ChatPhotoToolsView::toggleEraser() const {
    if (draft_) draft_->setEraser(!draft_->eraser());
}

namespace {

// The style change of the label panel: the label being written gets the
// new field, and the next new label starts from the style now chosen. The
// label on the photo changes only when the panel's "Готово" commits it.
template <class Change>
void restyle(ChatPhotoDraft* draft, Change change) {
    if (draft == nullptr || !draft->writing()) return;
    // Works on a copy and hands it back through setWriting(), so the draft receives the change as
    // one whole label.
    ChatPhotoLabel label = *draft->writing();
    change(label);
    draft->setWriting(label);
    // All three fields are passed on, not just the changed one: after changing only the size of a
    // crimson label, the next new label starts crimson too.
    draft->setLabelInk(label.ink);
    draft->setLabelSize(label.size);
    draft->setLabelBack(label.back);
}

}  // namespace

void ChatPhotoToolsView::restyleInk(int ink) const {
    const std::optional<ChatPhotoInk> chosen = ChatPhotoInk::fromRaw(ink);
    if (!chosen) return;
    restyle(draft_.data(), [&](ChatPhotoLabel& label) { label.ink = *chosen; });
}

void ChatPhotoToolsView::restyleSize(const QString& size) const {
    const std::optional<ChatPhotoLabelSize> chosen = ChatPhotoLabelSize::fromRaw(size);
    if (!chosen) return;
    restyle(draft_.data(), [&](ChatPhotoLabel& label) { label.size = *chosen; });
}

void ChatPhotoToolsView::restyleBack(const QString& back) const {
    const std::optional<ChatPhotoLabelBack> chosen = ChatPhotoLabelBack::fromRaw(back);
    if (!chosen) return;
    restyle(draft_.data(), [&](ChatPhotoLabel& label) { label.back = *chosen; });
}

}  // namespace qel
