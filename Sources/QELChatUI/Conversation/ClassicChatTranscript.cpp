/*
 * Turns the message page of a ClassicConversationView into list rows, day chips and bubbles, and
 * keeps scrolling, quotes, attachment cards and voice-note series in step with it. Control enters
 * through sync() when the view signals a change: syncOnce() compares the page with what is shown,
 * syncCards(), build() and apply() update the rows, and only then are follow events raised,
 * because their cursors are looked up in rows_. Quotes and the next voice note are read by
 * coroutines on the main executor, each checking a generation counter to notice that it was
 * superseded.
 */
#include "QELChatUI/Conversation/ClassicChatTranscript.h"

#include "QELChatUI/Actions/ClassicDeleteMenu.h"
#include "QELClassicMessaging/Actions/Reactions/ReactionSet.h"

#include "QELChatUI/Attachments/ChatAttachmentMailbox.h"
#include "QELChatUI/Attachments/ChatAttachmentNetwork.h"
#include "QELChatUI/Attachments/ChatPhotoAlbum.h"
#include "QELChatUI/Conversation/ClassicBubbleRules.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Conversation/ClassicMessageClipboard.h"
#include "QELChatUI/Conversation/ClassicMessageCopy.h"
#include "QELChatUI/Conversation/ConversationMailbox.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELChatUI/Speech/ClassicSpeakViews.h"
#include "QELClassicMessaging/Speech/ClassicVoiceNote.h"
#include "QELWire/Secret.h"

#include <QByteArray>
#include <QTimer>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace qel {

