/*
 * Drives the cloud board: a recovery code unlocks it, chat files and cloud copies are gathered
 * into tiles, and tiles are uploaded, downloaded or released from the device. Loading, refreshing
 * and code entry share one background slot, while moves and adds form a queue in which each job
 * waits for the one before. A task carries a ticket that cancel marks as stopped, and coroutines
 * recheck it and a weak pointer to the desk after suspending. The tiles are derived by rebuild
 * from catalog_, kept_, files_ and gone_, and changed() tells the screen to look again.
 */
#include "QELChatUI/Horizon/ClassicHorizonDesk.h"

#include "QELChatUI/Horizon/HorizonPictures.h"
#include "QELChatUI/Horizon/HorizonRefusal.h"
#include "QELChatUI/Horizon/HorizonTexts.h"
#include "QELChatUI/Horizon/HorizonWalk.h"
#include "QELClassicAccount/ClassicAccountError.h"

#include "QELChatUI/Attachments/ChatAttachmentMedia.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <exception>
#include <utility>

namespace qel {

namespace {

const QString otherCodeText = QStringLiteral(
    "Сервер называет другой код облака. Введите действующий код. Прежний ключ на устройстве не стёрт.");
const QString readOnlyCodeText = QStringLiteral("Сейчас облако только для чтения: новый код создать нельзя.");
const QString boundText = QStringLiteral("У этого облака уже есть код или копии. Введите прежний код.");
const QString createFailedText = QStringLiteral("Не удалось создать код облака.");
const QString forgottenText = QStringLiteral("Код на этом устройстве забыт. Облако и копии на месте.");

// The typed code as a secret text. Qt's own copies of it (the field's text,
// the UTF-8 bytes) are Qt's storage, freed past operator delete; the one
// std::string made here is wiped at once.
SecretText trimmed(const QString& text) {
    std::string plain = text.trimmed().toStdString();
    // Declared before the return, so the plain text is also wiped when building the SecretText
    // throws.
    const WipeTextOnExit wipePlain{plain};
    return SecretText(plain);
}

// Used where entries are wanted without making a thumbnail. Both look and adopt pass it to get
// names and sizes quickly; look then makes the pictures in a second pass.
std::optional<Bytes> noPicture(const CloudR1File&) { return std::nullopt; }

// Wipes a secret read into an optional on every way out of its scope.
struct WipeReadOnExit {
    std::optional<Bytes>& bytes;
    ~WipeReadOnExit() {
        if (bytes) Secret::wipe(*bytes);
    }
};

// Overwrites a code shown on the screen before the text goes, when the desk
// is its only holder. A copy the screen still holds is shared, and Qt frees
// it with its own storage, past operator delete; overwriting it in place
// would change what the screen shows.
void dropShownCode(std::optional<QString>& text) {
    if (text && !text->isEmpty() && text->isDetached()) {
        QChar* characters = text->data();  // not shared: no copy is made
        // The length is counted in bytes and a QChar takes two, so a code of 20 characters
        // overwrites 40 bytes.
        qel_crypto_cleanse(characters, static_cast<std::size_t>(text->size()) * sizeof(QChar));
    }
    text.reset();
}

}  // namespace

// Thrown inside a task that finds itself stopped; never shown.
class ClassicHorizonDesk::Stopped : public std::exception {
public:
    const char* what() const noexcept override { return "stopped"; }
};

// The peers are worked out once from the chats given here; scan reads files only for the first
// pagedChats of them.
ClassicHorizonDesk::ClassicHorizonDesk(std::shared_ptr<HorizonCloudAccess> access,
                                       const std::vector<ChatSummary>& chats, QObject* parent,
                                       const ChatPreviewRoot* previews)
    : QObject(parent), access_(std::move(access)), previews_(previews), peers_(HorizonTexts::peers(chats)) {}

// Tasks can outlive the desk, since their coroutines may be suspended in a request. Stopping their
// tickets and the weak pointers they hold is what keeps them from touching it afterwards.
ClassicHorizonDesk::~ClassicHorizonDesk() {
    cancel(background_);
    for (auto& job : jobs_) cancel(job);
    dropShownCode(offered_);
}

// Starts a task at once, outside the queue of enqueue, and returns it together with its ticket.
// Slot and coroutine share the ticket, so cancel can reach work that is already running. Stopped
// ends here quietly; other exceptions go on to ClassicTask, which is why the bodies turn their own
// failures into a gate or a status line.
ClassicHorizonDesk::Slot ClassicHorizonDesk::spawn(
    std::function<asio::awaitable<void>(ClassicHorizonDesk&, TicketPtr)> body) {
    auto ticket = std::make_shared<Ticket>();
    QPointer<ClassicHorizonDesk> weak(this);
    auto task = ClassicTask::spawn([weak, ticket, body = std::move(body)]() -> asio::awaitable<void> {
        // The first run may come after the desk is gone or the slot was cancelled, so both are
        // tested before weak is dereferenced.
        if (!weak || ticket->stopped) co_return;
        try {
            auto running = body(*weak, ticket);
            co_await std::move(running);
        } catch (const Stopped&) {
        }
    });
    return {std::move(task), std::move(ticket)};
}

// The ticket is marked before the task is cancelled, so a coroutine woken by the cancellation
// already finds itself stopped. An empty slot is accepted, and the slot is empty afterwards, which
// is what start looks for.
void ClassicHorizonDesk::cancel(Slot& slot) {
    if (slot.ticket) slot.ticket->stopped = true;
    if (slot.task) slot.task->cancel();
    slot = {};
}

// Looks at the background slot alone, an empty slot counting as idle; queued moves are reported by
// jobsDone.
bool ClassicHorizonDesk::idle() const { return !background_.task || background_.task->finished(); }

// An id enters moving_ before its job is spawned and leaves when the job ends, so an empty set
// means nothing is queued or running. Code creation and code checks are not counted.
bool ClassicHorizonDesk::jobsDone() const { return moving_.empty(); }

// Start and leave

void ClassicHorizonDesk::start() {
    // A repeated call does nothing: the slot keeps its task even after that has finished. After a
    // failed load, leave must come first, as it empties the slot and puts the gate back to
    // loading.
    if (background_.task || gate_.which != HorizonGate::Case::loading) return;
    files_.clear();
    cursors_.clear();
    ended_.clear();
    // The budget that examine spends on downloads begins anew with a visit, not with a refresh.
    fetched_ = 0;
    background_ = spawn([](ClassicHorizonDesk& desk, TicketPtr ticket) { return desk.load(std::move(ticket)); });
}

// Brings the desk back to the state that start expects. The tasks are stopped first, so that none
// of them writes into what is cleared below. The catalog and the set of kept copies stay as they
// are until show replaces them on the next visit.
void ClassicHorizonDesk::leave() {
    cancel(background_);
    for (auto& job : jobs_) cancel(job);
    jobs_.clear();
    // Otherwise the first job of the next visit would wait for a cancelled one.
    last_ = {};
    moving_.clear();
    checking_.reset();
    proofs_.clear();
    opening_.reset();
    // The viewer and its decrypted preview copy, and the sound, go too:
    // nothing opened comes back on the next visit.
    if (opened_) setOpened(std::nullopt);
    sound_.reset();
    dropShownCode(offered_);
    secret_.reset();
    checked_ = false;
    working_ = false;
    gate_ = HorizonGate::loading();
    Q_EMIT changed();
}

// Load

asio::awaitable<void> ClassicHorizonDesk::load(TicketPtr ticket) {
    // Goes from the cloud's policy to the stored secret, compares that secret with the cloud's key
    // tag and only then hands over to show. Each step can end the load with a gate: failed for an
    // error, locked when there is no usable code.
    QPointer<ClassicHorizonDesk> self(this);
    auto fail = [&](std::exception_ptr error) {
        // The desk is tested before anything else, and a stopped load reports nothing, since its
        // gate now belongs to whoever stopped it.
        if (self && !ticket->stopped) setGate(HorizonGate::failed(problem(error)));
    };
    CloudR1Info info;
    try {
        auto asking = access_->info();
        info = co_await std::move(asking);
    } catch (...) {
        fail(std::current_exception());
        co_return;
    }
    if (!self || ticket->stopped) co_return;
    policy_ = info;
    free_ = info.free;
    quota_ = info.quota;
    Q_EMIT changed();

    std::optional<Bytes> stored;
    // Declared before the read, so the bytes are overwritten on every later co_return and
    // exception. What goes on from here are Secret objects built from them.
    const WipeReadOnExit wipeStored{stored};
    try {
        auto reading = access_->secret();
        stored = co_await std::move(reading);
    } catch (const ClassicAccountError& e) {
        // A storage error is treated like a missing code and leads to the locked gate, where the
        // code can be typed again. Other account errors fail the load.
        if (e.code() != ClassicAccountError::Code::storage) {
            fail(std::current_exception());
            co_return;
        }
        stored.reset();
    } catch (...) {
        fail(std::current_exception());
        co_return;
    }
    if (!self || ticket->stopped) co_return;
    if (!stored) {
        // The flag says whether the cloud already has a key tag. With locked(true) an existing
        // code must be entered; with locked(false) createCode is allowed as well.
        setGate(HorizonGate::locked(info.keyTag.has_value()));
        co_return;
    }
    try {
        const Secret code = CloudR1Archive::code(*stored);
        // The code has to match the key tag before secret_ is set. Without a tag there is nothing
        // to compare with, and the stored code is taken as it is.
        if (info.keyTag && !CloudR1Archive::opens(textOf(code.view()), info.scope, *info.keyTag)) {
            setStatus(otherCodeText);
            setGate(HorizonGate::locked(true));
            co_return;
        }
    } catch (...) {
        fail(std::current_exception());
        co_return;
    }
    secret_ = Secret(*stored);
    bool marked = false;
    try {
        auto asking = access_->checked();
        marked = co_await std::move(asking);
    } catch (...) {
        // Not knowing the mark only costs one more code check before the first release, so it does
        // not fail the load.
        marked = false;
    }
    if (!self || ticket->stopped) co_return;
    checked_ = marked;
    try {
        auto opening = show(info, Secret(*stored), ticket);
        co_await std::move(opening);
    } catch (const Stopped&) {
        // Passed on for spawn to swallow; the handler below would otherwise take a stopped load
        // for a failed one.
        throw;
    } catch (...) {
        fail(std::current_exception());
    }
}

asio::awaitable<void> ClassicHorizonDesk::show(CloudR1Info info, Secret secret, TicketPtr ticket) {
    // Fills the board in stages: first what the device holds, then chat files, then the cloud
    // listing, then the contents of copies not yet read. Both load and entering end here, with a
    // secret that has passed the key tag check if there is a tag.
    QPointer<ClassicHorizonDesk> self(this);
    HorizonCatalog opened;
    try {
        auto reading = access_->catalog(info.scope);
        const auto sealed = co_await std::move(reading);
        if (sealed) opened = HorizonCatalog::open(*sealed, secret.view(), info.scope);
    } catch (...) {
        opened = HorizonCatalog();  // rebuilt by the walk
    }
    // Results are gathered in locals and put in place only after this check, so a stopped run
    // leaves the desk's state alone.
    if (!self || ticket->stopped) throw Stopped();
    catalog_ = std::move(opened);
    std::set<std::string> stored;
    try {
        auto listing = access_->ids(info.scope);
        const auto ids = co_await std::move(listing);
        stored.insert(ids.begin(), ids.end());
    } catch (...) {
        // Without the list of kept copies the board goes on as if the device held none.
        stored.clear();
    }
    if (!self || ticket->stopped) throw Stopped();
    kept_ = std::move(stored);
    gone_.clear();
    // The gate opens before the chats and the cloud are asked, so tiles from the stored catalog
    // can be seen and used while the slower steps run.
    setGate(HorizonGate::open());
    rebuild();
    setWorking(true);
    // scan deals with its own failures chat by chat, which is why only the walk below needs a
    // handler.
    auto scanning = scan(firstPages, ticket);
    co_await std::move(scanning);
    if (!self || ticket->stopped) throw Stopped();
    try {
        auto walking = walk(false, ticket);
        co_await std::move(walking);
    } catch (const Stopped&) {
        throw;
    } catch (...) {
        if (self) setWorking(false);
        // What this means depends on the caller: load turns it into a failed gate, while entering
        // shows a status line and leaves the gate open.
        throw;
    }
    auto examining = examine(ticket);
    co_await std::move(examining);
    if (!self || ticket->stopped) throw Stopped();
    setWorking(false);
}

// Chat files

asio::awaitable<void> ClassicHorizonDesk::scan(int pages, TicketPtr ticket) {
    QPointer<ClassicHorizonDesk> self(this);
    // A copy of the first peers, so the loop does not depend on peers_ across its suspensions. The
    // minimum covers a short list: with 3 peers and a larger pagedChats, all 3 are taken.
    const std::vector<std::string> chosen(peers_.begin(),
                                          peers_.begin() + static_cast<std::ptrdiff_t>(std::min(pagedChats, peers_.size())));
    for (const auto& peer : chosen) {
        if (ended_.contains(peer)) continue;
        for (int i = 0; i < pages; ++i) {
            if (ticket->stopped) co_return;
            std::optional<MessageCursor> before;
            // The cursor outlives the scan, so a refresh goes on to further pages instead of
            // reading the same ones again. A peer without a cursor starts at its first page.
            if (const auto found = cursors_.find(peer); found != cursors_.end()) before = found->second;
            ClassicHorizonPage page;
            try {
                auto paging = access_->files(peer, before);
                page = co_await std::move(paging);
            } catch (...) {
                if (!self) co_return;
                // The cursor has not moved, so a later scan asks for the same page again.
                break;  // this chat only
            }
            if (!self || ticket->stopped) co_return;
            files_.insert(files_.end(), std::make_move_iterator(page.files.begin()),
                          std::make_move_iterator(page.files.end()));
            if (!page.before) {
                // Remembered apart from the cursor, because the cursor still names the last page;
                // without this mark the next scan would fetch and add that page once more.
                ended_.insert(peer);
                break;
            }
            cursors_[peer] = *page.before;
        }
        // Once per chat, so files appear chat by chat and not after the whole scan.
        rebuild();
    }
}

// The cloud listing

asio::awaitable<void> ClassicHorizonDesk::walk(bool full, TicketPtr ticket) {
    // Feeds the cloud's listing page by page to a HorizonWalk, which updates the catalog and says
    // when to stop. A failed request is not caught here, so show and refreshing can treat it
    // differently.
    QPointer<ClassicHorizonDesk> self(this);
    if (!policy_) co_return;
    const std::string scope = policy_->scope;
    HorizonWalk walking(full, catalog_, access_->now());
    // From here on the set holds just the ids stored while this walk runs, and take receives it
    // with each page. A listing read before an upload ended cannot contain that copy yet.
    recent_.clear();
    std::optional<std::string> cursor;
    for (;;) {
        auto listing = access_->list(scope, cursor);
        const auto page = co_await std::move(listing);
        // Checked before take, so a page that arrives after a stop does not change the catalog.
        if (!self || ticket->stopped) throw Stopped();
        const auto step = walking.take(catalog_, page, kept_, recent_, gone_, access_->now());
        // Only a finished walk goes on to adopt: it takes a complete listing to conclude that a
        // kept archive is unknown to the cloud. A settled walk ends without that conclusion and
        // just shows and saves.
        if (step == HorizonWalk::Step::finished) {
            auto adopting = adopt(ticket);
            co_await std::move(adopting);
            // The ticket is not asked here: what the walk and adopt have already recorded is still
            // shown and saved after a stop.
            if (!self) throw Stopped();
            rebuild();
            auto saving = save();
            co_await std::move(saving);
            co_return;
        }
        if (step == HorizonWalk::Step::settled) {
            rebuild();
            auto saving = save();
            co_await std::move(saving);
            co_return;
        }
        cursor = page.next;
    }
}

// Lets a copy count as stored during the current walk, as store does for its own uploads.
void ClassicHorizonDesk::stored(const std::string& id) { recent_.insert(id); }

// Contents of copies

asio::awaitable<void> ClassicHorizonDesk::examine(TicketPtr ticket) {
    // Reads the contents of copies the catalog knows without entries, one after another and within
    // a download budget that lasts for the visit.
    QPointer<ClassicHorizonDesk> self(this);
    if (!policy_ || !secret_) co_return;
    if (!codeText()) co_return;
    const CloudR1Info policy = *policy_;
    struct Waiting {
        std::string id;
        std::int64_t size;
        bool own;
        std::optional<CloudR1Item> item;
    };
    // The list is taken beforehand because look records into the catalog while this loop is
    // suspended, which could invalidate an iterator over catalog_.copies.
    std::vector<Waiting> waiting;
    for (const auto& copy : catalog_.copies)
        if (!copy.entries) waiting.push_back({copy.id, copy.size, copy.own, copy.item()});
    for (const auto& w : waiting) {
        if (!self || ticket->stopped) co_return;
        // The first copy that does not fit ends the pass; smaller ones after it are not tried.
        // With a budget of 100 and 70 spent, a copy of 30 is still read and one of 31 stops the
        // loop.
        if (w.size > contentBudget - fetched_) co_return;
        if (!w.item) continue;
        // A kept copy is read from the device and costs nothing. A download is charged before it
        // starts, so a failed one counts too.
        if (!kept_.contains(w.id)) fetched_ += w.size;
        try {
            auto looking = look(*w.item, w.own, policy, ticket);
            co_await std::move(looking);
        } catch (...) {
            // The copy stays unread; the others go on.
        }
    }
}

asio::awaitable<void> ClassicHorizonDesk::look(CloudR1Item item, bool own, CloudR1Info policy, TicketPtr ticket) {
    // Works in two passes, recording the entries without pictures first and with pictures later.
    // The tile gets its contents soon, and a picture step that fails leaves the first record in
    // place.
    QPointer<ClassicHorizonDesk> self(this);
    auto fetching = copyBytes(item.id, policy);
    CloudR1Archive archive = co_await std::move(fetching);
    if (!self || ticket->stopped) throw Stopped();
    // Asked for only after the fetch, because the code may have been forgotten during it.
    const auto code = codeText();
    if (!code) throw Stopped();
    // Archive and key are owned by the work itself through shared pointers, so both stay valid
    // even if the desk goes while it runs.
    auto shared = std::make_shared<const CloudR1Archive>(std::move(archive));
    auto key = std::make_shared<const Secret>(code->copy());
    auto opening = horizonOffMain<CloudR1Selection>(
        *access_, [shared, key] { return shared->open(textOf(key->view())); });
    const CloudR1Selection selection = co_await std::move(opening);
    if (!self || ticket->stopped) throw Stopped();

    const std::int64_t at = item.committedAt;
    const auto plain = HorizonCatalog::entries(selection, at, noPicture);
    catalog_.record(HorizonCopy::of(item, own, plain));
    rebuild();
    auto saving = save();
    co_await std::move(saving);
    if (!self || ticket->stopped) throw Stopped();

    auto picked = std::make_shared<const CloudR1Selection>(selection);
    auto picturing = horizonOffMain<std::vector<HorizonEntry>>(*access_, [picked, at] {
        return HorizonCatalog::entries(*picked, at, &HorizonPictures::listed);
    });
    const auto pictured = co_await std::move(picturing);
    if (!self || ticket->stopped) co_return;
    // The copy may have left the catalog while the pictures were made, and recording it now would
    // bring it back. Equal entries mean no picture was added, which spares a rebuild and a save.
    if (pictured != plain && catalog_.copy(item.id)) {
        catalog_.record(HorizonCopy::of(item, own, pictured));
        rebuild();
        auto again = save();
        co_await std::move(again);
    }
}

asio::awaitable<CloudR1Archive> ClassicHorizonDesk::copyBytes(std::string id, CloudR1Info policy) {
    // The device's archive is preferred, which needs neither the network nor the code. Otherwise
    // the copy must be in the catalog with a usable item, or the call ends as unavailable.
    if (kept_.contains(id)) {
        auto reading = access_->read(policy.scope, id);
        CloudR1Archive out = co_await std::move(reading);
        co_return out;
    }
    const HorizonCopy* copy = catalog_.copy(id);
    // The item is copied out at once, since the pointer into the catalog is not to be relied on
    // after a suspension.
    std::optional<CloudR1Item> item = copy ? copy->item() : std::nullopt;
    if (!item) throw CloudR1Error(CloudR1Error::Code::unavailable);
    auto code = codeText();
    if (!code) throw CloudR1Error(CloudR1Error::Code::unavailable);
    auto downloading = access_->download(std::move(*item), policy.scope, std::move(*code));
    CloudR1Archive out = co_await std::move(downloading);
    co_return out;
}

// Refresh, save and adopt

void ClassicHorizonDesk::refresh() {
    if (gate_.which != HorizonGate::Case::open) return;
    // The background slot holds one task, so a load or refresh still running is stopped and
    // replaced. Queued moves go on.
    cancel(background_);
    setStatus(std::nullopt);
    background_ =
        spawn([](ClassicHorizonDesk& desk, TicketPtr ticket) { return desk.refreshing(std::move(ticket)); });
}

asio::awaitable<void> ClassicHorizonDesk::refreshing(TicketPtr ticket) {
    QPointer<ClassicHorizonDesk> self(this);
    setWorking(true);
    try {
        // The walk is a full one here, unlike in show. It comes first, so the later steps work on
        // a catalog that matches the cloud.
        auto walking = walk(true, ticket);
        co_await std::move(walking);
    } catch (const Stopped&) {
        throw;
    } catch (...) {
        if (self && !ticket->stopped) {
            // The board stays open with the tiles it had; only the status line tells of the
            // failure.
            setStatus(problem(std::current_exception()));
            setWorking(false);
        }
        co_return;
    }
    if (!self || ticket->stopped) co_return;
    auto scanning = scan(refreshPages, ticket);
    co_await std::move(scanning);
    if (!self || ticket->stopped) co_return;
    auto examining = examine(ticket);
    co_await std::move(examining);
    if (self && !ticket->stopped) setWorking(false);
}

// Seals the catalog under the current secret and stores it. The catalog can be built again from
// the cloud, so a failure here does not fail the upload or walk that called it.
asio::awaitable<void> ClassicHorizonDesk::save() {
    if (!policy_ || !secret_) co_return;
    try {
        // Sealing is done before the first suspension, while the test above still guarantees that
        // secret_ and policy_ are set.
        Bytes sealed = catalog_.sealed(secret_->view(), policy_->scope);
        auto saving = access_->saveCatalog(policy_->scope, std::move(sealed));
        co_await std::move(saving);
    } catch (...) {
        // The next save writes the catalog again.
    }
}

asio::awaitable<void> ClassicHorizonDesk::adopt(TicketPtr ticket) {
    // Gives archives that are on the device but missing from the catalog an entry of their own, so
    // that they get a tile. The walk calls it after a complete listing.
    QPointer<ClassicHorizonDesk> self(this);
    if (!policy_ || !secret_) co_return;
    const auto code = codeText();
    if (!code) co_return;
    const std::string scope = policy_->scope;
    // A copy, because a download or release may change kept_ while this loop is suspended.
    const std::vector<std::string> ids(kept_.begin(), kept_.end());  // ascending
    for (const auto& id : ids) {
        if (!self || ticket->stopped) co_return;
        if (catalog_.copy(id)) continue;
        CloudR1Archive archive;
        try {
            auto reading = access_->read(scope, id);
            archive = co_await std::move(reading);
        } catch (...) {
            if (!self) co_return;
            // One unreadable archive does not hold up the rest; having no entry, it is tried again
            // after the next finished walk.
            continue;
        }
        if (!self || ticket->stopped) co_return;
        const std::int64_t at = access_->now();
        // The archive is copied here, since its size and digest are still needed below for the
        // item.
        auto shared = std::make_shared<const CloudR1Archive>(archive);
        auto key = std::make_shared<const Secret>(code->copy());
        CloudR1Selection selection;
        try {
            auto opening = horizonOffMain<CloudR1Selection>(
                *access_, [shared, key] { return shared->open(textOf(key->view())); });
            selection = co_await std::move(opening);
        } catch (...) {
            if (!self) co_return;
            continue;
        }
        if (!self || ticket->stopped) co_return;
        // There is no cloud record to take an item from, so one is made up from the archive
        // itself, with the moment of adoption as its commit time.
        CloudR1Item item;
        item.id = id;
        item.revision = 1;
        item.size = static_cast<std::int64_t>(archive.bytes.size());
        item.digest = archive.digest;
        item.kind = CloudR1Kind::permanent;
        item.committedAt = at;
        catalog_.record(HorizonCopy::of(item, false, HorizonCatalog::entries(selection, at, noPicture)));
        gone_.insert(id);  // not listed by the cloud: its tiles belong on the device
    }
}

// The gate

void ClassicHorizonDesk::createCode() {
    // Only the gate that saw no key tag may create a code. The mark in opening_ keeps a second
    // press from starting another attempt until creating clears it.
    if (gate_ != HorizonGate::locked(false) || opening_) return;
    if (access_->access() != ClassicCloudAccess::copyOnly) {
        setStatus(readOnlyCodeText);
        return;
    }
    opening_ = "code";
    status_.reset();
    Q_EMIT changed();
    jobs_.push_back(spawn([](ClassicHorizonDesk& desk, TicketPtr ticket) { return desk.creating(std::move(ticket)); }));
}

asio::awaitable<void> ClassicHorizonDesk::creating(TicketPtr ticket) {
    // Asks the cloud again before making a code, since a key or copies may have appeared after the
    // gate was set. Copies count even without a key tag, because a new code could not open them.
    QPointer<ClassicHorizonDesk> self(this);
    try {
        auto asking = access_->info();
        const CloudR1Info info = co_await std::move(asking);
        auto listing = access_->list(info.scope, std::nullopt);
        const auto page = co_await std::move(listing);
        if (!self || ticket->stopped) co_return;
        policy_ = info;
        if (info.keyTag || !page.items.empty()) {
            // The changed gate also closes the way back, as createCode accepts locked(false) only.
            setGate(HorizonGate::locked(true));
            setStatus(boundText);
        } else {
            const Secret fresh = CloudR1Archive::newRecoveryCode();
            // A code offered earlier is overwritten first. The new one is only shown: nothing
            // stores it here, and it takes effect when it comes back through enter.
            dropShownCode(offered_);
            offered_ = QString::fromUtf8(reinterpret_cast<const char*>(fresh.view().data()),
                                         static_cast<qsizetype>(fresh.view().size()));
        }
    } catch (...) {
        if (!self || ticket->stopped) co_return;
        status_ = createFailedText;
    }
    opening_.reset();
    Q_EMIT changed();
}

void ClassicHorizonDesk::enter(const QString& code) {
    if (opening_ || gate_.which != HorizonGate::Case::locked) return;
    // Held by a shared pointer, so copying the task's function object does not multiply the secret
    // text.
    auto text = std::make_shared<const SecretText>(trimmed(code));
    opening_ = "code";
    status_.reset();
    Q_EMIT changed();
    // A load may still hold the slot, and two tasks must not set gate and secret at once.
    cancel(background_);
    background_ = spawn([text](ClassicHorizonDesk& desk, TicketPtr ticket) {
        return desk.entering(text->copy(), std::move(ticket));
    });
}

asio::awaitable<void> ClassicHorizonDesk::entering(SecretText code, TicketPtr ticket) {
    QPointer<ClassicHorizonDesk> self(this);
    try {
        // Parsed before the first request, so a text that is no code fails without asking the
        // cloud.
        const Secret secret = CloudR1Archive::secret(code.view());
        auto asking = access_->info();
        const CloudR1Info info = co_await std::move(asking);
        if (!self || ticket->stopped) co_return;
        policy_ = info;
        free_ = info.free;
        quota_ = info.quota;
        // This stands before keepSecret, so a wrong code does not replace the one stored on the
        // device. A cloud without a key tag accepts the code without comparison.
        if (info.keyTag && !CloudR1Archive::opens(code.view(), info.scope, *info.keyTag))
            throw CloudR1Error(CloudR1Error::Code::wrongCode);
        auto keeping = access_->keepSecret(secret.copy());
        co_await std::move(keeping);
        if (!self || ticket->stopped) co_return;
        secret_ = secret.copy();
        // The confirmation belonged to the earlier code, so a release has to ask again.
        checked_ = false;
        dropShownCode(offered_);
        // Cleared before show, which goes on long after the gate is open; the mark would otherwise
        // block code checks throughout the walk.
        opening_.reset();
        Q_EMIT changed();
        auto opening = show(info, secret.copy(), ticket);
        co_await std::move(opening);
    } catch (const Stopped&) {
        throw;
    } catch (...) {
        if (!self || ticket->stopped) co_return;
        // Covers a refused code as well as a failure inside show. The gate is not touched: it
        // stays locked in the first case and may already be open in the second.
        status_ = problem(std::current_exception());
    }
    if (!self || ticket->stopped) co_return;
    opening_.reset();
    Q_EMIT changed();
}

// Stops all work that could use the code before forgetting it. The policy is passed by value, so
// the task does not depend on policy_ staying as it is.
void ClassicHorizonDesk::forgetCode() {
    if (gate_.which != HorizonGate::Case::open || !policy_) return;
    cancel(background_);
    for (auto& job : jobs_) cancel(job);
    jobs_.clear();
    last_ = {};
    moving_.clear();
    // A fetch or a code check among the stopped jobs ends without clearing
    // its mark; the gate's buttons wait for it to go.
    opening_.reset();
    Q_EMIT changed();
    background_ = spawn([policy = *policy_](ClassicHorizonDesk& desk, TicketPtr ticket) {
        return desk.forgetting(policy, std::move(ticket));
    });
}

asio::awaitable<void> ClassicHorizonDesk::forgetting(CloudR1Info policy, TicketPtr ticket) {
    QPointer<ClassicHorizonDesk> self(this);
    try {
        // The secret goes first. If that fails, the desk keeps its secret, catalog and open gate,
        // and only the status line changes.
        auto forgetting = access_->forgetSecret();
        co_await std::move(forgetting);
    } catch (...) {
        if (self && !ticket->stopped) setStatus(problem(std::current_exception()));
        co_return;
    }
    if (!self || ticket->stopped) co_return;
    try {
        auto removing = access_->removeCatalog(policy.scope);
        co_await std::move(removing);
    } catch (...) {
        // The stored catalog is sealed under the forgotten secret.
    }
    if (!self || ticket->stopped) co_return;
    secret_.reset();
    checked_ = false;
    // The tile a code check waited for is gone with the board.
    checking_.reset();
    // What was decrypted leaves the desk together with the secret. The archives kept on the device
    // are not removed by this.
    catalog_ = HorizonCatalog();
    gone_.clear();
    things_.clear();
    working_ = false;
    // A cloud with a key tag then asks for the existing code; one without a tag also offers to
    // create one.
    gate_ = HorizonGate::locked(policy.keyTag.has_value());
    status_ = forgottenText;
    Q_EMIT changed();
}

// Moves and adds

namespace {

const QString uploadedText = QStringLiteral("Копия в облаке. Оригинал остался на устройстве.");
const QString downloadedText = QStringLiteral("Теперь хранится и на устройстве.");
const QString addedText = QStringLiteral("Добавлено в облако.");
const QString originalText = QStringLiteral(
    "Копия уже в облаке. Сам файл из чата пока остаётся и на устройстве — убрать его отсюда можно будет, когда "
    "подключим второй сервер.");
const QString cloudRemovalText = QStringLiteral("Убрать копию из облака можно будет в следующей сборке.");
const QString releasedText = QStringLiteral("Убрано с устройства. Копия хранится в облаке в двух местах.");
const QString provingText = QStringLiteral("Идёт проверка копий…");
const QString twoPlacesText = QStringLiteral("Хранится в двух местах");
const QString notThatCodeText = QStringLiteral("Код не тот. Проверьте запись и введите код облака целиком.");
constexpr std::int64_t framing = 4096;  // kept free under the largest object for the archive's own bytes

}  // namespace

// HorizonBoard decides what a move in this direction means for the tile, and this method either
// queues the job or explains why nothing moves. A tile already in moving_ is ignored, so a second
// drag cannot queue the same work twice.
void ClassicHorizonDesk::move(const HorizonThing& thing, bool up) {
    if (gate_.which != HorizonGate::Case::open || moving_.contains(thing.id)) return;
    switch (HorizonBoard::move(thing, up)) {
    case HorizonMove::upload:
        // The tile is captured by value, because rebuild may replace things_ before the job gets
        // its turn.
        enqueue(thing.id, uploadedText, [thing](ClassicHorizonDesk& desk, TicketPtr ticket) {
            return desk.upload(thing, std::move(ticket));
        });
        return;
    case HorizonMove::download:
        enqueue(thing.id, downloadedText, [thing](ClassicHorizonDesk& desk, TicketPtr ticket) {
            return desk.download(thing, std::move(ticket));
        });
        return;
    case HorizonMove::chatOriginal: setStatus(originalText); return;
    case HorizonMove::cloudRemoval: setStatus(cloudRemovalText); return;
    case HorizonMove::release:
        // Without a confirmed code the release is not queued. The tile waits in checking_, and
        // confirming calls move with it again once the code matches.
        if (!checked_) {
            status_.reset();
            checking_ = thing;
            Q_EMIT changed();
            return;
        }
        enqueue(thing.id, releasedText, [thing](ClassicHorizonDesk& desk, TicketPtr ticket) {
            return desk.release(thing, std::move(ticket));
        });
        return;
    case HorizonMove::stay: return;
    }
}

void ClassicHorizonDesk::add(const QByteArray& data, const QString& name) {
    if (gate_.which != HorizonGate::Case::open || access_->access() != ClassicCloudAccess::copyOnly) return;
    // An added file has no tile yet, so a random id stands for it in moving_. Adding the same file
    // twice gives two separate jobs.
    const std::string id = "add:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    enqueue(id, addedText, [data, name](ClassicHorizonDesk& desk, TicketPtr ticket) {
        return desk.put(data, name, std::move(ticket));
    });
}

