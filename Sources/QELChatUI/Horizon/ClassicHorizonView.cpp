/*
 * Backs the QML cloud screen by shaping the desk's state into strings and maps and by turning
 * gestures into desk calls. The board itself isn't kept here: the getters rebuild their answers
 * from the desk, and changed() tells QML to read them again. What is kept is the screen's own
 * state, such as typed codes, open cards, the photo picker and the drag in flight, and
 * deskChanged() resets part of it when the gate or the check changes. Ids and indexes coming back
 * from QML are looked up in current state first, and unknown ones are ignored. appear() starts the
 * desk and disappear() leaves it.
 */
#include "QELChatUI/Horizon/ClassicHorizonView.h"

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Audio/ClassicSoundReader.h"
#include "QELChatUI/Cloud/ClassicCloudPanel.h"
#include "QELChatUI/Conversation/SystemChatClipboard.h"
#include "QELChatUI/Horizon/HorizonPlayer.h"
#include "QELChatUI/Horizon/HorizonThumbnails.h"
#include "QELClassicAccount/Audio/ClassicAudioSession.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELPrivateCloud/Requests/CloudR1Client.h"
#include "QELPrivateCloud/Requests/CloudR1Values.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QUuid>

#include <algorithm>
#include <exception>
#include <utility>
#include <variant>