namespace {

// Ids are raw bytes; the hex form gives the rows a printable key and is also what IdRole hands
// out.
std::string hexOf(const Bytes& id) {
    const QByteArray raw(reinterpret_cast<const char*>(id.data()), static_cast<qsizetype>(id.size()));
    return raw.toHex().toStdString();
}

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ClassicChatTranscript::ClassicChatTranscript(QObject* parent)
    : QAbstractListModel(parent), clock_(std::make_shared<SystemChatUptimeClock>()) {}

// The counters move on before the tasks are cancelled, so a coroutine that still gets a turn finds
// its generation out of date and returns without touching the model.
ClassicChatTranscript::~ClassicChatTranscript() {
    ++quoteGeneration_;
    quoteReading_.cancel();
    ++seriesGeneration_;
    series_.cancel();
    for (auto& [id, card] : cards_) {
        if (card) card->stop();
    }
}

// syncCards() moves the path into network_ when it makes the first card, so a path set after that
// is stored but not used by the existing network object.
void ClassicChatTranscript::setNetworkPath(std::unique_ptr<ChatNetworkPath> path) { networkPath_ = std::move(path); }

// Null when the record has no card, and also when its card has been deleted elsewhere, since the
// map holds QPointers.
ChatAttachmentCard* ClassicChatTranscript::cardOf(const Bytes& id) const {
    const auto found = cards_.find(id);
    return found == cards_.end() ? nullptr : found->second.data();
}

// MARK: - Attachment cards

void ClassicChatTranscript::dropCards() {
    // deleteLater() keeps a card alive until control is back in the event loop, so a handler or
    // delegate that is using it right now does not lose it in the middle of a call. The map is
    // emptied at once, so cardOf() no longer hands the card out.
    for (auto& [id, card] : cards_) {
        if (!card) continue;
        card->stop();
        card->deleteLater();
    }
    cards_.clear();
}

// Matches the cards to the file records of the page and returns the ids of those made anew. A
// reused card moves from cards_ to `next`, so what is left in cards_ after the loop belongs to
// records no longer on the page. Without a view or a mailbox every card is dropped.
std::vector<Bytes> ClassicChatTranscript::syncCards() {
    std::vector<Bytes> made;
    const std::shared_ptr<ChatAttachmentMailbox> box = view_ ? view_->attachments() : nullptr;
    if (!box) {
        dropCards();
        return made;
    }
    // The server is within reach for the card while the link holds and the
    // peer's keys stand.
    const bool online = !view_->reconnecting() && !view_->changedKey();
    // Every card's viewer may page through the pictures of the page shown.
    const std::vector<StoredMessage> album = ChatPhotoAlbum::candidates(records_);
    std::map<Bytes, QPointer<ChatAttachmentCard>> next;
    for (const StoredMessage& record : records_) {
        if (!record.content || record.content->kind != "file") continue;
        auto found = cards_.find(record.id);
        ChatAttachmentCard* card = nullptr;
        if (found != cards_.end() && found->second) {
            card = found->second.data();
            cards_.erase(found);
            if (!(card->record() == record)) card->setRecord(record);
            card->setMailbox(box);
        } else {
            // The network object is made with the first card and shared by those that follow.
            if (!network_) network_ = new ChatAttachmentNetwork(std::move(networkPath_), this);
            card = new ChatAttachmentCard(box, record, QString::fromStdString(view_->peer()), network_, cardServices_,
                                          this);
            // "Открыть на холсте" in the card's viewer: the drawing sheet of
            // the conversation over the picture, once the viewer has gone.
            connect(card, &ChatAttachmentCard::drawOnImage, this, [this](const QImage& image) {
                if (view_) view_->openDrawing(image);
            });
            made.push_back(record.id);
        }
        // From here on new and reused cards are treated alike. These values can change while no
        // row does, which is why syncOnce() calls this function even when it does not rebuild the
        // rows.
        card->setOnline(online);
        card->setCallFace(view_->callFace());
        card->setReducedMotion(view_->reducedMotion());
        if (view_->notePlayer() != nullptr && card->noteBubble() == nullptr) card->setNotePlayer(view_->notePlayer());
        if (view_->speechDesk() != nullptr) card->setSpeech(view_->speechDesk(), view_->speechBox(), view_->speechHost());
        card->setAlbum(album);
        card->setDeletions(view_->deletionSerial());
        next.emplace(record.id, card);
    }
    // The rows that went take their cards along.
    dropCards();
    // Must follow dropCards(), which stops and clears whatever cards_ holds; assigned earlier, the
    // cards just kept would be stopped too.
    cards_ = std::move(next);
    return made;
}

// build() puts no card into a row, so apply() sees no difference when an unchanged row gets a new
// card. This announces CardRole for such rows. It has to run after apply(), because rowOf() finds
// a newly inserted record only then.
void ClassicChatTranscript::cardsMade(const std::vector<Bytes>& ids) {
    for (const Bytes& id : ids) {
        const int row = rowOf(id);
        if (row < 0) continue;
        const QModelIndex at = index(row);
        Q_EMIT dataChanged(at, at, {CardRole});
    }
}

// Cards are made with the view's peer and mailbox, so those of the old view are dropped before the
// switch. The old connections go first as well, so that a change of the old view can no longer
// start a sync here.
void ClassicChatTranscript::setView(ClassicConversationView* view) {
    if (view == view_) return;
    for (const QMetaObject::Connection& watch : watches_) disconnect(watch);
    watches_.clear();
    dropCards();
    view_ = view;
    if (view_) {
        watches_.push_back(connect(view_, &ClassicConversationView::changed, this, &ClassicChatTranscript::sync));
    }
    watchPlayer();
    Q_EMIT viewChanged();
    sync();
}

// Takes effect when the list next comes into view: appeared() hands the clock to a new
// ChatTranscriptFollow, and one already running keeps the clock it was given.
void ClassicChatTranscript::setUptimeClock(std::shared_ptr<ChatUptimeClock> clock) { clock_ = std::move(clock); }

void ClassicChatTranscript::setPlace(ClassicChatTime::Place place) {
    place_ = std::move(place);
    // Times and day borders both depend on the place, so the rows are built again from the records
    // already held.
    apply(build(records_, pass()));
}

void ClassicChatTranscript::setHostZone(std::shared_ptr<const ClassicChatTime::HostZoneReader> reader) {
    // Rebuilds nothing by itself. The next syncOnce() compares the zone id with rowsZone_ and
    // rebuilds if the new reader leads to another zone.
    hostZone_ = std::move(reader);
}

// One result serves a whole build(), so the day borders and the times of all its rows are worked
// out against the same place.
ClassicChatTime::Place ClassicChatTranscript::pass() const {
    return ClassicChatTime::once(place_, hostZone_ ? *hostZone_ : ClassicChatTime::systemHostZone());
}

// MARK: - Rows

std::vector<ClassicChatTranscript::Row> ClassicChatTranscript::build(const std::vector<StoredMessage>& records,
                                                                     const ClassicChatTime::Place& pass) const {
    // Each record gives a bubble, preceded by a day chip if it is the first or falls on another
    // day than the record before it. Records at Monday 23:50, Tuesday 00:05 and Tuesday 09:00 give
    // five rows: chip, bubble, chip, bubble, bubble. Hence the reserve of twice the record count,
    // which is the upper limit.
    std::vector<Row> out;
    out.reserve(records.size() * 2);
    // Kept for syncOnce(), which rebuilds once the zone differs from the one these rows were made
    // in.
    rowsZone_ = ClassicChatTime::zoneID(pass);
    const std::string peer = view_ ? view_->peer() : std::string();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const StoredMessage& record = records[i];
        const bool chip = i == 0 || !ClassicChatTime::sameDay(records[i - 1].at, record.at, pass);
        if (chip) {
            Row day;
            day.kind = Kind::day;
            day.day = ClassicChatTime::mediumDate(record.at, pass);
            day.id = record.id;
            day.cursor = record.cursor;
            // A day's chip keeps its key while its first record stays: the
            // chip of a day whose first record is paged away is a new row.
            day.key = "day:" + hexOf(record.id);
            out.push_back(std::move(day));
        }
        Row row;
        row.kind = Kind::bubble;
        row.id = record.id;
        row.key = "msg:" + hexOf(record.id);
        row.cursor = record.cursor;
        const std::optional<std::string> kind =
            record.content ? std::optional<std::string>(record.content->kind) : std::nullopt;
        const std::optional<std::string> text = record.content ? record.content->text : std::nullopt;
        row.text = ClassicMessageCopy::content(kind, text);
        row.outgoing = ClassicBubbleRules::trailing(record);
        // The author stands over the first of a run of incoming records and again after each day
        // chip. Reading records[i - 1] is valid because `chip` is true for i == 0 and ends the
        // test there.
        const bool showsAuthor = record.direction == RecordDirection::incoming &&
                                 (chip || records[i - 1].direction != RecordDirection::incoming);
        if (showsAuthor) row.author = ClassicBubbleRules::author(peer);
        row.time = ClassicChatTime::timeOfDay(record.at, pass);
        row.edited = ClassicBubbleRules::edited(record);
        if (const std::optional<ClassicBubbleRules::StatusMark> mark = ClassicBubbleRules::statusMark(record)) {
            // A mark without a label already shows words, so these are read out as they are; for a
            // sign such as "✓" the label takes its place.
            row.status = mark->label.value_or(mark->text);
            row.statusMark = mark->text;
            row.statusClock = mark->look == ClassicBubbleRules::StatusMark::Look::clock;
            row.statusTone = static_cast<int>(mark->tone);
            row.statusHelp = mark->help.value_or(std::string());
        }
        // Draws on the page and on quotes_, where readQuoted() files its answers; that is why each
        // answer is followed by another build().
        row.quote = ClassicQuotes::quote(record, records, quotes_);
        if (row.quote) {
            row.quoteAuthor = ClassicBubbleRules::quoteAuthor(*row.quote, peer);
            row.quoteExcerpt = ClassicBubbleRules::quoteExcerpt(*row.quote);
        }
        // The permissions are fixed in the row when it is built, and the actions further down read
        // most of them from there. Whatever feeds them must therefore be among the conditions in
        // syncOnce() that cause a rebuild, or a row would go on offering what has ended.
        row.canReply = canReply_ && ClassicReplyCopy::quotable(record);
        row.canCopy = copying_ && ClassicBubbleRules::copyText(record).has_value();
        row.canEdit = offers_.edit && ClassicBubbleRules::editable(record);
        row.canDelete = offers_.remove && ClassicDeleteMenu::offers(record);
        row.canReact = offers_.react && ClassicReactionRules::offers(record);
        row.canSpeak = offers_.speak && view_ && view_->offersSpeaking(record);
        row.chips = ClassicReactionRules::chips(record, peer);
        row.own = ClassicReactionRules::own(record, peer);
        // File rows get no spoken text here. For other rows the order of the parts is the order of
        // reading, for example author, quote, text, reactions, edited mark, time, status; parts
        // that are empty are left out by spoken().
        if (!record.content || record.content->kind != "file") {
            std::vector<std::string> parts{row.author, row.quote ? ClassicBubbleRules::quoteLabel(*row.quote) : "",
                                           row.text};
            for (const ClassicReactionChip& reaction : row.chips) parts.push_back(ClassicBubbleRules::chipLabel(reaction));
            if (row.edited) parts.emplace_back(ClassicBubbleRules::editedMark);
            parts.push_back(row.time);
            parts.push_back(row.status);
            row.spoken = ClassicBubbleRules::spoken(parts);
        }
        out.push_back(std::move(row));
    }
    return out;
}