// Appends a job to the queue and shows its id as moving at once, even while it waits. With A, B
// and C queued, C waits for B and B for A. If A fails, its text goes to the status line and B
// still runs.
void ClassicHorizonDesk::enqueue(std::string id, QString done, Work work) {
    moving_.insert(id);
    status_.reset();
    Q_EMIT changed();
    // Taken before last_ is replaced below; afterwards the job would be waiting for itself.
    auto before = last_.task;
    auto ticket = std::make_shared<Ticket>();
    QPointer<ClassicHorizonDesk> weak(this);
    auto task = ClassicTask::spawn([weak, ticket, before, id, done, work = std::move(work)]() -> asio::awaitable<void> {
        if (before) {
            auto waiting = before->wait();
            co_await std::move(waiting);
        }
        if (!weak) co_return;
        // A job stopped while waiting does no work, but it still takes its id out of moving_, or
        // the tile would stay blocked.
        if (ticket->stopped) {
            weak->moving_.erase(id);
            Q_EMIT weak->changed();
            co_return;
        }
        std::exception_ptr failure;
        try {
            auto running = work(*weak, ticket);
            co_await std::move(running);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!weak) co_return;
        // A stopped job leaves the status line alone, which may already show the message of
        // whatever stopped it.
        if (!ticket->stopped) weak->status_ = failure ? weak->problem(failure) : done;
        weak->moving_.erase(id);
        Q_EMIT weak->changed();
    });
    last_ = {task, ticket};
    jobs_.push_back(last_);
}

