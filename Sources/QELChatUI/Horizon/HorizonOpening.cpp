// Opening what a tile of the My data board holds: a message's words at
// once, a file through the in-process viewer, a sound for the sound sheet;
// the bytes come from the chat attachment on this device whenever there is
// one, else from the cloud copy, downloaded and opened with the code.

#include "QELChatUI/Horizon/ClassicHorizonDesk.h"

#include "QELChatUI/Attachments/ChatPreviewFile.h"
#include "QELChatUI/Attachments/ChatSystemPreview.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace qel {

namespace {

// Thrown when the desk went away or its fetch was stopped; never shown.
struct Left : std::exception {
    const char* what() const noexcept override { return "left"; }
};

const QString unshownText = QStringLiteral("Этот файл устройство показать не умеет.");

// Both overloads make a deep copy, so the QByteArray stays valid after the source buffer is gone.
QByteArray bytesOf(const PlainBytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QByteArray bytesOf(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

// A file entry without a preview still yields the bare prefix "file:", so the null pointer is
// never followed.
QString HorizonOpened::id() const {
    if (const auto* file = std::get_if<File>(&what))
        return QStringLiteral("file:") + (file->preview ? QString::fromStdString(file->preview->url().string()) : QString());
    if (const auto* words = std::get_if<Words>(&what)) return QStringLiteral("words:") + words->title;
    return QStringLiteral("sound");
}

QString HorizonOpened::kind() const {
    if (std::holds_alternative<File>(what)) return QStringLiteral("file");
    if (std::holds_alternative<Words>(what)) return QStringLiteral("words");
    return QStringLiteral("sound");
}

// An id that is no longer on the board is ignored. The tile is copied out of things_ first,
// because open() emits changed() and a handler may alter that list while the tile is still in use.
void ClassicHorizonDesk::openId(const QString& thingId) {
    const std::string id = thingId.toStdString();
    const auto found = std::find_if(things_.begin(), things_.end(), [&](const HorizonThing& t) { return t.id == id; });
    if (found == things_.end()) return;
    const HorizonThing thing = *found;
    open(thing);
}

// Does nothing while the gate is not open or another fetch is running. A message is shown at once
// from the text in its tile, with an empty text if it has none; every other kind goes through
// fetch().
void ClassicHorizonDesk::open(const HorizonThing& thing) {
    if (gate_.which != HorizonGate::Case::open) return;
    if (opening_) return;
    if (thing.kind == HorizonKind::message) {
        const QString title = thing.person ? QStringLiteral("@") + QString::fromStdString(*thing.person)
                                           : QStringLiteral("Сообщение");
        setOpened(HorizonOpened{HorizonOpened::Words{title, QString::fromStdString(thing.text.value_or(std::string()))}});
        return;
    }
    fetch(thing, false);
}

// Setting opening_ before the job starts is what makes open() and the player's step() refuse a
// second request; fetching() clears it at the end. With `play` true the result only replaces the
// current sound and no new view is opened.
void ClassicHorizonDesk::fetch(const HorizonThing& thing, bool play) {
    opening_ = thing.id;
    status_.reset();
    Q_EMIT changed();
    jobs_.push_back(spawn([thing, play](ClassicHorizonDesk& desk, TicketPtr ticket) {
        return desk.fetching(thing, play, std::move(ticket));
    }));
}

// Runs as a coroutine on the desk, which may be destroyed while it is suspended, so `self` is
// tested before members are used again. An unknown tile is only looked up through look(); any
// other tile gets its bytes from material(), and their type decides between the sound sheet and
// the file viewer.
asio::awaitable<void> ClassicHorizonDesk::fetching(HorizonThing thing, bool play, TicketPtr ticket) {
    QPointer<ClassicHorizonDesk> self(this);
    std::exception_ptr failure;
    try {
        if (thing.unknown) {
            // The lookup needs the policy, the secret, the code and the tile's copy together.
            // Whichever is absent, the throw ends up as the status text set after the try block.
            if (!policy_ || !secret_ || !codeText() || !thing.copy) throw CloudR1Error(CloudR1Error::Code::unavailable);
            const HorizonCopy* copy = catalog_.copy(*thing.copy);
            if (!copy) throw CloudR1Error(CloudR1Error::Code::unavailable);
            std::optional<CloudR1Item> item = copy->item();
            if (!item) throw CloudR1Error(CloudR1Error::Code::unavailable);
            auto looking = look(std::move(*item), copy->own, *policy_, ticket);
            co_await std::move(looking);
        } else {
            auto reading = material(thing);
            Material got = co_await std::move(reading);
            // The desk may be gone or the fetch stopped by now. Throwing Left drops the result
            // without leaving a message.
            if (!self || ticket->stopped) throw Left();
            if (auto* sound = std::get_if<HorizonSound>(&got)) {
                // The sound is stored before the sheet opens, because setOpened() emits changed()
                // and listeners then read sound_. When stepping to a neighbour the sheet is
                // already up, and the changed() below is what tells the player to load the new
                // sound.
                sound_ = std::move(*sound);
                if (!play) setOpened(HorizonOpened{HorizonOpened::Sound{}});
                Q_EMIT changed();
            } else if (!play) {
                auto file = std::get<std::shared_ptr<ChatPreviewFile>>(std::move(got));
                if (ChatSystemPreview::canShow(file->url())) {
                    setOpened(HorizonOpened{HorizonOpened::File{std::move(file)}});
                } else {
                    file.reset();  // its copy goes now
                    status_ = unshownText;
                }
            }
        }
    } catch (const Left&) {
    } catch (...) {
        // Only kept here: turning it into a status touches the desk, which must first be known to
        // exist and not to have been stopped.
        failure = std::current_exception();
    }
    if (!self) co_return;
    // A stopped fetch was ended by leave(), which cleared `opening` itself.
    if (ticket->stopped) co_return;
    if (failure) status_ = problem(failure);
    // Lets the next tap through. It happens after success and failure alike, otherwise the board
    // would stay busy.
    opening_.reset();
    Q_EMIT changed();
}

// A tile with a row is read from the attachment on this device; without one the cloud copy is
// downloaded and opened. Audio of at most soundBytes comes back as a HorizonSound in memory,
// everything else as a preview file.
asio::awaitable<ClassicHorizonDesk::Material> ClassicHorizonDesk::material(HorizonThing thing) {
    QPointer<ClassicHorizonDesk> self(this);
    if (!thing.row) {
        if (!policy_ || !secret_) throw CloudR1Error(CloudR1Error::Code::unavailable);
        auto code = codeText();
        if (!code) throw CloudR1Error(CloudR1Error::Code::unavailable);
        if (!thing.copy || !thing.file) throw CloudR1Error(CloudR1Error::Code::unavailable);
        auto downloading = copyBytes(*thing.copy, *policy_);
        CloudR1Archive archive = co_await std::move(downloading);
        if (!self) throw Left();
        // Archive and key are held by shared pointers that the worker's closure also owns, so they
        // outlive this coroutine if the desk goes away while the worker is still opening the
        // archive.
        auto shared = std::make_shared<const CloudR1Archive>(std::move(archive));
        auto key = std::make_shared<const Secret>(code->copy());
        const std::string wanted = *thing.file;
        // The file alone comes back from the worker; the rest of the
        // selection is wiped there.
        auto opening = horizonOffMain<std::optional<CloudR1File>>(
            *access_, [shared, key, wanted]() -> std::optional<CloudR1File> {
                CloudR1Selection selection = shared->open(textOf(key->view()));
                for (auto& file : selection.files)
                    if (file.id == wanted) return std::move(file);
                return std::nullopt;
            });
        std::optional<CloudR1File> file = co_await std::move(opening);
        if (!self) throw Left();
        // The archive opened but no longer contains the file id the tile names, so the tile is out
        // of date.
        if (!file) throw CloudR1Error(CloudR1Error::Code::changed);
        const QString name = QString::fromStdString(file->name);
        // The limit is checked against the real byte count here, whereas the branch for
        // attachments on the device has to rely on the tile's size, before anything is read.
        if (thing.kind == HorizonKind::audio && file->bytes.size() <= static_cast<std::size_t>(soundBytes))
            co_return Material{HorizonSound{thing.id, name, bytesOf(file->bytes)}};
        co_return Material{ChatPreviewFile::make(bytesOf(file->bytes), name, previewRoot())};
    }
    // A failed read is not final: `bytes` stays empty and the code falls through to the export
    // below, which treats the sound as an ordinary file.
    if (thing.kind == HorizonKind::audio && thing.size <= soundBytes) {
        std::optional<Bytes> bytes;
        try {
            auto reading = access_->attachmentBytes(*thing.row);
            bytes = co_await std::move(reading);
        } catch (...) {
            // Opened as a file below.
        }
        if (!self) throw Left();
        if (bytes) co_return Material{HorizonSound{thing.id, QString::fromStdString(thing.name), bytesOf(*bytes)}};
    }
    // The preview file is made first because the export writes to its path. No desk member is used
    // after the last await, so `self` needs no further test.
    std::shared_ptr<ChatPreviewFile> file = ChatPreviewFile::make(QString::fromStdString(thing.name), previewRoot());
    auto exporting = access_->exportAttachment(*thing.row, file->url());
    co_await std::move(exporting);
    co_return Material{std::move(file)};
}

const ChatPreviewRoot& ClassicHorizonDesk::previewRoot() const {
    return previews_ ? *previews_ : ChatPreviewRoot::process();
}

// Follows the board's current filter, so previous and next walk through what the user sees.
// Unknown tiles are skipped, since fetching one leads to a lookup and not to a sound.
std::vector<HorizonThing> ClassicHorizonDesk::sounds() const {
    std::vector<HorizonThing> out;
    for (auto& thing : HorizonBoard::shown(things_, filter_))
        if (thing.kind == HorizonKind::audio && !thing.unknown) out.push_back(std::move(thing));
    return out;
}

// Gives none when no sound is loaded, when the filter hides the current one, or past either end.
// The index is signed for that reason: offset -1 at the first of three gives -1, and +1 at the
// last gives 3, and both are refused.
std::optional<HorizonThing> ClassicHorizonDesk::neighbour(int offset) const {
    if (!sound_) return std::nullopt;
    const auto list = sounds();
    const auto at = std::find_if(list.begin(), list.end(), [&](const HorizonThing& t) { return t.id == sound_->thing; });
    if (at == list.end()) return std::nullopt;
    const auto index = static_cast<long long>(at - list.begin()) + offset;
    if (index < 0 || index >= static_cast<long long>(list.size())) return std::nullopt;
    return list[static_cast<std::size_t>(index)];
}

// Closes the view only; sound_ stays until clearSound() drops it.
void ClassicHorizonDesk::closeOpened() {
    if (!opened_) return;
    setOpened(std::nullopt);
}

void ClassicHorizonDesk::clearSound() {
    if (!sound_) return;
    sound_.reset();
    Q_EMIT changed();
}

QString ClassicHorizonDesk::openedTitle() const {
    if (!opened_) return {};
    if (const auto* words = std::get_if<HorizonOpened::Words>(&opened_->what)) return words->title;
    if (const auto* file = std::get_if<HorizonOpened::File>(&opened_->what))
        return file->preview ? QString::fromStdString(file->preview->url().filename().string()) : QString();
    return soundName();
}

QString ClassicHorizonDesk::openedText() const {
    if (!opened_) return {};
    if (const auto* words = std::get_if<HorizonOpened::Words>(&opened_->what)) return words->text;
    return {};
}

// The old preview object is deleted from the event loop, since a handler further up the stack may
// still be using it, but preview_ is nulled at once. changed() comes last, so listeners see
// opened_ and preview_ already matching.
void ClassicHorizonDesk::setOpened(std::optional<HorizonOpened> opened) {
    if (preview_) {
        preview_->deleteLater();
        preview_ = nullptr;
    }
    opened_ = std::move(opened);
    if (opened_)
        if (const auto* file = std::get_if<HorizonOpened::File>(&opened_->what))
            preview_ = new ChatFilePreview(file->preview, this);
    Q_EMIT changed();
}

}  // namespace qel