// Relies on keys being unique within each list. For rows A B C D and a new list B D E, the first
// loop removes C and then A, the check finds B D in order, and the walk refreshes B and D where
// they differ and inserts E. Views keep their delegates and scroll position for rows that stay,
// which a reset would throw away.
void ClassicChatTranscript::apply(std::vector<Row> next) {
    // Rows are ordered by their records' cursors on both sides, so the rows
    // both hold keep their order: remove the old-only rows, then walk the new
    // list inserting the new-only ones and refreshing the shared ones.
    std::unordered_set<std::string> nextKeys;
    for (const Row& row : next) nextKeys.insert(row.key);
    // Goes from the end to the start, so that removing a run leaves the indexes still to be
    // visited unchanged. Neighbouring rows are removed as one run with one pair of signals.
    for (int end = static_cast<int>(rows_.size()); end > 0;) {
        if (nextKeys.count(rows_[static_cast<std::size_t>(end - 1)].key) != 0) {
            --end;
            continue;
        }
        int begin = end - 1;
        while (begin > 0 && nextKeys.count(rows_[static_cast<std::size_t>(begin - 1)].key) == 0) --begin;
        // Qt takes the last row inclusively while `end` is one past it. The erase must lie between
        // the begin and end calls, since attached views adjust their indexes around them.
        beginRemoveRows({}, begin, end - 1);
        rows_.erase(rows_.begin() + begin, rows_.begin() + end);
        endRemoveRows();
        end = begin;
    }
    // What is left must be in the new list's order; anything else resets.
    std::size_t probe = 0;
    // Counts how many of the remaining rows turn up in `next` in the same order; only if all do
    // can the walk below line them up.
    for (const Row& row : next) {
        if (probe < rows_.size() && rows_[probe].key == row.key) ++probe;
    }
    // Nothing has been moved out of `next` yet, so it can still be taken over whole.
    if (probe != rows_.size()) {
        beginResetModel();
        rows_ = std::move(next);
        endResetModel();
        return;
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (j < next.size()) {
        if (i < rows_.size() && rows_[i].key == next[j].key) {
            // Equal rows send no signal, so a rebuild that changes one status refreshes one
            // delegate. The row moved from next[j] is not read again, as both indexes step on.
            if (!(rows_[i] == next[j])) {
                rows_[i] = std::move(next[j]);
                const QModelIndex at = index(static_cast<int>(i));
                Q_EMIT dataChanged(at, at);
            }
            ++i;
            ++j;
            continue;
        }
        // Collects the new rows up to the next shared key, or to the end when no old row is left.
        // The order check above guarantees that the key of rows_[i] is still ahead.
        std::size_t until = j;
        while (until < next.size() && !(i < rows_.size() && rows_[i].key == next[until].key)) ++until;
        // The last index is inclusive: with i = 2, j = 2 and until = 5 the rows 2 to 4 are
        // announced.
        beginInsertRows({}, static_cast<int>(i), static_cast<int>(i + (until - j) - 1));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(j)),
                     std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(until)));
        endInsertRows();
        // Steps over the rows just inserted, so that `i` points again at the old row whose key
        // stopped the search.
        i += until - j;
        j = until;
    }
}