asio::awaitable<void> ClassicHorizonDesk::upload(HorizonThing thing, TicketPtr ticket) {
    QPointer<ClassicHorizonDesk> self(this);
    if (!policy_ || !secret_) throw CloudR1Error(CloudR1Error::Code::unavailable);
    if (!codeText()) throw CloudR1Error(CloudR1Error::Code::wrongCode);
    // Only a tile that comes from a chat has both a row and a person, and the selection is
    // gathered from these two.
    if (!thing.row || !thing.person) throw CloudR1Error(CloudR1Error::Code::unavailable);
    const CloudR1Info policy = *policy_;
    // Checked before the file is gathered. With maxObject at 10,000 the file may have at most
    // 5,904 bytes, as 4,096 are left for the archive's own.
    if (thing.size > policy.maxObject - framing) throw CloudR1Error(CloudR1Error::Code::tooLarge);
    auto gathering = access_->selection({*thing.row}, *thing.person, policy.maxObject);
    CloudR1Selection selection = co_await std::move(gathering);
    if (!self || ticket->stopped) throw Stopped();
    // The tile's picture is reused, so nothing has to be drawn again for the catalog entry.
    const auto thumbnail = thing.thumbnail;
    auto storing = store(std::move(selection), policy,
                         [thumbnail](const CloudR1File&) { return thumbnail; }, ticket);
    co_await std::move(storing);
}

