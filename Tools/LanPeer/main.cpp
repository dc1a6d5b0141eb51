// qel-lan-peer: one LAN peer without a screen, for tests and trials.
//
//   qel-lan-peer --store DIR [--test-keychain] [--accept] [--dial HOST[:PORT]]
//                [--confirm] [--send TEXT]... [--offer FILE]... [--take-files]
//                [--renewal SECONDS]
//
// Prints its identity, every link event and every new or changed history
// record as one JSON line each, and keeps serving session after session
// until SIGTERM. --test-keychain keeps the two keychain items in a 0600 file
// in DIR instead of the Secret Service; --confirm confirms every fingerprint
// comparison; the texts go once a session is secure, and so does every line
// read from standard input. The files are offered one after another once a
// session is secure; --take-files accepts every offer; --renewal sets the
// key renewal period.
#include "LanPeerKeychain.h"

#include "QELClassicAccount/Lan/LanAccept.h"
#include "QELClassicAccount/Lan/LanLink.h"
#include "QELClassicAccount/Lan/LanStore.h"
#include "QELClassicAccount/Lan/LanTCP.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/read_until.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>
#include <asio/thread_pool.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The command line as parse() leaves it. Texts and offers keep the order in which they were given.
struct Options {
    std::string store;
    bool testKeychain = false;
    bool accept = false;
    std::string dialHost;
    std::uint16_t dialPort = qel::LanCard::defaultPort;
    bool confirm = false;
    std::vector<std::string> texts;
    std::vector<std::string> offers;
    bool takeFiles = false;
    // In seconds, so half an hour unless --renewal says otherwise.
    double renewal = 1800;
};

// Does not return, so callers such as the value lambda in parse() need no result for the error
// case.
[[noreturn]] void usage() {
    std::cerr << "usage: qel-lan-peer --store DIR [--test-keychain] [--accept] [--dial HOST[:PORT]] [--confirm] "
                 "[--send TEXT]... [--offer FILE]... [--take-files] [--renewal SECONDS]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read the value as an
        // option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (arg == "--store") options.store = value();
        else if (arg == "--test-keychain") options.testKeychain = true;
        else if (arg == "--accept") options.accept = true;
        else if (arg == "--confirm") options.confirm = true;
        else if (arg == "--send") options.texts.push_back(value());
        else if (arg == "--offer") options.offers.push_back(value());
        else if (arg == "--take-files") options.takeFiles = true;
        else if (arg == "--renewal") {
            const std::string text = value();
            char* end = nullptr;
            options.renewal = std::strtod(text.c_str(), &end);
            // The whole text must be a number: "30s" stops at the "s" and is refused. Writing !(x
            // > 0) also refuses NaN, for which every ordered comparison is false, and the upper
            // bound refuses infinity.
            if (end == text.c_str() || *end != '\0' || !(options.renewal > 0) || options.renewal > 1e9) usage();
        }
        else if (arg == "--dial") {
            const std::string target = value();
            const auto colon = target.find(':');
            // Without a colon, find gives npos and substr takes the whole target as the host; the
            // port keeps its default.
            options.dialHost = target.substr(0, colon);
            if (colon != std::string::npos) {
                const std::string port = target.substr(colon + 1);
                // At most five digits reach std::stoul, so it cannot overflow. "70000" passes the
                // digit test and is refused by the range test.
                if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
                    std::stoul(port) > 65535) {
                    usage();
                }
                options.dialPort = static_cast<std::uint16_t>(std::stoul(port));
            }
        } else {
            usage();
        }
    }
    if (options.store.empty()) usage();
    return options;
}

void line(const nlohmann::json& value) {
    std::cout << value.dump() << std::endl;
}

const char* kindName(qel::LanEvent::Kind kind) {
    switch (kind) {
    case qel::LanEvent::Kind::connecting: return "connecting";
    case qel::LanEvent::Kind::incoming: return "incoming";
    case qel::LanEvent::Kind::verify: return "verify";
    case qel::LanEvent::Kind::secure: return "secure";
    case qel::LanEvent::Kind::renewing: return "renewing";
    case qel::LanEvent::Kind::renewed: return "renewed";
    case qel::LanEvent::Kind::changed: return "changed";
    case qel::LanEvent::Kind::transfer: return "transfer";
    case qel::LanEvent::Kind::notice: return "notice";
    case qel::LanEvent::Kind::ended: return "ended";
    }
    return "unknown";
}