QString ClassicChatTranscript::replyTitle() {
    const std::string_view title = ClassicBubbleRules::title(ClassicBubbleRules::MenuEntry::reply);
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

QString ClassicChatTranscript::copyTitle() {
    const std::string_view title = ClassicBubbleRules::title(ClassicBubbleRules::MenuEntry::copy);
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

QString ClassicChatTranscript::editedText() {
    const std::string_view mark = ClassicBubbleRules::editedMark;
    return QString::fromUtf8(mark.data(), static_cast<qsizetype>(mark.size()));
}

// The test for a bubble is needed because a day chip carries the id and cursor of its first record
// and stands above it; without it the chip's row would be returned. -1 means the record is not on
// the page.
int ClassicChatTranscript::rowOf(const Bytes& id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == Kind::bubble && rows_[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

int ClassicChatTranscript::rowOfCursor(const MessageCursor& cursor) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == Kind::bubble && rows_[i].cursor == cursor) return static_cast<int>(i);
    }
    return -1;
}

// Null for a row out of range and for a day chip. The pointer leads into records_ and is valid
// only until that list is replaced, so it must not be kept.
const StoredMessage* ClassicChatTranscript::recordAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    const Row& shown = rows_[static_cast<std::size_t>(row)];
    if (shown.kind != Kind::bubble) return nullptr;
    for (const StoredMessage& record : records_) {
        if (record.id == shown.id) return &record;
    }
    return nullptr;
}

int ClassicChatTranscript::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so a valid parent has to answer 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ClassicChatTranscript::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case KindRole: return row.kind == Kind::day ? QStringLiteral("day") : QStringLiteral("bubble");
    case IdRole: return q(hexOf(row.id));
    case DayRole: return q(row.day);
    case TextRole: return q(row.text);
    case OutgoingRole: return row.outgoing;
    case AuthorRole: return q(row.author);
    case TimeRole: return q(row.time);
    case EditedRole: return row.edited;
    case StatusRole: return q(row.status);
    case StatusMarkRole: return q(row.statusMark);
    case StatusClockRole: return row.statusClock;
    case StatusToneRole: return row.statusTone;
    case StatusHelpRole: return q(row.statusHelp);
    case QuotedRole: return row.quote.has_value();
    case QuoteAuthorRole: return q(row.quoteAuthor);
    case QuoteExcerptRole: return q(row.quoteExcerpt);
    // Worked out on request from the stored quote, unlike its author and excerpt, which build()
    // has put into the row.
    case QuoteLabelRole: return row.quote ? q(ClassicBubbleRules::quoteLabel(*row.quote)) : QString();
    case CanReplyRole: return row.canReply;
    case CanCopyRole: return row.canCopy;
    case CanEditRole: return row.canEdit;
    case CanDeleteRole: return row.canDelete;
    case CanSpeakRole: return row.canSpeak;
    case CanReactRole: return row.canReact;
    case SpokenRole: return q(row.spoken);
    case ChipsRole: {
        QVariantList chips;
        for (const ClassicReactionChip& chip : row.chips) {
            chips.push_back(QVariantMap{{QStringLiteral("text"), q(chip.shown())},
                                        {QStringLiteral("count"), chip.count},
                                        {QStringLiteral("mine"), chip.mine},
                                        {QStringLiteral("label"), q(ClassicBubbleRules::chipLabel(chip))},
                                        {QStringLiteral("code"), static_cast<quint32>(chip.code)}});
        }
        return chips;
    }
    case OwnReactionsRole: {
        QVariantList own;
        for (std::uint32_t code : row.own) own.push_back(static_cast<quint32>(code));
        return own;
    }
    case CardRole: {
        // A day chip shares its id with the record below it, so without the kind test it would
        // show that record's card as well. Rows without a card give a null pointer.
        ChatAttachmentCard* card = row.kind == Kind::bubble ? cardOf(row.id) : nullptr;
        return QVariant::fromValue(card);
    }
    default: return {};
    }
}

QHash<int, QByteArray> ClassicChatTranscript::roleNames() const {
    // Delegates bind to these names, and two differ from their role: TextRole is `body` and IdRole
    // is `recordId`.
    return {{KindRole, "kind"},
            {IdRole, "recordId"},
            {DayRole, "day"},
            {TextRole, "body"},
            {OutgoingRole, "outgoing"},
            {AuthorRole, "author"},
            {TimeRole, "time"},
            {EditedRole, "edited"},
            {StatusRole, "status"},
            {StatusMarkRole, "statusMark"},
            {StatusClockRole, "statusClock"},
            {StatusToneRole, "statusTone"},
            {StatusHelpRole, "statusHelp"},
            {QuotedRole, "quoted"},
            {QuoteAuthorRole, "quoteAuthor"},
            {QuoteExcerptRole, "quoteExcerpt"},
            {QuoteLabelRole, "quoteLabel"},
            {CanReplyRole, "canReply"},
            {CanCopyRole, "canCopy"},
            {CardRole, "card"},
            {CanEditRole, "canEdit"},
            {CanDeleteRole, "canDelete"},
            {CanSpeakRole, "canSpeak"},
            {CanReactRole, "canReact"},
            {ChipsRole, "chips"},
            {OwnReactionsRole, "ownReactions"},
            {SpokenRole, "spoken"}};
}