asio::awaitable<void> ClassicHorizonDesk::put(QByteArray data, QString name, TicketPtr ticket) {
    QPointer<ClassicHorizonDesk> self(this);
    if (!policy_ || !secret_) throw CloudR1Error(CloudR1Error::Code::unavailable);
    if (!codeText()) throw CloudR1Error(CloudR1Error::Code::wrongCode);
    const CloudR1Info policy = *policy_;
    if (data.isEmpty() || data.size() > policy.maxObject - framing) throw CloudR1Error(CloudR1Error::Code::tooLarge);
    CloudR1File file;
    file.id = "ios-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    file.name = ChatAttachmentMedia::localName(name).toStdString();
    file.bytes.assign(data.begin(), data.end());
    // The picture step gets the name as it was given, while the stored file carries the result of
    // localName.
    auto input = std::make_shared<const CloudR1File>(CloudR1File{file.id, name.toStdString(), file.bytes});
    auto picturing = horizonOffMain<std::optional<Bytes>>(*access_, [input] { return HorizonPictures::added(*input); });
    const std::optional<Bytes> thumbnail = co_await std::move(picturing);
    if (!self || ticket->stopped) throw Stopped();
    CloudR1Selection selection;
    selection.files.push_back(std::move(file));
    auto storing = store(std::move(selection), policy,
                         [thumbnail](const CloudR1File&) { return thumbnail; }, ticket);
    co_await std::move(storing);
}