const char* stageName(qel::LanTransferView::Stage stage) {
    switch (stage) {
    case qel::LanTransferView::Stage::offered: return "offered";
    case qel::LanTransferView::Stage::sending: return "sending";
    case qel::LanTransferView::Stage::receiving: return "receiving";
    case qel::LanTransferView::Stage::awaitingAck: return "awaitingAck";
    }
    return "unknown";
}

// An exception_ptr can be looked into only by throwing it again. The text is returned as a string
// because what() points into the exception.
std::string errorName(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::filesystem::create_directories(options.store);
    std::shared_ptr<qel::KeychainItems> keychain;
    if (options.testKeychain) {
        keychain = std::make_shared<qel::LanPeerKeychain>(std::filesystem::path(options.store) / "keychain.json");
    } else {
        keychain = std::make_shared<qel::SystemKeychain>();
    }
    auto store = std::make_shared<qel::LanStore>(options.store, keychain, qel::LanStore::service());
    // Optional, so that it can be filled inside the try block and still be used after it.
    std::optional<qel::LanIdentity> identity;
    try {
        identity.emplace(store->identity());
    } catch (const std::exception& e) {
        line({{"event", "failed"}, {"error", e.what()}});
        return 1;
    }
    line({{"event", "identity"}, {"legacy_id", identity->legacyID()}, {"fingerprint", identity->fingerprint()}});

    // Only main runs this context, on one thread, so the handlers posted to it take turns and
    // share the locals below without a lock.
    asio::io_context io;
    auto executor = io.get_executor();
    // Empty until LanLink::make below. The lambdas before that capture it by reference and use it
    // only once events arrive.
    std::shared_ptr<qel::LanLink> link;
    std::string peer;
    // Record id → the status last printed, for the current peer only.
    std::map<std::string, std::string> shown;
    // Reads all records of the current peer and prints those whose status differs from the one in
    // shown. A record that comes back with the same status is skipped, so calling this often does
    // no harm. Before a peer is known there is nothing to ask for.
    auto showRecords = [&] {
        if (peer.empty()) return;
        try {
            for (const auto& record : store->records(peer)) {
                const std::string status(qel::LanRecord::rawValue(record.status));
                auto& known = shown[record.id];
                if (known == status) continue;
                known = status;
                nlohmann::json out = {{"event", "record"},
                                      {"id", record.id},
                                      {"outgoing", record.outgoing},
                                      {"text", record.text},
                                      {"status", status}};
                if (record.file) {
                    // "stored" is null while the record has no stored value, so the key is there
                    // for every file.
                    out["file"] = {{"name", record.file->name},
                                   {"size", record.file->size},
                                   {"stored", record.file->stored ? nlohmann::json(*record.file->stored)
                                                                  : nlohmann::json()}};
                }
                line(out);
            }
        } catch (const std::exception& e) {
            line({{"event", "record_failed"}, {"error", e.what()}});
        }
    };
    // True between a secure or renewed event and the next renewing or ended one. Texts and offers
    // start only while it is true.
    bool secure = false;
    // The front is the file being offered; it leaves the queue when its offer has succeeded or
    // finally failed.
    std::deque<std::string> offers(options.offers.begin(), options.offers.end());
    std::deque<std::string> typed;
    // Offers the front file without removing it, so a file refused because of a renewal or a
    // running transfer is still in front for the next call.
    std::function<void()> offerNext = [&] {
        if (!secure || offers.empty()) return;
        const std::string file = offers.front();
        asio::co_spawn(executor, link->offerFile(file), [&, file](std::exception_ptr error, std::string) {
            if (!error) {
                // Two calls can offer the same front file before either has finished. If the first
                // result removed a.txt and b.txt is now in front, the comparison keeps the second
                // result from removing b.txt.
                if (!offers.empty() && offers.front() == file) offers.pop_front();
                return;
            }
            try {
                std::rethrow_exception(error);
            } catch (const qel::LanLinkError& e) {
                // Tried again on the next secure session or transfer end.
                if (e.code() == qel::LanLinkError::Code::renewing || e.code() == qel::LanLinkError::Code::transferActive) {
                    return;
                }
            } catch (...) {
            }
            // Any other error is final for this file; it leaves the queue so that it does not hold
            // up the ones behind it.
            if (!offers.empty() && offers.front() == file) offers.pop_front();
            line({{"event", "offer_failed"}, {"file", file}, {"error", errorName(error)}});
        });
    };
    // A failed send is only reported, with its text; it is not queued again.
    auto sendText = [&](const std::string& text) {
        asio::co_spawn(executor, link->send(text), [text](std::exception_ptr error) {
            if (error) line({{"event", "send_failed"}, {"text", text}, {"error", errorName(error)}});
        });
    };
    // Receives every event of the link. It prints the event first and reacts afterwards, so the
    // lines that follow from an event come after it in the output.
    auto events = [&](const qel::LanEvent& event) {
        nlohmann::json out = {{"event", kindName(event.kind)}};
        // A transfer event may come without a transfer; the key is then left out.
        if (event.kind == qel::LanEvent::Kind::transfer && event.transfer) {
            out["transfer"] = {{"id", event.transfer->id},         {"name", event.transfer->name},
                               {"size", event.transfer->size},     {"outgoing", event.transfer->outgoing},
                               {"stage", stageName(event.transfer->stage)}, {"done", event.transfer->done}};
        }
        if (!event.peerID.empty()) out["peer"] = event.peerID;
        if (!event.fingerprint.empty()) out["fingerprint"] = event.fingerprint;
        if (event.kind == qel::LanEvent::Kind::notice) out["text"] = event.text;
        if (event.kind == qel::LanEvent::Kind::ended) {
            // The error is null when the session ended without one.
            out["error"] = event.error ? nlohmann::json(qel::LanLinkError(*event.error).what()) : nlohmann::json();
        }
        line(out);
        // Statuses printed for one peer say nothing about another. The reset comes before
        // showRecords below, so the new peer's records are all printed.
        if (!event.peerID.empty() && event.peerID != peer) {
            peer = event.peerID;
            shown.clear();
        }
        if (event.kind == qel::LanEvent::Kind::verify && options.confirm) {
            asio::co_spawn(executor, link->confirm(), asio::detached);
        }
        // Both events allow sending again, but only a new session sends the --send texts. A
        // renewal continues the same session and would otherwise repeat them.
        if (event.kind == qel::LanEvent::Kind::secure || event.kind == qel::LanEvent::Kind::renewed) {
            const bool first = event.kind == qel::LanEvent::Kind::secure;
            secure = true;
            if (first) {
                for (const auto& text : options.texts) sendText(text);
            }
            // Sends what was typed while the link was not secure, oldest first. A line typed
            // during a renewal goes out on the renewed event.
            while (!typed.empty()) {
                sendText(typed.front());
                typed.pop_front();
            }
            offerNext();
        }
        // Cleared here so that lines typed from now on are queued and no file is offered.
        if (event.kind == qel::LanEvent::Kind::renewing || event.kind == qel::LanEvent::Kind::ended) secure = false;
        if (event.kind == qel::LanEvent::Kind::transfer) {
            // An event without a transfer means that none is running any more, so the next file
            // can be offered.
            if (!event.transfer) {
                offerNext();
            } else if (options.takeFiles && !event.transfer->outgoing &&
                       event.transfer->stage == qel::LanTransferView::Stage::offered) {
                // Copied, because the completion handler runs after this event is gone.
                const std::string id = event.transfer->id;
                asio::co_spawn(executor, link->acceptFile(id), [id](std::exception_ptr error) {
                    if (error) line({{"event", "accept_failed"}, {"id", id}, {"error", errorName(error)}});
                });
            }
        }
        if (event.kind == qel::LanEvent::Kind::changed || event.kind == qel::LanEvent::Kind::ended) showRecords();
    };
    auto clock = std::make_shared<qel::SystemChannelClock>();
    // The transfer's file reads and writes run here, off the link's strand.
    asio::thread_pool files(1);
    // The link gets its surroundings from here: the store and identity, a clock, the wall time, a
    // way to dial and the event handler above. The last executor is the file thread's.
    link = qel::LanLink::make(
        executor, {store, *identity, clock,
                   [] {
                       // Milliseconds since the Unix epoch.
                       return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              std::chrono::system_clock::now().time_since_epoch())
                                                              .count());
                   },
                   [executor](std::string host, std::uint16_t port)
                       -> asio::awaitable<std::shared_ptr<qel::ChannelTransport>> {
                       // The 15 seconds limit the connection attempt.
                       auto dialling = qel::LanTCPStream::connect(executor, host, port, std::chrono::seconds(15));
                       co_return co_await std::move(dialling);
                   },
                   events, 300, options.renewal, files.get_executor()});

    std::shared_ptr<qel::LanTCPListener> listener;
    // Without --accept the listener stays null, which the signal handler below checks for.
    if (options.accept) {
        listener = std::make_shared<qel::LanTCPListener>(executor, clock);
        listener->start(
            qel::LanReception::port,
            [&io, link](std::shared_ptr<qel::ChannelTransport> transport) {
                // Each connection is handed over whole to the link, in a coroutine of its own.
                asio::co_spawn(io, link->accept(std::move(transport)), asio::detached);
            },
            [] { line({{"event", "listen_failed"}, {"text", std::string(qel::LanAcceptCopy::failed)}}); });
        // The socket is bound on the listener's strand once the loop runs:
        // say "listening" only when a connection can be made.
        asio::co_spawn(
            io,
            [listener]() -> asio::awaitable<void> {
                asio::steady_timer tick(co_await asio::this_coro::executor);
                // Looks every 5 ms, at most 6000 times, which is about 30 seconds; after that it
                // ends without a "listening" line.
                for (int waited = 0; waited < 6000; ++waited) {
                    // Zero means that the socket is not bound yet.
                    if (const std::uint16_t port = listener->boundPort(); port != 0) {
                        line({{"event", "listening"}, {"port", port}});
                        co_return;
                    }
                    tick.expires_after(std::chrono::milliseconds(5));
                    co_await tick.async_wait(asio::use_awaitable);
                }
            },
            asio::detached);
    }
    if (!options.dialHost.empty()) {
        // The result of the coroutine is discarded; how the dialling goes is seen from the link's
        // events.
        asio::co_spawn(io, link->connect(options.dialHost, options.dialPort), asio::detached);
    }
    // Every line of standard input is one more text to send.
    asio::posix::stream_descriptor input(io, ::dup(0));
    // One read may bring in more than one line. What follows the first newline stays here, and the
    // next read uses it before waiting for input.
    asio::streambuf pending;
    // Reads one line and then starts itself again from the handler, so only one read is under way
    // at a time. It is a std::function because the lambda has to name itself.
    std::function<void()> readLine = [&] {
        asio::async_read_until(input, pending, '\n', [&](std::error_code error, std::size_t size) {
            // End of input or a closed descriptor only ends the reading; the peer goes on serving.
            if (error) return;
            // size includes the newline: for "hi" and its newline it is 3, and the text is the
            // first 2 bytes.
            std::string text(asio::buffers_begin(pending.data()),
                             asio::buffers_begin(pending.data()) + static_cast<std::ptrdiff_t>(size) - 1);
            pending.consume(size);
            if (secure) {
                sendText(text);
            } else {
                typed.push_back(text);
            }
            readLine();
        });
    };
    readLine();
    asio::signal_set signals(io, SIGTERM, SIGINT);
    // Shuts down in order: no new connections, no more input, then the disconnect. The loop is
    // stopped only when the disconnect has finished, because the disconnect itself needs the loop
    // to run.
    signals.async_wait([&](std::error_code, int) {
        if (listener) listener->stop();
        std::error_code ignored;
        // Aborts the waiting read, whose handler then returns without starting another. Only the
        // duplicate made by dup is closed, not descriptor 0.
        input.close(ignored);
        asio::co_spawn(io, link->disconnect(), [&io](std::exception_ptr) { io.stop(); });
    });
    io.run();
    // Waits for file work still under way, so that the thread has ended before the objects of main
    // are destroyed.
    files.join();
    return 0;
}