// MARK: - Following the view

bool ClassicChatTranscript::canReply() const { return view_ && !view_->changedKey() && !view_->editing(); }

// What the view allows at the moment, before the rules for the single record are applied in
// build(). Speaking needs a desk and a speech box but no actions, so it is settled before the
// early return. Reactions also need the link and unchanged keys, while editing does not.
ClassicChatTranscript::Offers ClassicChatTranscript::offers() const {
    Offers out;
    if (!view_) return out;
    out.speak = view_->speakDesk() != nullptr && view_->speechBox() != nullptr;
    if (!view_->actions()) return out;
    out.edit = true;
    out.remove = view_->deletion() != nullptr;
    out.react = !view_->changedKey() && !view_->reconnecting();
    return out;
}

void ClassicChatTranscript::sync() {
    // Reports to the view (the follow flag) come back here as its change
    // signal: run again after the pass instead of inside it.
    if (syncing_) {
        again_ = true;
        return;
    }
    syncing_ = true;
    // Any number of nested signals during a pass leads to just one more pass. The loop ends with
    // the first pass that causes no further signal.
    do {
        again_ = false;
        syncOnce();
    } while (again_);
    syncing_ = false;
}

void ClassicChatTranscript::syncOnce() {
    watchPlayer();
    const std::optional<StoredChatPage>* page = view_ ? &view_->history() : nullptr;
    const bool holds = page && page->has_value() && !(*page)->records.empty();
    if (!holds) {
        // left() comes first, while the old rows are still there; it also stops the quote reading
        // and the note series, which work on records about to be cleared.
        if (shown_) left();
        if (records_.empty() && rows_.empty()) return;
        // Cleared before syncCards(), which then finds no file records and drops every card.
        records_.clear();
        canReply_ = canReply();
        syncCards();
        apply({});
        return;
    }
    // The view signals every change of its state (each keystroke too): the
    // rows are built again only when what they show may have changed (the
    // user's zone too, which moves their times and days).
    const bool copying = view_->clipboard() != nullptr;
    const ClassicChatTime::Place now = pass();
    if (!shown_ || records_ != (*page)->records || canReply_ != canReply() || copying_ != copying ||
        offers_ != offers() || rowsZone_ != ClassicChatTime::zoneID(now)) {
        // The state is stored before the three calls because all of them read it. Cards are made
        // before apply(), so that a delegate created for an inserted row finds its card at once;
        // rows that were already there learn of it through cardsMade().
        records_ = (*page)->records;
        canReply_ = canReply();
        offers_ = offers();
        copying_ = copying;
        const std::vector<Bytes> made = syncCards();
        apply(build(records_, now));
        cardsMade(made);
    } else {
        cardsMade(syncCards());
    }

    // The page counts as the newest when the view has no `before` cursor. The struct refers to
    // records_ and does not copy it, so it is built after the update above and used only within
    // this pass.
    const ChatTranscriptFollow::Page shownPage{records_, !view_->before().has_value(), view_->revealOwn()};
    const std::optional<MessageCursor> first = records_.front().cursor;
    const std::optional<MessageCursor> last = records_.back().cursor;
    if (!shown_) {
        // The first pass goes through appeared(), which sets every value compared below; otherwise
        // they would all look changed at once.
        appeared();
        return;
    }
    const bool lastMoved = last != last_;
    const bool firstMoved = first != first_;
    if (lastMoved) {
        last_ = last;
        scrollTo(follow_->lastChanged(shownPage));
    }
    first_ = first;
    if (lastMoved || firstMoved) {
        // Another first or last record means that other quotes may be needed, and that a focus
        // still pending may now have its row.
        readQuotes(true);
        applyFocus();
    }
    if (view_->quoteRevision() != quoteRevision_) {
        // A deletion or an edit: quotes already read may be stale.
        quoteRevision_ = view_->quoteRevision();
        readQuotes(true);
    }
    if (view_->revealOwn() != revealOwn_) {
        revealOwn_ = view_->revealOwn();
        scrollTo(follow_->revealChanged(shownPage));
    }
    if (view_->latestRequest() != latestRequest_) {
        latestRequest_ = view_->latestRequest();
        scrollTo(follow_->latestRequested(shownPage));
    }
    // Covers a focus set while the page stays the same. One whose record is not on the page keeps
    // its serial unconsumed and is tried again on each pass.
    if (view_->focus() && consumedFocus_ != view_->focus()->serial) applyFocus();
}