asio::awaitable<void> ClassicHorizonDesk::store(CloudR1Selection selection, CloudR1Info policy,
                                                HorizonCatalog::Picture picture, TicketPtr ticket) {
    // Shared ending of upload and put: seals the selection, uploads it, records the copy and asks
    // for the remaining space. Failures up to the upload reach the job and its status line; later
    // ones are swallowed.
    QPointer<ClassicHorizonDesk> self(this);
    const auto code = codeText();
    if (!code) throw CloudR1Error(CloudR1Error::Code::unavailable);
    // The work gets its own copy, since the selection is needed again for the catalog entries
    // after the upload.
    auto chosen = std::make_shared<const CloudR1Selection>(selection);
    auto key = std::make_shared<const Secret>(code->copy());
    const std::string scope = policy.scope;
    const std::int64_t limit = policy.maxObject;
    auto sealing = horizonOffMain<CloudR1Archive>(*access_, [chosen, key, scope, limit] {
        return CloudR1Archive::make(*chosen, scope, textOf(key->view()), limit);
    });
    CloudR1Archive archive = co_await std::move(sealing);
    // The last point at which a stop prevents the upload.
    if (!self || ticket->stopped) throw Stopped();
    auto uploading = access_->upload(std::move(archive), CloudR1Kind::permanent);
    const CloudR1Item item = co_await std::move(uploading);
    // The ticket is deliberately not asked: the cloud has the copy now, so it belongs in the
    // catalog even if the job was stopped meanwhile.
    if (!self) throw Stopped();
    catalog_.record(HorizonCopy::of(item, true, HorizonCatalog::entries(selection, item.committedAt, picture)));
    // A walk running at the same time may be reading pages from before this upload.
    recent_.insert(item.id);
    rebuild();
    auto saving = save();
    co_await std::move(saving);
    if (!self) throw Stopped();
    try {
        auto asking = access_->info();
        const CloudR1Info fresh = co_await std::move(asking);
        // A policy for another scope is ignored, since the catalog and secret in use belong to
        // this one.
        if (self && fresh.scope == policy.scope) {
            policy_ = fresh;
            free_ = fresh.free;
            quota_ = fresh.quota;
            Q_EMIT changed();
        }
    } catch (...) {
        // The copy is stored; the space shown catches up on the next store.
    }
}

