/*
 * Stands between the LAN screen and one link: user actions become coroutines on the main executor,
 * and link events come back to receive(), which updates the fields and announces them. start()
 * opens the store and makes the link and the reception; connect() calls it itself, while the other
 * link actions do nothing without a link. Whether the desk listens depends on four flags
 * (accepting, foreground, screen open, incoming), so a change to one of them has to be followed by
 * applyReception(). The records shown belong to the peer of the latest verify or secure event.
 */
#include "QELChatUI/Lan/ClassicLanDesk.h"

#include "QELChatUI/Lan/ClassicLanQR.h"
#include "QELChatUI/Tasks/MainExecutor.h"
#include "QELClassicAccount/Lan/LanTCP.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include <QPointer>

#include <exception>
#include <stdexcept>
#include <utility>

namespace qel {

namespace {

using Code = LanLinkError::Code;

QString qt(const std::string& text) { return QString::fromStdString(text); }

// `error` must not be null, which the callers check first. A LanLinkError brings its own message;
// other types get the message of `fallback`.
QString messageOf(std::exception_ptr error, Code fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const LanLinkError& e) {
        return qt(std::string(e.message()));
    } catch (...) {
    }
    return qt(std::string(LanLinkError::message(fallback)));
}

// Spaces and tabs off both ends; line breaks stay.
QString trimmed(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t')) ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t')) --to;
    return text.mid(from, to - from);
}

}  // namespace

// accepting_ reads place_, so place_ has to be initialised earlier, and members are initialised in
// the order of their declaration.
ClassicLanDesk::ClassicLanDesk(std::shared_ptr<ClassicLanPlace> place, QObject* parent)
    : QObject(parent),
      place_(std::move(place)),
      port_(QString::number(LanCard::defaultPort)),
      accepting_(place_->storedAccepting().value_or(false)) {}

void ClassicLanDesk::usePlace(std::shared_ptr<ClassicLanPlace> place) {
    // The link and the store are made from the place, so changing it after start() would leave
    // them tied to the old one.
    if (link_ || store_ || !place) throw std::logic_error("LAN desk: a place is given only before it starts");
    place_ = std::move(place);
    const bool accepting = place_->storedAccepting().value_or(false);
    if (accepting == accepting_) return;
    accepting_ = accepting;
    Q_EMIT changed();
}

void ClassicLanDesk::setHost(const QString& host) {
    if (host == host_) return;
    host_ = host;
    Q_EMIT changed();
}

void ClassicLanDesk::setPort(const QString& port) {
    if (port == port_) return;
    port_ = port;
    Q_EMIT changed();
}

void ClassicLanDesk::setStatus(const QString& status) {
    if (status == status_) return;
    status_ = status;
    Q_EMIT changed();
}

template <class Operation, class Failed>
void ClassicLanDesk::run(Operation operation, Failed failed) {
    // The desk may be destroyed while the operation runs, so it is held weakly and looked at again
    // before `failed` is called. The operations capture the link itself and keep it alive that
    // long.
    QPointer<ClassicLanDesk> self(this);
    asio::co_spawn(
        MainExecutor(),
        [self, operation = std::move(operation), failed = std::move(failed)]() mutable -> asio::awaitable<void> {
            std::exception_ptr error;
            try {
                // Called inside the try, so a throw while the awaitable is being made is caught
                // too. `operation` stays in the enclosing closure during the wait, because a
                // lambda that is itself a coroutine, as in offerFile(), reads its captures from
                // there.
                auto working = operation();
                co_await std::move(working);
            } catch (...) {
                error = std::current_exception();
            }
            // Called after success as well, with a null error; send() relies on this to clear
            // sending_.
            if (self) failed(*self, error);
        },
        asio::detached);
}

void ClassicLanDesk::start() {
    // A repeated start keeps the link and only reads the address again.
    if (link_) {
        refreshAddress();
        return;
    }
    std::shared_ptr<LanStore> store;
    std::optional<LanIdentity> identity;
    // Store and identity stay local until both are there, so a failure leaves link_ and store_
    // empty and a later start() tries again.
    try {
        store = place_->openStore();
        identity.emplace(store->identity());
    } catch (...) {
        setStatus(QString::fromUtf8(keyUnavailable));
        return;
    }
    store_ = store;
    ownFingerprint_ = qt(identity->fingerprint());
    ownID_ = qt(identity->legacyID());
    QPointer<ClassicLanDesk> self(this);
    // Events are handed over to the main executor before they touch the desk. The event is
    // captured by copy, as the reference may be gone when the handler runs, and the desk is
    // checked only then.
    link_ = place_->makeLink(store, *identity, [self](const LanEvent& event) {
        asio::post(MainExecutor(), [self, event] {
            if (self) self->receive(event);
        });
    });
    // Held weakly so that the listener does not keep the link alive; a connection that arrives
    // after the link is gone is closed.
    std::weak_ptr<LanLink> weakLink = link_;
    asio::any_io_executor executor = place_->executor();
    reception_ = LanReception::make(
        place_->makeListener(),
        [weakLink, executor](std::shared_ptr<ChannelTransport> transport) {
            auto link = weakLink.lock();
            if (!link) {
                transport->close();
                return;
            }
            // Accepting runs on the place's executor, unlike the user actions, which run() spawns
            // on the main one.
            asio::co_spawn(executor, link->accept(std::move(transport)), asio::detached);
        },
        [self] {
            asio::post(MainExecutor(), [self] {
                if (self) self->listenerFailed();
            });
        });
    Q_EMIT changed();
    refreshAddress();
    applyReception();
}