void ClassicChatTranscript::appeared() {
    shown_ = true;
    QPointer<ClassicChatTranscript> self(this);
    // A new follow object for each time the list comes into view, so no movement, anchor or
    // revealed id survives from the last showing. Its callback reaches the view, whose change
    // signal may return to sync() while this pass is running and is then put off by syncing_.
    follow_ = std::make_unique<ChatTranscriptFollow>(clock_, [self](bool following) {
        if (!self) return;
        Q_EMIT self->followingChanged();
        if (self->view_) self->view_->followChanged(following);
    });
    measurement_.reset();
    // These are the starting values for the comparisons in syncOnce(): a send, a request or an
    // edit from before this moment is handled here and not reported again as a change.
    first_ = records_.front().cursor;
    last_ = records_.back().cursor;
    revealOwn_ = view_->revealOwn();
    latestRequest_ = view_->latestRequest();
    quoteRevision_ = view_->quoteRevision();
    // Forgets the serial already used, so a focus the view still holds is centred again in the new
    // list.
    consumedFocus_.reset();
    // A new list starts at its tail; the view learns it, since only changes
    // are reported from here on.
    if (!view_->follow().followingLatest) view_->followChanged(true);
    const ChatTranscriptFollow::Page shownPage{records_, !view_->before().has_value(), view_->revealOwn()};
    scrollTo(follow_->appeared(shownPage));
    readQuotes(false);
    applyFocus();
    // A note that finished before the list came into view is answered now;
    // one already answered by this list is not answered again.
    if (watchedPlayer_) continueSeries(watchedPlayer_->finished());
    Q_EMIT followingChanged();
}

// Undoes what appeared() set up. seriesEnd_ is deliberately not among the values reset, because it
// keeps a finished note from being answered a second time when the list returns.
void ClassicChatTranscript::left() {
    shown_ = false;
    ++seriesGeneration_;
    series_.cancel();
    seriesRunning_ = false;
    follow_.reset();
    measurement_.reset();
    ++quoteGeneration_;
    quoteReading_.cancel();
    quotes_.clear();
    Q_EMIT followingChanged();
}

void ClassicChatTranscript::measure(qreal top, qreal contentHeight, qreal viewportHeight) {
    // `shown_` also means that records_ is not empty, so back() is valid: left() clears the flag
    // before syncOnce() clears the records.
    if (!shown_ || !follow_ || !view_) return;
    ChatScrollMeasurement measurement{top, contentHeight, viewportHeight, records_.back().cursor};
    // An identical report is dropped before it reaches the follow state.
    if (measurement_ == measurement) return;
    measurement_ = measurement;
    const ChatTranscriptFollow::Page shownPage{records_, !view_->before().has_value(), view_->revealOwn()};
    scrollTo(follow_->measured(measurement, shownPage));
}

void ClassicChatTranscript::keyboardMoved(qreal top, qreal contentHeight, qreal viewportHeight) {
    if (!shown_ || !follow_ || records_.empty()) return;
    // measurement_ is left as it is, so the ordinary report that comes after the move is still
    // compared with the last one from measure().
    follow_->keyboardMoved({top, contentHeight, viewportHeight, records_.back().cursor});
}

void ClassicChatTranscript::scrollTo(const std::optional<MessageCursor>& target) {
    if (!target) return;
    const int row = rowOfCursor(*target);
    // A cursor without a row skips this step only; the second one is still scheduled and may find
    // the row by then.
    if (row >= 0) Q_EMIT scrollRequested(row);
    // Once more on the next turn, after the list has laid out what the
    // first step brought in.
    QPointer<ClassicChatTranscript> self(this);
    const MessageCursor cursor = *target;
    // With the transcript as its context object the timer does not fire after destruction. The
    // list may also have been left in between, in which case follow_ is null.
    QTimer::singleShot(0, this, [self, cursor] {
        if (!self || !self->follow_) return;
        // Renews the window, so that the movement caused by this second step does not count as the
        // user's either. The row is looked up again because rows may have come or gone since the
        // first step.
        self->follow_->ownScroll();
        const int again = self->rowOfCursor(cursor);
        if (again >= 0) Q_EMIT self->scrollRequested(again);
    });
}

// MARK: - Focus and quotes

void ClassicChatTranscript::applyFocus() {
    if (!view_ || !shown_) return;
    const std::optional<ClassicChatFocus>& focus = view_->focus();
    if (!focus) return;
    // Each serial is centred once. Without this test every later sync would pull the reader back
    // to the focused record.
    if (consumedFocus_ == focus->serial) return;
    const int row = rowOf(focus->id);
    if (row < 0) return;  // stays pending until a page holds the record
    consumedFocus_ = focus->serial;
    Q_EMIT centreRequested(row);
}

void ClassicChatTranscript::readQuotes(bool refresh) {
    if (!view_ || !view_->box()) return;
    std::vector<Bytes> ids = ClassicQuotes::toRead(records_, quotes_, refresh);
    if (ids.empty()) return;
    // Only one reading runs at a time. The counter is raised as well as the task cancelled, so an
    // old reading resumed late leaves quotes_ alone.
    quoteReading_.cancel();
    const std::uint64_t generation = ++quoteGeneration_;
    QPointer<ClassicChatTranscript> self(this);
    // Peer, mailbox and ids are passed by value into a static coroutine, so its frame owns them
    // and depends neither on the lambda nor on the transcript staying alive.
    quoteReading_ = BackgroundTask::spawn(
        MainExecutor(), [self, box = view_->box(), peer = view_->peer(), generation, ids = std::move(ids)]() mutable {
            return readQuoted(self, box, peer, generation, std::move(ids));
        });
}