namespace qel {

namespace {

// These strings are what a tile's "kind" carries to QML. The switch has no default, so the last
// return covers only a value outside the enumerators.
QString kindName(HorizonKind kind) {
    switch (kind) {
    case HorizonKind::photo: return QStringLiteral("photo");
    case HorizonKind::video: return QStringLiteral("video");
    case HorizonKind::audio: return QStringLiteral("audio");
    case HorizonKind::document: return QStringLiteral("document");
    case HorizonKind::message: return QStringLiteral("message");
    case HorizonKind::other: return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

QString actionName(HorizonMenuEntry::Action action) {
    switch (action) {
    case HorizonMenuEntry::Action::none: return QStringLiteral("none");
    case HorizonMenuEntry::Action::open: return QStringLiteral("open");
    case HorizonMenuEntry::Action::up: return QStringLiteral("up");
    case HorizonMenuEntry::Action::down: return QStringLiteral("down");
    }
    return QStringLiteral("none");
}

}  // namespace

// access_ copies the pointer before desk_ moves it away, and gate_ is read from the finished desk.
// This relies on the declaration order in the class, where access_ comes before desk_ and desk_
// before gate_.
ClassicHorizonView::ClassicHorizonView(std::shared_ptr<HorizonCloudAccess> access,
                                       const std::vector<ChatSummary>& chats, QObject* parent)
    : QObject(parent), access_(access), desk_(new ClassicHorizonDesk(std::move(access), chats, this)),
      gate_(desk_->gate()) {
    connect(desk_, &ClassicHorizonDesk::changed, this, &ClassicHorizonView::deskChanged);
}

ClassicHorizonView::~ClassicHorizonView() = default;

// Made on the first call, so a clipboard given to setClipboard() before then is returned as it is
// and the system one is never built. The panel maker takes the same object, so the offered code
// and the plain list share one clipboard.
const std::shared_ptr<HorizonCodeClipboard>& ClassicHorizonView::clipboard() {
    if (!clipboard_) {
        clipboard_ = std::make_shared<HorizonCodeClipboard>(std::make_shared<SystemChatClipboard>(),
                                                            std::make_unique<SystemChatClipboardTimer>());
        // The plain list's code, copied by selecting it, starts its expiry
        // when it reaches the clipboard or the primary selection.
        if (QClipboard* system = QGuiApplication::clipboard()) {
            // The connections last as long as the view, so the lambda holds the clipboard weakly.
            // Once setClipboard() has replaced it and its last owner is gone, the signals do
            // nothing.
            std::weak_ptr<HorizonCodeClipboard> weak = clipboard_;
            const auto changed = [weak] {
                if (const auto held = weak.lock()) held->changed();
            };
            connect(system, &QClipboard::dataChanged, this, changed);
            connect(system, &QClipboard::selectionChanged, this, changed);
        }
    }
    return clipboard_;
}

// Runs the maker at once instead of storing it. While a player exists a second maker is ignored,
// so QML keeps the same object.
void ClassicHorizonView::setPlayerMaker(Maker maker) {
    if (player_ || !maker) return;
    player_ = maker(*this);
    Q_EMIT partsChanged();
}

// The desk's changes

void ClassicHorizonView::deskChanged() {
    // Every change of the gate clears the typed code and hides the forget card.
    if (!(desk_->gate() == gate_)) {
        // The new gate becomes the base for the next comparison. A desk change that leaves the
        // gate equal skips this branch, so a half-typed code and an open forget card survive it.
        gate_ = desk_->gate();
        code_.clear();
        forgetting_ = false;
    }
    // The check card's field empties whenever the card goes.
    const bool nowChecking = desk_->checking().has_value();
    if (wasChecking_ && !nowChecking) checkCode_.clear();
    wasChecking_ = nowChecking;
    Q_EMIT changed();
}

// What the page shows

QString ClassicHorizonView::header() const {
    return QStringLiteral("Облако: ") + desk_->room().value_or(QStringLiteral("…"));
}

// Moves count separately from the desk's other work, so one item still in transit keeps the page
// busy even when working() is false.
bool ClassicHorizonView::busy() const { return desk_->working() || !desk_->moving().empty(); }

// The single rule for which actions exist, used both to draw the menu and to check a choice. An
// open gate with copyOnly access gives photo, files, refresh, forget, legacy; an open gate with
// other access drops the first two; a gate that isn't open leaves only legacy.
std::vector<QString> ClassicHorizonView::menuIds() const {
    std::vector<QString> out;
    const bool open = desk_->gate().which == HorizonGate::Case::open;
    if (open && access_->access() == ClassicCloudAccess::copyOnly) {
        out.push_back(QStringLiteral("photo"));
        out.push_back(QStringLiteral("files"));
    }
    if (open) {
        out.push_back(QStringLiteral("refresh"));
        out.push_back(QStringLiteral("forget"));
    }
    out.push_back(QStringLiteral("legacy"));
    return out;
}

QVariantList ClassicHorizonView::menu() const {
    QVariantList out;
    for (const QString& id : menuIds()) {
        QString title;
        QString icon;
        if (id == QStringLiteral("photo")) {
            title = QStringLiteral("Добавить из Фото");
            icon = QStringLiteral("photo");
        } else if (id == QStringLiteral("files")) {
            title = QStringLiteral("Добавить из Файлов");
            icon = QStringLiteral("folder");
        } else if (id == QStringLiteral("refresh")) {
            title = QStringLiteral("Обновить");
            icon = QStringLiteral("arrow.clockwise");
        } else if (id == QStringLiteral("forget")) {
            title = QStringLiteral("Забыть код на этом устройстве");
            icon = QStringLiteral("key");
        } else {
            // Whatever has no branch above gets the plain list's title and icon. An id added to
            // menuIds() needs its own branch here, or it will look like a second "legacy" entry.
            title = QStringLiteral("Простой список копий");
            icon = QStringLiteral("list.bullet");
        }
        out.push_back(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("title"), title},
                                  {QStringLiteral("icon"), icon}});
    }
    return out;
}

bool ClassicHorizonView::canEnter() const { return !code_.isEmpty() && !desk_->opening(); }

// A new code is offered only at a locked gate that isn't bound, and only until one is on offer.
// While the offer stands this is false, so createCode() can't replace it.
bool ClassicHorizonView::offersCreate() const {
    return desk_->gate().which == HorizonGate::Case::locked && !desk_->gate().bound && !desk_->offered();
}

bool ClassicHorizonView::canCreate() const { return !desk_->opening(); }

bool ClassicHorizonView::canConfirm() const { return !checkCode_.isEmpty() && !desk_->opening(); }

// The equality check stops a field bound both ways from signalling again when QML writes back the
// value it has just read.
void ClassicHorizonView::setCode(const QString& code) {
    if (code == code_) return;
    code_ = code;
    Q_EMIT changed();
}

void ClassicHorizonView::setCheckCode(const QString& code) {
    if (code == checkCode_) return;
    checkCode_ = code;
    Q_EMIT changed();
}

// Applies the desk's filter. zones() builds on this list, so its tiles and counts cover the
// filtered things, while chips() works from all of them.
std::vector<HorizonThing> ClassicHorizonView::shown() const {
    return HorizonBoard::shown(desk_->things(), desk_->filter());
}

QVariantList ClassicHorizonView::chips() const {
    QVariantList out;
    for (const auto& chip : HorizonScreen::chips(desk_->things()))
        out.push_back(QVariantMap{{QStringLiteral("title"), chip.title},
                                  {QStringLiteral("selected"), chip.filter == desk_->filter()}});
    return out;
}

QVariantList ClassicHorizonView::zones() const {
    const auto things = shown();
    QVariantList out;
    // This order is the order of the zones on the page. The place goes out as its enum number, and
    // dropped() casts the same number back, so the enumerators' values must match the 0 to 2 it
    // accepts.
    for (const auto place : {HorizonPlace::cloud, HorizonPlace::both, HorizonPlace::phone}) {
        const auto style = HorizonScreen::zone(place);
        const auto inZone = HorizonBoard::zone(things, place);
        QVariantList tiles;
        for (const auto& t : inZone) {
            tiles.push_back(QVariantMap{
                {QStringLiteral("id"), QString::fromStdString(t.id)},
                {QStringLiteral("caption"), HorizonScreen::caption(t)},
                {QStringLiteral("badge"), HorizonScreen::badge(t)},
                {QStringLiteral("incoming"), t.incoming.value_or(false)},
                {QStringLiteral("spoken"), HorizonScreen::spoken(t)},
                {QStringLiteral("kind"), kindName(t.kind)},
                {QStringLiteral("unknown"), t.unknown},
                {QStringLiteral("busy"), HorizonScreen::busy(t, desk_->moving(), desk_->opening())},
                {QStringLiteral("video"), t.kind == HorizonKind::video},
                {QStringLiteral("pictured"), t.thumbnail.has_value()},
            });
        }
        out.push_back(QVariantMap{
            {QStringLiteral("place"), static_cast<int>(place)},
            {QStringLiteral("title"), style.title},
            {QStringLiteral("icon"), style.icon},
            {QStringLiteral("empty"), style.empty},
            {QStringLiteral("bordered"), style.bordered},
            {QStringLiteral("count"), static_cast<int>(inZone.size())},
            {QStringLiteral("tiles"), tiles},
        });
    }
    return out;
}

QVariantMap ClassicHorizonView::layout(double height) const {
    const HorizonLayout l = HorizonLayout::of(height);
    return {{QStringLiteral("rows"), l.rows}, {QStringLiteral("flick"), l.flick},
            {QStringLiteral("scrolling"), l.scrolling}};
}

// The screen's calls

void ClassicHorizonView::appear() { desk_->start(); }

// Order matters here: the picker is taken down first, then the player is closed while the desk is
// still running, and only then is the desk left. The thumbnail cache is emptied last, so pictures
// are asked for anew after the next appear().
void ClassicHorizonView::disappear() {
    // The picker's sheet goes with the screen.
    if (picking_) {
        dropPhotoPicker();
        picking_ = false;
        Q_EMIT changed();
    }
    if (player_ && playerClose_) playerClose_(*player_);
    desk_->leave();
    HorizonThumbnails::process().clear();
}

// Leaves before starting, so the desk goes through the same sequence as when the screen is closed
// and opened again.
void ClassicHorizonView::retry() {
    desk_->leave();
    desk_->start();
}

void ClassicHorizonView::choose(const QString& id) {
    const auto ids = menuIds();
    // QML may still show a menu built before the gate changed, so the id is checked against the
    // current one. "photo" chosen after the gate has closed does nothing.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) return;
    if (id == QStringLiteral("photo")) {
        if (picking_) return;
        picking_ = true;
        // The turn ties the callback to this picker. If the first picker has turn 1, dropping it
        // moves the counter to 2 and the next picker gets 3, so a late report carrying 1 matches
        // nothing.
        const std::uint64_t turn = ++photoTurn_;
        // The callback may run after the view is gone; the guarded pointer then reads null and the
        // report is dropped.
        QPointer<ClassicHorizonView> self(this);
        photoPicker_ = new ChatPhotoPicker(
            [self, turn](std::optional<ChatPhotoOutcome> outcome) {
                if (self && self->picking_ && self->photoTurn_ == turn) self->photoPicked(std::move(outcome));
            },
            photoWork_ ? photoWork_ : ChatPhotoWork::pool(), this);
    } else if (id == QStringLiteral("files")) {
        // Only raises the flag QML watches. imported() or importClosed() lowers it again.
        importing_ = true;
    } else if (id == QStringLiteral("refresh")) {
        desk_->refresh();
    } else if (id == QStringLiteral("forget")) {
        forgetting_ = true;
    } else if (id == QStringLiteral("legacy")) {
        legacy_ = true;
        // The panel is made on the first visit and reused afterwards. partsChanged() goes out
        // before changed(), so the panel is announced ahead of the page switch.
        if (!panel_ && panelMaker_) {
            panel_ = panelMaker_(*this);
            Q_EMIT partsChanged();
        }
    }
    Q_EMIT changed();
}

void ClassicHorizonView::enter() {
    if (!canEnter()) return;
    // The code stays in the field after this call. deskChanged() empties it once the gate differs,
    // so an attempt that leaves the gate as it was keeps the text for correction.
    desk_->enter(code_);
}

void ClassicHorizonView::createCode() {
    if (!offersCreate() || !canCreate()) return;
    desk_->createCode();
}

void ClassicHorizonView::copyCode() {
    if (!desk_->offered()) return;
    QByteArray text = desk_->offered()->toUtf8();
    clipboard()->copy(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    // Overwrites the local UTF-8 copy of the code after the clipboard has been given it. The
    // buffer isn't shared, so data() reaches the same bytes that were passed on, not a detached
    // copy.
    if (!text.isEmpty()) qel_crypto_cleanse(text.data(), static_cast<std::size_t>(text.size()));
}

void ClassicHorizonView::forget() {
    if (!forgetting_) return;
    // The card is closed and signalled before the desk acts, so a second call finds the flag down
    // and returns.
    forgetting_ = false;
    Q_EMIT changed();
    desk_->forgetCode();
}

void ClassicHorizonView::cancelForget() {
    if (!forgetting_) return;
    forgetting_ = false;
    Q_EMIT changed();
}

void ClassicHorizonView::confirmCheck() {
    if (!checking() || !canConfirm()) return;
    // The field isn't cleared here; deskChanged() clears it when the desk stops checking.
    desk_->confirmCheck(checkCode_);
}

void ClassicHorizonView::cancelCheck() {
    checkCode_.clear();
    desk_->cancelCheck();
    Q_EMIT changed();
}

void ClassicHorizonView::showBoard() {
    if (!legacy_) return;
    legacy_ = false;
    Q_EMIT changed();
}

// Importing

void ClassicHorizonView::importClosed() {
    if (!importing_) return;
    importing_ = false;
    Q_EMIT changed();
}

void ClassicHorizonView::imported(const QUrl& file) {
    // Lowers the flag before looking at the file, so the importer also closes for an empty or
    // non-local URL, which is then ignored.
    importClosed();
    if (file.isEmpty() || !file.isLocalFile()) return;
    take(std::filesystem::path(file.toLocalFile().toStdString()));
}

void ClassicHorizonView::take(const std::filesystem::path& file) {
    QByteArray bytes;
    try {
        bytes = ChatAttachmentMedia::read(file, [](std::int64_t size) {
            // Exactly maxObject bytes pass and one more throws. The error lands in the catch below
            // together with read failures, so both end up as the desk's status.
            if (size > CloudR1Client::maxObject) throw CloudR1Error(CloudR1Error::Code::tooLarge);
        });
    } catch (...) {
        desk_->report(std::current_exception());
        return;
    }
    // Only the last path component becomes the name; the folders above it aren't passed on.
    desk_->add(bytes, QString::fromStdString(file.filename().string()));
}

void ClassicHorizonView::dropPhotoPicker() {
    // Advancing the counter makes the dropped picker's turn stale, so anything it still reports
    // fails the check in choose().
    ++photoTurn_;
    // The member is nulled before the picker is dismantled, so code called back from there sees no
    // picker. deleteLater() is needed because this can run inside the picker's own callback, where
    // deleting it at once would destroy an object still in use.
    if (QPointer<ChatPhotoPicker> picker = std::exchange(photoPicker_, nullptr)) {
        picker->dismantle();
        picker->deleteLater();
    }
}

void ClassicHorizonView::photoPicked(std::optional<ChatPhotoOutcome> outcome) {
    // The sheet closes first, whatever it reports.
    picking_ = false;
    dropPhotoPicker();
    Q_EMIT changed();
    if (!outcome) return;
    if (const auto* failure = std::get_if<std::exception_ptr>(&*outcome)) {
        desk_->report(*failure);
        return;
    }
    // The reference points into this function's own outcome, so it stays valid although the picker
    // has already been dismantled.
    const ChatAttachmentDraft& plain = std::get<ChatPickedPhoto>(*outcome).plain;
    desk_->add(plain.bytes, plain.name);
}

// The board's gestures

std::optional<HorizonThing> ClassicHorizonView::find(const QString& id) const {
    const std::string wanted = id.toStdString();
    for (const auto& t : desk_->things())
        if (t.id == wanted) return t;
    return std::nullopt;
}

void ClassicHorizonView::chooseChip(int index) {
    // Rebuilt the same way as in chips(), so index counts the same order. With three chips, 0 to 2
    // are accepted and 3 is ignored.
    const auto all = HorizonScreen::chips(desk_->things());
    if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return;
    desk_->setFilter(all[static_cast<std::size_t>(index)].filter);
}

void ClassicHorizonView::tap(const QString& id) {
    if (!find(id)) return;
    // Opening belongs to the desk; it ignores a tap while another item opens.
    desk_->openId(id);
}

QVariantList ClassicHorizonView::tileMenu(const QString& id) const {
    QVariantList out;
    const auto thing = find(id);
    if (!thing) return out;
    for (const auto& entry : HorizonScreen::menu(*thing, desk_->proofs()))
        out.push_back(QVariantMap{{QStringLiteral("title"), entry.title}, {QStringLiteral("icon"), entry.icon},
                                  {QStringLiteral("action"), actionName(entry.action)}});
    return out;
}

void ClassicHorizonView::menuChosen(const QString& id, int index) {
    const auto thing = find(id);
    if (!thing) return;
    // Built from the same inputs as tileMenu(), which keeps index in step with the drawn entries
    // as long as the thing and the proofs haven't changed.
    const auto entries = HorizonScreen::menu(*thing, desk_->proofs());
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return;
    switch (entries[static_cast<std::size_t>(index)].action) {
    case HorizonMenuEntry::Action::none: return;
    case HorizonMenuEntry::Action::open: tap(id); return;
    case HorizonMenuEntry::Action::up: desk_->move(*thing, true); return;
    case HorizonMenuEntry::Action::down: desk_->move(*thing, false); return;
    }
}

void ClassicHorizonView::flicked(const QString& id, double dx, double dy, bool flick) {
    const auto up = HorizonScreen::flick(dx, dy, flick);
    // Tests whether there is a direction at all, not which one: an empty result means the drag
    // isn't a move, while a contained false is a valid move down.
    if (!up) return;
    const auto thing = find(id);
    if (!thing) return;
    desk_->move(*thing, *up);
}

// Each drag gets a fresh token, and a new drag replaces the one remembered before. The id isn't
// looked up here; the drop is matched against the desk's things later.
QString ClassicHorizonView::dragStarted(const QString& id) {
    HorizonHeld held;
    held.token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    held.thing = id.toStdString();
    dragged_ = held;
    return held.token;
}

bool ClassicHorizonView::dropped(int place, const QString& text, bool hasText) {
    // A refusal here leaves the drag in place, so a later drop on a valid zone can still be taken.
    if (!dragged_ || place < 0 || place > 2) return false;
    const HorizonHeld held = *dragged_;
    // Ends the drag on the first accepted drop, so a second drop without a new dragStarted()
    // returns false. The queued call works on its own copy, untouched by a drag started meanwhile.
    dragged_.reset();
    const std::optional<QString> carried = hasText ? std::optional<QString>(text) : std::nullopt;
    QPointer<ClassicHorizonView> self(this);
    // The dropped text is looked at on a later turn, as it arrives.
    QMetaObject::invokeMethod(
        this,
        [self, held, carried, place] {
            if (!self) return;
            const auto drop =
                HorizonScreen::drop(carried, held, self->desk_->things(), static_cast<HorizonPlace>(place));
            if (drop) self->desk_->move(drop->thing, drop->up);
        },
        Qt::QueuedConnection);
    // True means the drop was accepted for checking, not that anything moves; the queued call may
    // still find no match.
    return true;
}

// The desk's one entry for the screen's own failures.
void ClassicHorizonDesk::report(std::exception_ptr error) { setStatus(problem(std::move(error))); }

// An invalid value covers both an unknown id and a thing without an image, so QML has one case to
// handle.
QVariant ClassicHorizonView::picture(const QString& id) const {
    const auto thing = find(id);
    if (!thing) return {};
    const auto image = HorizonThumbnails::process().image(*thing);
    if (!image) return {};
    return QVariant::fromValue(*image);
}

ClassicHorizonView* makeHorizonView(std::shared_ptr<ClassicAccount> account, std::shared_ptr<ClassicMailbox> mailbox,
                                    const std::vector<ChatSummary>& chats, std::shared_ptr<ClassicAudioUse> audio,
                                    QObject* parent) {
    auto* view = new ClassicHorizonView(horizonCloudAccess(account, mailbox), chats, parent);
    // Runs only on the first visit to the plain list, so account, mailbox and chats are captured
    // by value and outlive this function's arguments.
    view->setPanelMaker([account, mailbox, chats](ClassicHorizonView& owner) -> QObject* {
        return new ClassicCloudPanel(cloudPanelAccess(account, mailbox), chats, owner.clipboard(), &owner);
    });
    view->setPlayerClose([](QObject& player) {
        if (auto* sounds = qobject_cast<HorizonPlayer*>(&player)) sounds->close();
    });
    // Called before setPlayerMaker() returns, so the view already has its player when it is handed
    // back.
    view->setPlayerMaker([audio](ClassicHorizonView& owner) -> QObject* {
        HorizonPlayer::Setup setup;
        setup.audio = audio;
        setup.output = makePulseSoundOutput();
        setup.session = &ClassicAudioSession::shared();
        setup.decoder = makePoolSoundDecoder();
        return new HorizonPlayer(std::move(setup), &owner);
    });
    return view;
}

}  // namespace qel