asio::awaitable<void> ClassicHorizonDesk::download(HorizonThing thing, TicketPtr ticket) {
    QPointer<ClassicHorizonDesk> self(this);
    if (!policy_ || !secret_) throw CloudR1Error(CloudR1Error::Code::unavailable);
    const auto code = codeText();
    if (!code) throw CloudR1Error(CloudR1Error::Code::wrongCode);
    const CloudR1Info policy = *policy_;
    const HorizonCopy* copy = thing.copy ? catalog_.copy(*thing.copy) : nullptr;
    const std::optional<CloudR1Item> item = copy ? copy->item() : std::nullopt;
    if (!item) throw CloudR1Error(CloudR1Error::Code::unavailable);
    // Both item and own are taken now; the pointer into the catalog must not be used after the
    // suspension below.
    const bool own = copy->own;
    auto fetching = access_->download(*item, policy.scope, code->copy());
    CloudR1Archive archive = co_await std::move(fetching);
    if (!self || ticket->stopped) throw Stopped();
    auto shared = std::make_shared<const CloudR1Archive>(archive);
    auto key = std::make_shared<const Secret>(code->copy());
    // Opened before it is kept, so an archive the code cannot open is not stored on the device.
    auto opening = horizonOffMain<bool>(*access_, [shared, key] {
        (void)shared->open(textOf(key->view()));  // proves that it opens
        return true;
    });
    co_await std::move(opening);
    if (!self || ticket->stopped) throw Stopped();
    auto keeping = access_->keep(policy.scope, std::move(archive));
    co_await std::move(keeping);
    // The archive is on the device from here on, so kept_ has to say so even after a stop.
    if (!self) throw Stopped();
    kept_.insert(item->id);
    rebuild();
    const HorizonCopy* now = catalog_.copy(item->id);
    // Contents not read before are read now. As the id is already in kept_, look takes the archive
    // from the device instead of downloading it again.
    if (now && !now->entries) {
        auto looking = look(*item, own, policy, ticket);
        co_await std::move(looking);
    }
}