asio::awaitable<void> ClassicChatTranscript::readQuoted(QPointer<ClassicChatTranscript> self,
                                                        std::shared_ptr<ConversationMailbox> box, std::string peer,
                                                        std::uint64_t generation, std::vector<Bytes> ids) {
    for (const Bytes& id : ids) {
        // Tested before and after the wait, since the transcript may be destroyed, left or given a
        // newer reading while the mailbox answers. `self` is not touched between the two tests.
        if (!self || self->quoteGeneration_ != generation) co_return;
        std::optional<StoredMessage> record;
        bool failed = false;
        try {
            auto op = box->quoted(peer, id);
            record = co_await std::move(op);
        } catch (...) {
            // A failure is filed for this id only, and the loop goes on with the remaining ones.
            failed = true;
        }
        if (!self || self->quoteGeneration_ != generation) co_return;
        if (failed) {
            ClassicQuotes::readFailed(self->quotes_, id);
        } else {
            ClassicQuotes::answered(self->quotes_, id, std::move(record));
        }
        // Rebuilding after each answer lets quotes appear one by one; apply() limits the refresh
        // to rows that really differ.
        self->apply(self->build(self->records_, self->pass()));
    }
}

// MARK: - Actions

void ClassicChatTranscript::reply(int row) {
    // recordAt() is null for a row out of range, so once it has passed, rows_ can be indexed
    // without another check. The other actions by row rely on the same order.
    const StoredMessage* record = recordAt(row);
    if (record == nullptr || !view_ || !rows_[static_cast<std::size_t>(row)].canReply) return;
    view_->reply(*record);
}

void ClassicChatTranscript::copy(int row) {
    const StoredMessage* record = recordAt(row);
    // Asks the view and the record afresh instead of reading canCopy from the row.
    if (record == nullptr || !view_ || !view_->clipboard()) return;
    if (const std::optional<std::string> text = ClassicBubbleRules::copyText(*record)) {
        view_->clipboard()->copy(*text, record->id, view_->peer());
    }
}

void ClassicChatTranscript::editMessage(int row) {
    const StoredMessage* record = recordAt(row);
    if (record == nullptr || !view_ || !rows_[static_cast<std::size_t>(row)].canEdit) return;
    view_->beginEdit(*record);
}

void ClassicChatTranscript::deleteMessage(int row) {
    const StoredMessage* record = recordAt(row);
    if (record == nullptr || !view_ || !rows_[static_cast<std::size_t>(row)].canDelete) return;
    view_->askDelete(*record);
}

void ClassicChatTranscript::react(int row, quint32 code) {
    const StoredMessage* record = recordAt(row);
    if (record == nullptr || !view_ || !rows_[static_cast<std::size_t>(row)].canReact) return;
    view_->react(*record, static_cast<std::uint32_t>(code));
}

void ClassicChatTranscript::speak(int row) {
    const StoredMessage* record = recordAt(row);
    if (record == nullptr || !view_ || !rows_[static_cast<std::size_t>(row)].canSpeak) return;
    view_->speakRecord(*record);
}

void ClassicChatTranscript::clearReactions(int row) {
    const StoredMessage* record = recordAt(row);
    if (record == nullptr || !view_ || !rows_[static_cast<std::size_t>(row)].canReact) return;
    // An empty code stands for taking back the user's own reactions, where react() passes the one
    // that was chosen.
    view_->react(*record, std::nullopt);
}

QVariantList ClassicChatTranscript::quickReactions() {
    QVariantList quick;
    for (std::uint32_t code : ReactionSet::quick) {
        // The keys match those of ChipsRole, and `code` is the value react() expects back.
        quick.push_back(QVariantMap{{QStringLiteral("text"), q(ReactionSet::shown(code))},
                                    {QStringLiteral("code"), static_cast<quint32>(code)}});
    }
    return quick;
}

QString ClassicChatTranscript::reactTitle() {
    return q(std::string(ClassicBubbleRules::title(ClassicBubbleRules::MenuEntry::react)));
}
QString ClassicChatTranscript::clearReactionsTitle() { return q(std::string(ClassicBubbleRules::clearReactions)); }
QString ClassicChatTranscript::editTitle() {
    return q(std::string(ClassicBubbleRules::title(ClassicBubbleRules::MenuEntry::edit)));
}
QString ClassicChatTranscript::deleteTitle() {
    return q(std::string(ClassicBubbleRules::title(ClassicBubbleRules::MenuEntry::remove)));
}
QString ClassicChatTranscript::speakTitle() { return QStringLiteral("Озвучить"); }

// MARK: - Voice notes in series

void ClassicChatTranscript::watchPlayer() {
    ClassicNotePlayer* player = view_ ? view_->notePlayer() : nullptr;
    // Nothing to do while the same player is watched. When a player is destroyed the QPointer
    // turns null, so a new player is seen as different even if it has the same address.
    if (player == watchedPlayer_.data() && (player == nullptr || playerWatch_)) return;
    disconnect(playerWatch_);
    playerWatch_ = {};
    watchedPlayer_ = player;
    if (player == nullptr) return;
    playerWatch_ = connect(player, &ClassicNotePlayer::finishedChanged, this, [this] {
        // The finish is read when the signal arrives and not captured with the connection, so it
        // is the current one.
        if (watchedPlayer_) continueSeries(watchedPlayer_->finished());
    });
}