void ClassicLanDesk::refreshAddress() {
    const auto wifi = place_->wifiAddress();
    address_ = wifi ? qt(*wifi) : QString();
    // There is no card until start() has read the identity.
    if (!ownID_.isEmpty()) {
        // The card names a host only while accepting is on and a Wi-Fi address exists; otherwise
        // the host is empty, though address_ still shows the address.
        const std::string host = accepting_ && wifi ? *wifi : std::string();
        // The name is what the peer's list shows for this contact.
        card_ = qt(LanCard::encode(ownID_.toStdString(), ownFingerprint_.toStdString(), "устройство", host,
                                   LanCard::defaultPort));
    }
    Q_EMIT changed();
}

void ClassicLanDesk::applyReception() {
    if (!reception_) return;
    reception_->set(accepting_, foreground_, screenOpen_, incoming_);
    // Asked back from the reception rather than worked out from the flags, and announced only when
    // it differs from the last answer.
    const bool now = reception_->isListening();
    if (now != listening_) {
        listening_ = now;
        Q_EMIT changed();
    }
}

void ClassicLanDesk::setForeground(bool active) {
    foreground_ = active;
    // The address may have changed while the app was in the background, so it is read before the
    // reception is set again.
    if (active) refreshAddress();
    applyReception();
}

void ClassicLanDesk::setScreen(bool open) {
    screenOpen_ = open;
    applyReception();
}

// The flag is set before refreshAddress() and applyReception(), since both read it.
void ClassicLanDesk::setAccepting(bool on) {
    accepting_ = on;
    place_->storeAccepting(on);
    // Cleared only when turning on, so turning off leaves a failure message in place.
    if (on) status_.clear();
    Q_EMIT changed();
    refreshAddress();
    applyReception();
}

// A failed listener turns the stored choice off too, so the next start does not listen until
// accepting is turned on again.
void ClassicLanDesk::listenerFailed() {
    accepting_ = false;
    place_->storeAccepting(false);
    status_ = qt(std::string(LanAcceptCopy::failed));
    Q_EMIT changed();
    refreshAddress();
    applyReception();
}

// Takes one optional plus sign and plain digits 0 to 9: " +045821 " gives 45821, while "12a", "+"
// and "0" give nothing.
std::optional<std::uint16_t> ClassicLanDesk::portNumber(const QString& text) {
    QString digits = trimmed(text);
    if (digits.startsWith(u'+')) digits.remove(0, 1);
    if (digits.isEmpty()) return std::nullopt;
    // Leading zeros are allowed ("045821" is 45821): the value is what
    // counts, and reading stops as soon as it cannot fit.
    unsigned value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c.unicode() - u'0');
        // Checked after each digit, so `value` never passes 655,359 and a long row of digits
        // cannot overflow it: 6553 followed by 6 makes 65536 and stops.
        if (value > 65535) return std::nullopt;
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

void ClassicLanDesk::connect() {
    start();
    // start() may have failed and left no link. A stage other than idle means a connection is
    // already under way or open.
    if (!link_ || stage_ != Stage::idle) return;
    const std::string host = trimmed(host_).toStdString();
    const auto port = portNumber(port_);
    if (!port || !LanTCPStream::validHost(host)) {
        setStatus(qt(std::string(LanLinkError::message(Code::address))));
        return;
    }
    status_.clear();
    // Set before the work is spawned, so a second call is turned away by the stage test. From here
    // the stage moves on through events in receive() or through confirm().
    stage_ = Stage::connecting;
    Q_EMIT changed();
    auto link = link_;
    run([link, host, port = *port] { return link->connect(host, port); }, [](ClassicLanDesk&, std::exception_ptr) {});
}

void ClassicLanDesk::confirm() {
    // Confirming counts once: the stage leaves verify at once, and a repeated call returns here.
    if (!link_ || stage_ != Stage::verify) return;
    stage_ = Stage::waitingPeer;
    Q_EMIT changed();
    auto link = link_;
    run([link] { return link->confirm(); }, [](ClassicLanDesk&, std::exception_ptr) {});
}

void ClassicLanDesk::reject() {
    if (!link_) return;
    auto link = link_;
    run([link] { return link->reject(); }, [](ClassicLanDesk&, std::exception_ptr) {});
}

void ClassicLanDesk::disconnect() {
    if (!link_) return;
    auto link = link_;
    run([link] { return link->disconnect(); }, [](ClassicLanDesk&, std::exception_ptr) {});
}