// Releasing device copies

void ClassicHorizonDesk::setProof(const std::string& copy, std::optional<QString> line) {
    // An empty line removes the tile's proof text instead of showing a blank one.
    if (line) {
        proofs_[copy] = *line;
    } else {
        proofs_.erase(copy);
    }
    Q_EMIT changed();
}

asio::awaitable<void> ClassicHorizonDesk::release(HorizonThing thing, TicketPtr ticket) {
    // Removes the device's copy only when the cloud's is shown to be as good. The cloud must
    // support proofs, list the copy with the same size and digest, and return identical bytes that
    // open with the code. The removal itself is left to access_->release.
    QPointer<ClassicHorizonDesk> self(this);
    if (!policy_ || !secret_) throw CloudR1Error(CloudR1Error::Code::unavailable);
    const auto code = codeText();
    if (!code) throw CloudR1Error(CloudR1Error::Code::wrongCode);
    const CloudR1Info policy = *policy_;

    // Never the last copy: only a permanent catalogued copy the cloud lists.
    if (!thing.copy || thing.original || gone_.contains(*thing.copy)) throw HorizonRefusal::lastCopy();
    const std::string id = *thing.copy;
    const HorizonCopy* catalogued = catalog_.copy(id);
    if (!catalogued || catalogued->expiresAt) throw HorizonRefusal::lastCopy();
    // Copied, because the catalog entry may change or go during the requests that follow.
    const Bytes catalogDigest = catalogued->digest;

    auto asking = access_->proves();
    const bool proves = co_await std::move(asking);
    if (!self || ticket->stopped) throw Stopped();
    // Refused before anything is read or downloaded; the reason stays on the tile as well as in
    // the status line.
    if (!proves) {
        const CloudProofError off(CloudProofError::Code::off);
        setProof(id, QString::fromUtf8(off.line().data(), static_cast<qsizetype>(off.line().size())));
        throw HorizonRefusal::proof(off);
    }

    auto reading = access_->read(policy.scope, id);
    const CloudR1Archive local = co_await std::move(reading);
    if (!self || ticket->stopped) throw Stopped();
    auto finding = serverCopy(id, policy.scope, ticket);
    const std::optional<CloudR1Item> server = co_await std::move(finding);
    if (!self || ticket->stopped) throw Stopped();
    // Three sources must agree: the cloud's listing, the archive on the device and the catalog. A
    // copy that expires is refused even if its bytes match, as it would not last.
    if (!server || server->expiresAt || server->kind != CloudR1Kind::permanent ||
        !horizonSame(server->digest, local.digest) ||
        server->size != static_cast<std::int64_t>(local.bytes.size()) || !horizonSame(server->digest, catalogDigest))
        throw HorizonRefusal::lastCopy();

    // The server's copy must come back byte for byte and open.
    std::optional<CloudR1Archive> fetched;
    try {
        auto downloading = access_->download(*server, policy.scope, code->copy());
        fetched = co_await std::move(downloading);
    } catch (...) {
        // A download that fails counts the same as a copy that is not there.
        fetched.reset();
    }
    if (!self || ticket->stopped) throw Stopped();
    // The bytes are compared as well as the digests, so the decision does not rest on the digest
    // the archive carries.
    if (!fetched || !horizonSame(fetched->digest, local.digest) || !horizonSame(fetched->bytes, local.bytes))
        throw HorizonRefusal::lastCopy();
    auto shared = std::make_shared<const CloudR1Archive>(std::move(*fetched));
    auto key = std::make_shared<const Secret>(code->copy());
    bool opens = false;
    try {
        auto opening = horizonOffMain<bool>(*access_, [shared, key] {
            (void)shared->open(textOf(key->view()));
            return true;
        });
        opens = co_await std::move(opening);
    } catch (...) {
        opens = false;
    }
    if (!self || ticket->stopped) throw Stopped();
    if (!opens) throw HorizonRefusal::lastCopy();

    setProof(id, provingText);
    const std::int64_t at = access_->now();
    // The two callbacks capture values and this shared pointer, not the desk, so a release under
    // way can finish its record and removal after the desk is gone.
    auto access = access_;
    const std::string scope = policy.scope;
    const CloudR1Item item = *server;
    auto record = [access, scope, item, local, at]() -> asio::awaitable<void> {
        auto writing = access->recordRelease(scope, item, local, at);
        co_await std::move(writing);
    };
    auto remove = [access, scope, id]() -> asio::awaitable<void> {
        auto removing = access->remove(scope, id);
        co_await std::move(removing);
    };
    try {
        // Both steps are handed over as functions, so access_->release decides when the release is
        // recorded and when the device's archive goes.
        auto releasing = access_->release(item, scope, record, remove);
        co_await std::move(releasing);
    } catch (const CloudProofError& e) {
        // A failed proof keeps its explanation on the tile; for other errors the line about the
        // running check is taken away.
        if (self) setProof(id, QString::fromUtf8(e.line().data(), static_cast<qsizetype>(e.line().size())));
        throw HorizonRefusal::proof(e);
    } catch (...) {
        if (self) setProof(id, std::nullopt);
        throw;
    }
    // As in store, a stop no longer matters: the release is done, and leaving the id in kept_
    // would show a device copy that was given up.
    if (!self) throw Stopped();
    setProof(id, twoPlacesText);
    kept_.erase(id);
    rebuild();
}