void ClassicChatTranscript::continueSeries(const std::optional<ClassicNoteFinish>& finish) {
    ClassicNotePlayer* player = view_ ? view_->notePlayer() : nullptr;
    if (player == nullptr || !finish) return;
    const std::string peer = view_->peer();
    // The finish has just been read from the player, so it serves both as the end to continue from
    // and as the latest end. seriesStep() later asks the same with a fresh value.
    if (!ClassicNoteSeries::continues(finish, finish, player->playing(), peer, player->settings().listening())) return;
    // Both the player's signal and appeared() lead here, so one finish can arrive twice; its
    // serial makes sure it starts at most one series.
    if (seriesEnd_ == finish->serial) return;
    seriesEnd_ = finish->serial;
    const std::shared_ptr<ChatAttachmentMailbox> box = view_->attachments();
    if (!box) return;
    // A copy of the page's file records in their order. The step can wait on the mailbox while
    // records_ changes, and it does not look beyond this page.
    std::vector<StoredMessage> candidates;
    for (const StoredMessage& record : records_) {
        if (record.content && record.content->kind == "file") candidates.push_back(record);
    }
    series_.cancel();
    const std::uint64_t generation = ++seriesGeneration_;
    seriesRunning_ = true;
    QPointer<ClassicChatTranscript> self(this);
    QPointer<ClassicNotePlayer> held(player);
    series_ = BackgroundTask::spawn(MainExecutor(), [self, held, box, peer, generation, finish = *finish,
                                                     candidates = std::move(candidates)]() mutable {
        return seriesStep(self, held, box, peer, generation, std::move(finish), std::move(candidates));
    });
}

asio::awaitable<void> ClassicChatTranscript::seriesStep(QPointer<ClassicChatTranscript> self,
                                                        QPointer<ClassicNotePlayer> player,
                                                        std::shared_ptr<ChatAttachmentMailbox> box, std::string peer,
                                                        std::uint64_t generation, ClassicNoteFinish finish,
                                                        std::vector<StoredMessage> candidates) {
    const auto live = [&] { return self && self->seriesGeneration_ == generation && player; };
    // Clears the flag only for its own generation; otherwise an outdated step would mark the newer
    // series as finished.
    const auto end = [&] {
        if (self && self->seriesGeneration_ == generation) self->seriesRunning_ = false;
    };
    auto at = std::find_if(candidates.begin(), candidates.end(),
                           [&](const StoredMessage& record) { return record.id == finish.id; });
    if (at == candidates.end()) {
        end();
        co_return;
    }
    // Looks for the next playable note after the one that ended. With the ended note followed by a
    // picture, a note that is not ready and a ready one, the first two are passed over and the
    // last is played.
    for (++at; at != candidates.end(); ++at) {
        if (!live()) co_return;
        std::optional<ClassicAttachmentInfo> info;
        try {
            auto asking = box->attachment(*at);
            info = co_await std::move(asking);
        } catch (...) {
            // An error while asking counts as no information, so the file is passed over and the
            // search goes on.
            info.reset();
        }
        if (!info || info->kind != ClassicVoiceNote::kind || !info->ready) continue;
        if (!live()) co_return;
        // Declared before the wiping guard, so the guard is destroyed first and the buffer still
        // exists when it is wiped. This holds for `continue` and co_return too.
        Bytes bytes;
        // The plain recording goes wiped whichever way the step leaves.
        WipeOnExit wipe{bytes};
        try {
            auto reading = box->attachmentBytes(*at);
            bytes = co_await std::move(reading);
        } catch (...) {
            continue;
        }
        try {
            // Called for its check alone: bytes that cannot be read as a voice note throw, and the
            // next file is tried.
            static_cast<void>(ClassicVoiceNote::info(bytes));
        } catch (...) {
            continue;
        }
        if (!live()) co_return;
        // Asked again because the waits above leave time for the user to start another note or
        // change the listening setting; the player's present state decides.
        if (ClassicNoteSeries::continues(finish, player->finished(), player->playing(), peer,
                                         player->settings().listening())) {
            static_cast<void>(player->play(at->id, bytes, peer, 0));
        }
        // One step starts at most one note. When that note ends, finishedChanged leads back to
        // continueSeries() and so to the next.
        end();
        co_return;
    }
    end();
}

void ClassicChatTranscript::openQuote(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() || !view_) return;
    // A copy, because leaving the tail reports to the view, whose change signal can rebuild rows_
    // while the quote is still in use.
    const std::optional<ClassicQuote> quote = rows_[static_cast<std::size_t>(row)].quote;
    if (!quote || quote->state != ClassicQuote::State::found || !quote->record) return;
    const int target = rowOf(quote->record->id);
    if (target >= 0) {
        // Comes before the glide, so that following is already off when the list moves and new
        // content does not pull it back to the tail.
        if (follow_) follow_->leftTail();
        Q_EMIT glideRequested(target);
        return;
    }
    // The answered record is known but not on this page, so the view is asked to go to it.
    view_->seek(*quote->record);
}

qreal ClassicChatTranscript::swipeOffset(int row, qreal dx, qreal dy, qreal current) const {
    // A row out of range counts as one that cannot be answered, and the offset then stays at
    // `current`.
    const bool can = row >= 0 && static_cast<std::size_t>(row) < rows_.size() && rows_[static_cast<std::size_t>(row)].canReply;
    return ClassicBubbleRules::Swipe::offset(dx, dy, can, current);
}

void ClassicChatTranscript::swipeEnded(int row, qreal dx, qreal dy) {
    const bool can = row >= 0 && static_cast<std::size_t>(row) < rows_.size() && rows_[static_cast<std::size_t>(row)].canReply;
    // Uses the same row permission as the drag, so a bubble that did not follow the finger does
    // not reply on release; reply() checks it once more.
    if (ClassicBubbleRules::Swipe::replies(dx, dy, can)) reply(row);
}

}  // namespace qel