void ClassicLanDesk::send(const QString& text, std::function<void(bool)> done) {
    // One message at a time. A call refused here never calls `done`, so the caller must not wait
    // for it.
    if (!link_ || sending_) return;
    sending_ = true;
    Q_EMIT changed();
    auto link = link_;
    run([link, text = text.toStdString()] { return link->send(text); },
        [done = std::move(done)](ClassicLanDesk& desk, std::exception_ptr error) {
            // Cleared before `done` is called, so `done` may send the next message. If the desk is
            // gone by then, `done` is not called.
            desk.sending_ = false;
            if (error) desk.status_ = messageOf(error, Code::closed);
            Q_EMIT desk.changed();
            if (done) done(!error);
        });
}

void ClassicLanDesk::offerFile(const std::filesystem::path& file) {
    // transfer_ is filled by the link's transfer event, not here, and blocks a new offer until an
    // event empties it.
    if (!link_ || transfer_) return;
    setStatus({});
    auto link = link_;
    run(
        [link, file]() -> asio::awaitable<void> {
            auto offering = link->offerFile(file);
            (void)co_await std::move(offering);
        },
        [](ClassicLanDesk& desk, std::exception_ptr error) {
            if (error) desk.setStatus(messageOf(error, Code::closed));
        });
}

void ClassicLanDesk::acceptFile() {
    // Only an offer from the peer that is still waiting can be accepted; our own offers and later
    // stages are ignored.
    if (!link_ || !transfer_ || transfer_->outgoing || transfer_->stage != LanTransferView::Stage::offered) return;
    auto link = link_;
    // The id is copied now, because an event may replace or clear transfer_ while the operation
    // runs.
    run([link, id = transfer_->id] { return link->acceptFile(id); },
        [](ClassicLanDesk& desk, std::exception_ptr error) {
            if (error) desk.setStatus(messageOf(error, Code::fileSave));
        });
}

void ClassicLanDesk::rejectFile() {
    if (!link_ || !transfer_) return;
    auto link = link_;
    run([link, id = transfer_->id] { return link->rejectFile(id); },
        [](ClassicLanDesk& desk, std::exception_ptr error) {
            if (error) desk.setStatus(messageOf(error, Code::closed));
        });
}

void ClassicLanDesk::cancelFile() {
    if (!link_ || !transfer_) return;
    auto link = link_;
    run([link, id = transfer_->id] { return link->cancelFile(id); }, [](ClassicLanDesk&, std::exception_ptr) {});
}

QImage ClassicLanDesk::qrImage() const {
    if (card_.isEmpty()) return {};
    return ClassicLanQR::image(card_.toUtf8(), qrScale);
}

void ClassicLanDesk::receive(const LanEvent& event) {
    using Kind = LanEvent::Kind;
    // Put off to the end, so that reload() sees the new peer and the records follow the `changed`
    // signal.
    bool history = false;
    switch (event.kind) {
    case Kind::verify:
        peerID_ = qt(event.peerID);
        peerFingerprint_ = qt(event.fingerprint);
        stage_ = Stage::verify;
        history = true;
        break;
    case Kind::secure:
        peerID_ = qt(event.peerID);
        peerFingerprint_ = qt(event.fingerprint);
        stage_ = Stage::secure;
        status_.clear();
        history = true;
        break;
    case Kind::transfer:
        transfer_ = event.transfer;
        Q_EMIT transferChanged();
        break;
    case Kind::notice: status_ = qt(event.text); break;
    // peerID_ is kept, so reload() still shows the last peer's records after the link ends.
    // incoming_ has to be false before applyReception(), which passes it on.
    case Kind::ended:
        stage_ = Stage::idle;
        transfer_.reset();
        status_ = event.error ? qt(std::string(LanLinkError::message(*event.error))) : QString();
        incoming_ = false;
        Q_EMIT transferChanged();
        applyReception();
        history = true;
        break;
    // This end is connecting, so the incoming flag is taken back; the incoming case below reaches
    // the same stage with the flag set.
    case Kind::connecting:
        stage_ = Stage::connecting;
        incoming_ = false;
        applyReception();
        break;
    case Kind::incoming:
        stage_ = Stage::connecting;
        status_.clear();
        incoming_ = true;
        applyReception();
        break;
    case Kind::changed: history = true; break;
    // Renewal changes only the stage: the peer stays the same and the records are not read again.
    case Kind::renewing: stage_ = Stage::renewing; break;
    case Kind::renewed: stage_ = Stage::secure; break;
    }
    Q_EMIT changed();
    if (history) reload();
}

void ClassicLanDesk::reload() {
    // Without a store or a known peer the list is emptied and announced, so that no other peer's
    // records remain on show.
    if (!store_ || peerID_.isEmpty()) {
        records_.clear();
        Q_EMIT recordsChanged();
        return;
    }
    try {
        records_ = store_->records(peerID_.toStdString());
    } catch (...) {
        // The records shown before stay.
        return;
    }
    Q_EMIT recordsChanged();
}

}  // namespace qel
