#pragma once

#include "QELActor/Actor.h"
#include "QELChatStore/ChatStoreRecords.h"
#include "QELChatUI/Attachments/ChatAttachmentCard.h"
#include "QELChatUI/ChatList/ClassicChatTime.h"
#include "QELChatUI/Conversation/ChatTailFollow.h"
#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Conversation/ClassicReplyCopy.h"
#include "QELChatUI/Shell/ClassicPalette.h"
#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel {

class ChatAttachmentNetwork;
class ChatNetworkPath;
class ConversationMailbox;

// The rows of the conversation's page as the list draws them: a day chip
// where the calendar day changes, then one bubble per record. It follows
// the view's page by row changes (inserted, removed, changed rows, never a
// reset while the page only grows or moves), keeps the list at its tail as
// the tail-follow rules say and reports the follow flag to the view, and
// resolves the records that replies quote. Every file record on the page
// has an attachment card (while the view has an attachment mailbox), made
// with its row and dropped with it; the cards share one network object.
// Main thread only.
//
// The list reports its geometry with measure(); the transcript answers
// with scrollRequested (bring that row's bottom to the view's bottom),
// centreRequested (centre that row at once) and glideRequested (centre that
// row with the list's scroll animation).
class ClassicChatTranscript : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qel::ClassicConversationView* view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)
    // The screen's colours, for the rows.
    Q_PROPERTY(qel::ClassicPalette colors READ colors WRITE setColors NOTIFY colorsChanged)
    Q_PROPERTY(QString replyTitle READ replyTitle CONSTANT)
    Q_PROPERTY(QString copyTitle READ copyTitle CONSTANT)
    Q_PROPERTY(QString editedText READ editedText CONSTANT)
    // The reaction submenu: the six quick emoji ({text, code}) and its texts.
    Q_PROPERTY(QVariantList quickReactions READ quickReactions CONSTANT)
    Q_PROPERTY(QString reactTitle READ reactTitle CONSTANT)
    Q_PROPERTY(QString clearReactionsTitle READ clearReactionsTitle CONSTANT)
    Q_PROPERTY(QString editTitle READ editTitle CONSTANT)
    Q_PROPERTY(QString deleteTitle READ deleteTitle CONSTANT)
    Q_PROPERTY(QString speakTitle READ speakTitle CONSTANT)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,  // "day" or "bubble"
        IdRole,                       // the record's (a chip: its day's first record's) identifier in hex
        DayRole,                      // the chip's date
        TextRole,                     // the bubble's body
        OutgoingRole,
        AuthorRole,       // "@" and the login above an incoming record, else empty
        TimeRole,         // the time of day
        EditedRole,       // "изменено" stands before the time
        StatusRole,       // the delivery words ("В очереди", "✓ Принято сервером" …), empty for others
        StatusMarkRole,   // what the footer draws: "✓", "✓✓", a failure text, empty for the clock
        StatusClockRole,  // the queue clock is drawn
        StatusToneRole,   // 0 secondary, 1 accent, 2 failure
        StatusHelpRole,   // the pointer's help over the mark ("✓ Принято сервером", "✓✓ Доставлено"), else empty
        QuotedRole,       // the bubble has a quote strip
        QuoteAuthorRole,
        QuoteExcerptRole,
        QuoteLabelRole,
        CanReplyRole,
        CanCopyRole,
        CardRole,  // the file record's attachment card, or null
        CanEditRole,
        CanDeleteRole,
        CanReactRole,
        ChipsRole,         // the reaction chips: {text, count, mine, code} in order
        OwnReactionsRole,  // the codes of the user's own reactions
        CanSpeakRole,      // the menu offers "Озвучить"
        SpokenRole,        // the bubble read out as one element; empty for a file record, whose parts stay apart
    };
    Q_ENUM(Role)

    enum class Kind { day, bubble };

    // One row, with everything it draws.
    struct Row {
        Kind kind = Kind::bubble;
        std::string key;  // stable across pages: the day or the record
        Bytes id;
        MessageCursor cursor;
        std::string day;
        std::string text;
        bool outgoing = false;
        std::string author;
        std::string time;
        bool edited = false;
        std::string status;
        std::string statusMark;
        bool statusClock = false;
        int statusTone = 0;
        std::string statusHelp;
        std::optional<ClassicQuote> quote;
        std::string quoteAuthor;
        std::string quoteExcerpt;
        bool canReply = false;
        bool canCopy = false;
        bool canEdit = false;
        bool canDelete = false;
        bool canReact = false;
        bool canSpeak = false;
        std::vector<ClassicReactionChip> chips;
        std::vector<std::uint32_t> own;
        std::string spoken;
        bool operator==(const Row&) const = default;
    };

    explicit ClassicChatTranscript(QObject* parent = nullptr);
    ~ClassicChatTranscript() override;

    ClassicConversationView* view() const { return view_; }
    void setView(ClassicConversationView* view);
    // Test seams: the uptime clock of the follow windows, and the locale and
    // zone of dates and times (the user's by default).
    void setUptimeClock(std::shared_ptr<ChatUptimeClock> clock);
    void setPlace(ClassicChatTime::Place place);
    // Where the user's zone is read (the system's unless set), once per
    // pass of the view.
    void setHostZone(std::shared_ptr<const ClassicChatTime::HostZoneReader> reader);
    // The cards' clock, decoder and preview root, and the network path their
    // shared network object reads (the system's by default); both are taken
    // by cards made afterwards.
    void setCardServices(ChatAttachmentCardServices services) { cardServices_ = std::move(services); }
    void setNetworkPath(std::unique_ptr<ChatNetworkPath> path);
    // The card of a record on show, or none.
    ChatAttachmentCard* cardOf(const Bytes& id) const;
    ClassicPalette colors() const { return colors_; }
    void setColors(const ClassicPalette& colors) {
        if (colors == colors_) return;
        colors_ = colors;
        Q_EMIT colorsChanged();
    }

    const std::vector<Row>& rows() const noexcept { return rows_; }
    static QString replyTitle();
    static QString copyTitle();
    static QString editedText();
    static QVariantList quickReactions();
    static QString reactTitle();
    static QString clearReactionsTitle();
    static QString editTitle();
    static QString deleteTitle();
    static QString speakTitle();
    // Voice notes in series: called with each new finish report of the
    // player. When the report is the player's latest, nothing is loaded,
    // the note is of this chat and series is on for it, the first voice
    // note after the finished one on this page that is stored on the device
    // and reads as a recording plays from its start. Each report is
    // answered once; a newer one or leaving the screen stops a running step.
    void continueSeries(const std::optional<ClassicNoteFinish>& finish);
    // A step is under way.
    bool seriesRunning() const noexcept { return seriesRunning_; }
    bool following() const noexcept { return follow_ && follow_->state().follows; }
    const ClassicQuotes::Known& quotes() const noexcept { return quotes_; }
    // The row of a record's bubble, or -1.
    int rowOf(const Bytes& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The list's geometry after a layout pass: the top of the rows in the
    // visible area (0 at the start, negative scrolled down), their height and
    // the visible height.
    Q_INVOKABLE void measure(qreal top, qreal contentHeight, qreal viewportHeight);
    // The list scrolled to show the row the keyboard reached, standing as
    // measure() reports: off the tail it no longer follows new messages.
    Q_INVOKABLE void keyboardMoved(qreal top, qreal contentHeight, qreal viewportHeight);
    // The bubble's actions.
    Q_INVOKABLE void reply(int row);
    Q_INVOKABLE void copy(int row);
    Q_INVOKABLE void openQuote(int row);
    Q_INVOKABLE void editMessage(int row);
    Q_INVOKABLE void deleteMessage(int row);
    // Toggles the emoji `code` among the user's reactions; clearReactions drops them all.
    Q_INVOKABLE void react(int row, quint32 code);
    Q_INVOKABLE void clearReactions(int row);
    // "Озвучить": the read-aloud desk reads the record.
    Q_INVOKABLE void speak(int row);
    // The reply swipe of a bubble: its offset while dragging, and whether a
    // drag ending there answers the record.
    Q_INVOKABLE qreal swipeOffset(int row, qreal dx, qreal dy, qreal current) const;
    Q_INVOKABLE void swipeEnded(int row, qreal dx, qreal dy);

Q_SIGNALS:
    void viewChanged();
    void colorsChanged();
    void followingChanged();
    void scrollRequested(int row);
    void centreRequested(int row);
    void glideRequested(int row);

private:
    void sync();
    void syncOnce();
    // The rows of the records, their times and days in `pass` (the place
    // with the user's zone read once).
    std::vector<Row> build(const std::vector<StoredMessage>& records, const ClassicChatTime::Place& pass) const;
    ClassicChatTime::Place pass() const;
    void apply(std::vector<Row> next);
    void appeared();
    void left();
    void scrollTo(const std::optional<MessageCursor>& target);
    int rowOfCursor(const MessageCursor& cursor) const;
    void readQuotes(bool refresh);
    // The records whose card is new; their rows are told after the pass.
    std::vector<Bytes> syncCards();
    void cardsMade(const std::vector<Bytes>& ids);
    void dropCards();
    void applyFocus();
    const StoredMessage* recordAt(int row) const;
    bool canReply() const;
    // What the view lets the bubbles offer besides replies.
    struct Offers {
        bool edit = false;
        bool remove = false;
        bool react = false;
        bool speak = false;
        bool operator==(const Offers&) const = default;
    };
    Offers offers() const;
    void watchPlayer();
    static asio::awaitable<void> seriesStep(QPointer<ClassicChatTranscript> self, QPointer<ClassicNotePlayer> player,
                                            std::shared_ptr<ChatAttachmentMailbox> box, std::string peer,
                                            std::uint64_t generation, ClassicNoteFinish finish,
                                            std::vector<StoredMessage> candidates);
    static asio::awaitable<void> readQuoted(QPointer<ClassicChatTranscript> self,
                                            std::shared_ptr<ConversationMailbox> box, std::string peer,
                                            std::uint64_t generation, std::vector<Bytes> ids);

    QPointer<ClassicConversationView> view_;
    std::vector<QMetaObject::Connection> watches_;
    std::shared_ptr<ChatUptimeClock> clock_;
    ClassicChatTime::Place place_;
    std::shared_ptr<const ClassicChatTime::HostZoneReader> hostZone_;
    // The zone the rows' times and day chips were last built in: a change
    // of the user's zone builds them again.
    mutable std::string rowsZone_;
    ClassicPalette colors_;

    std::vector<StoredMessage> records_;
    std::vector<Row> rows_;
    bool shown_ = false;  // a page with records is on show
    std::unique_ptr<ChatTranscriptFollow> follow_;
    std::optional<ChatScrollMeasurement> measurement_;
    std::optional<MessageCursor> first_;
    std::optional<MessageCursor> last_;
    std::optional<Bytes> revealOwn_;
    std::uint64_t latestRequest_ = 0;
    // The view's quote revision last answered: each move reads every quote again.
    std::uint64_t quoteRevision_ = 0;
    std::optional<std::uint64_t> consumedFocus_;
    bool canReply_ = false;
    Offers offers_;
    bool copying_ = false;  // a clipboard is at hand
    bool syncing_ = false;
    bool again_ = false;

    std::map<Bytes, QPointer<ChatAttachmentCard>> cards_;
    ChatAttachmentCardServices cardServices_;
    std::unique_ptr<ChatNetworkPath> networkPath_;
    ChatAttachmentNetwork* network_ = nullptr;

    QPointer<ClassicNotePlayer> watchedPlayer_;
    QMetaObject::Connection playerWatch_;
    std::optional<std::uint64_t> seriesEnd_;
    BackgroundTask series_;
    std::uint64_t seriesGeneration_ = 0;
    bool seriesRunning_ = false;

    ClassicQuotes::Known quotes_;
    BackgroundTask quoteReading_;
    std::uint64_t quoteGeneration_ = 0;
};

}  // namespace qel