void ClassicHorizonDesk::confirmCheck(const QString& code) {
    // Needs a tile waiting for the check, a secret to compare with and no other code step under
    // way.
    if (!checking_ || !secret_ || opening_) return;
    auto text = std::make_shared<const SecretText>(trimmed(code));
    opening_ = "check";
    status_.reset();
    Q_EMIT changed();
    jobs_.push_back(spawn([text](ClassicHorizonDesk& desk, TicketPtr ticket) {
        return desk.confirming(text->copy(), std::move(ticket));
    }));
}

// Withdraws the waiting tile but does not stop a check already running. If that check succeeds,
// the code counts as confirmed and nothing is moved.
void ClassicHorizonDesk::cancelCheck() {
    if (!checking_) return;
    checking_.reset();
    Q_EMIT changed();
}

asio::awaitable<void> ClassicHorizonDesk::confirming(SecretText code, TicketPtr ticket) {
    QPointer<ClassicHorizonDesk> self(this);
    bool matches = false;
    try {
        const Secret typed = CloudR1Archive::secret(code.view());
        // The derived secrets are compared, not the typed text, so differences in spelling that
        // CloudR1Archive::secret evens out do not matter. A text it rejects lands in the handler
        // and counts as a wrong code.
        matches = secret_ && same(typed.view(), secret_->view());
    } catch (...) {
        matches = false;
    }
    if (!matches) {
        status_ = notThatCodeText;
        opening_.reset();
        Q_EMIT changed();
        co_return;
    }
    try {
        // The mark is stored before checked_ is set; if storing fails, the tile stays in checking_
        // and the check can be repeated.
        auto marking = access_->markChecked();
        co_await std::move(marking);
    } catch (...) {
        if (!self || ticket->stopped) co_return;
        status_ = problem(std::current_exception());
        opening_.reset();
        Q_EMIT changed();
        co_return;
    }
    if (!self || ticket->stopped) co_return;
    checked_ = true;
    const auto waiting = std::move(checking_);
    // A moved-from optional still holds a value, so without this reset the tile would go on
    // waiting for a check.
    checking_.reset();
    opening_.reset();
    Q_EMIT changed();
    // Goes through move again, so the gate, the running jobs and the board's verdict are looked at
    // anew; with checked_ set, a release is now queued.
    if (waiting) move(*waiting, true);
}

// The form without a ticket: the search then ends early only when the desk goes.
asio::awaitable<std::optional<CloudR1Item>> ClassicHorizonDesk::serverCopy(std::string id, std::string scope) {
    auto finding = serverCopy(std::move(id), std::move(scope), nullptr);
    co_return co_await std::move(finding);
}

asio::awaitable<std::optional<CloudR1Item>> ClassicHorizonDesk::serverCopy(std::string id, std::string scope,
                                                                          TicketPtr ticket) {
    QPointer<ClassicHorizonDesk> self(this);
    // Held separately, so the provider outlives the desk while a page is being read.
    const std::shared_ptr<HorizonCloudAccess> access = access_;
    std::optional<std::string> cursor;
    for (int pages = 0;;) {
        auto listing = access->list(scope, cursor);
        const auto page = co_await std::move(listing);
        // The page left, or the job was stopped, while this page was read.
        if (!self || (ticket && ticket->stopped)) throw Stopped();
        for (const auto& item : page.items)
            if (item.id == id) co_return item;
        // An empty result means the listing was read to its end without the id. Being stopped or
        // running out of pages is an exception instead, so neither passes for a missing copy.
        if (!page.next) co_return std::nullopt;
        // Bounds a listing that keeps naming a next page. With maxPages at 3, the third page is
        // still searched, and a further cursor on it ends the search.
        if (++pages >= HorizonWalk::maxPages) throw CloudR1Error(CloudR1Error::Code::invalidReply);
        cursor = page.next;
    }
}

// State

void ClassicHorizonDesk::rebuild() {
    // The tiles are made anew from these four sets, so a change to one of them shows only after
    // this call.
    things_ = HorizonBoard::things(catalog_, kept_, files_, gone_);
    Q_EMIT changed();
}

// Derives the recovery code from the secret when needed, so the desk need not hold it in a field.
// Empty means no secret or one that gives no code, and callers must handle both.
std::optional<Secret> ClassicHorizonDesk::codeText() const {
    if (!secret_) return std::nullopt;
    try {
        return CloudR1Archive::code(secret_->view());
    } catch (...) {
        return std::nullopt;
    }
}

void ClassicHorizonDesk::setFilter(HorizonFilter filter) {
    if (filter == filter_) return;
    filter_ = std::move(filter);
    // Only the filter is announced; things_ still holds all tiles.
    Q_EMIT changed();
}

std::optional<QString> ClassicHorizonDesk::room() const { return HorizonTexts::room(free_, quota_); }

QString ClassicHorizonDesk::problem(std::exception_ptr error) const {
    // The size limit is passed along once a policy is known, so a text about a file that is too
    // large can name it.
    return HorizonTexts::problem(std::move(error),
                                 policy_ ? std::optional<std::int64_t>(policy_->maxObject) : std::nullopt);
}

bool ClassicHorizonDesk::same(ByteView a, ByteView b) noexcept { return horizonSame(a, b); }

QString ClassicHorizonDesk::gateName() const {
    switch (gate_.which) {
    case HorizonGate::Case::locked: return QStringLiteral("locked");
    case HorizonGate::Case::failed: return QStringLiteral("failed");
    case HorizonGate::Case::loading: return QStringLiteral("loading");
    case HorizonGate::Case::open: return QStringLiteral("open");
    }
    return {};
}

// Emits only on a real change, as do the two setters below, so repeated calls do not make the
// screen redraw.
void ClassicHorizonDesk::setGate(HorizonGate gate) {
    if (gate == gate_) return;
    gate_ = std::move(gate);
    Q_EMIT changed();
}

void ClassicHorizonDesk::setStatus(std::optional<QString> status) {
    if (status == status_) return;
    status_ = std::move(status);
    Q_EMIT changed();
}

void ClassicHorizonDesk::setWorking(bool working) {
    if (working == working_) return;
    working_ = working;
    Q_EMIT changed();
}

}  // namespace qel
