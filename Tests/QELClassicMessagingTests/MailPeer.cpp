// qel-mail-peer: one classic client with no interface, for tests that run
// clients as separate processes against a real qel-stand.
//
//     qel-mail-peer --login L --peer P --password W --count N --port-file F [--add]
//                   [--file PATH] [--fetch]
//
// The account directory is the production one under $XDG_DATA_HOME, the
// keys are in the Secret Service of $DBUS_SESSION_BUS_ADDRESS, the server is
// QEL_CLASSIC_HOST with the pin QEL_CLASSIC_PIN (its CA through
// SSL_CERT_FILE); only the port is read from F at every connection, because
// a restarted stand listens on another one. A first start registers L, a
// later one restores the saved login. With --add the peer is added as a
// contact; without it the peer's first letter makes it known.
//
// It sends the texts "L 1" … "L N" to P, continuing after the highest number
// already in its chat store, and prints one line per fact, flushed:
//
//     opened registered|restored     sent K       received K     delivered K
//     reconnecting                   done         note TEXT
//
// "done" once all N are sent and delivered, all N of P's are received and no
// row is queued.
//
// With --file the file at PATH is sent to P once, after the texts, and
// "file sent" follows when it has left the queue. With --fetch every file
// from P is downloaded: "parts K" whenever the count K of its plaintext
// parts kept in the store changes (first at the scan after each start),
// "fetching" as a download begins and "fetched SIZE" once the whole file
// is on the device; "note fetch: …" when a download fails. A line "quit" on standard input (or its end) prints the
// store as "final in K", "final out K STATUS" and "final queued COUNT", then
// "end", and exits. Other input lines drive the shared canvas with P
// (Canvas/CanvasPeerCommands.h), which reports on lines of its own.

#include "Canvas/CanvasPeerCommands.h"
#include "QELAccountKeys/KeychainItems.h"
#include "QELAccountKeys/LocalAccountExit.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/Cloud/ClassicCloud.h"
#include "QELChatStore/ChatStoreError.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TestPaths.h"

namespace qel {
namespace {

struct Options {
    std::string login;
    std::string peer;
    std::string password;
    int count = 0;
    std::filesystem::path portFile;
    bool add = false;
    std::optional<std::filesystem::path> file;
    bool fetch = false;
};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

const char* statusName(MessageStatus status) {
    switch (status) {
    case MessageStatus::queued: return "queued";
    case MessageStatus::sent: return "sent";
    case MessageStatus::delivered: return "delivered";
    case MessageStatus::failed: return "failed";
    case MessageStatus::received: return "received";
    }
    return "unknown";
}

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The number of a text "<login> <number>", when it is one.
std::optional<int> numberIn(const std::optional<MessageContent>& content, const std::string& login) {
    if (!content || !content->text) return std::nullopt;
    const std::string& text = *content->text;
    if (text.size() <= login.size() + 1 || text.compare(0, login.size(), login) != 0 || text[login.size()] != ' ') {
        return std::nullopt;
    }
    int n = 0;
    const char* first = text.data() + login.size() + 1;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, n);
    if (error != std::errc() || end != last || n < 1) return std::nullopt;
    return n;
}

int readPort(const std::filesystem::path& file) {
    std::ifstream in(file);
    int port = 0;
    in >> port;
    if (!in || port < 1 || port > 65535) throw ClassicAccountError(ClassicAccountError::Code::address);
    return port;
}

// The production connect, to the port the file names now.
ClassicConnect connectVia(asio::any_io_executor executor, std::filesystem::path portFile) {
    return [executor, portFile]() -> asio::awaitable<ClassicLink> {
        ClassicServerSettings settings = ClassicServerSettings::current();
        settings.serverPort = readPort(portFile);
        ClassicConnect real = classicConnect(executor, settings);
        auto opening = real();
        co_return co_await std::move(opening);
    };
}

// The production relay for shared canvas rooms, at the port the file names
// when a room opens.
ClassicCanvasNetwork canvasVia(asio::any_io_executor executor, const std::shared_ptr<ClassicAccount>& account,
                               std::filesystem::path portFile) {
    ClassicCanvasNetwork network = ClassicCanvasNetwork::live(executor, account);
    std::weak_ptr<ClassicAccount> weak = account;
    network.open = [executor, weak, portFile]() -> asio::awaitable<std::shared_ptr<ChannelTransport>> {
        ClassicServerSettings settings = ClassicServerSettings::current();
        settings.serverPort = readPort(portFile);
        const ClassicCanvasNetwork real = ClassicCanvasNetwork::live(executor, weak, settings);
        auto opening = real.open();
        std::shared_ptr<ChannelTransport> stream = co_await std::move(opening);
        co_return stream;
    };
    return network;
}

asio::awaitable<void> pause(std::chrono::milliseconds time) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(time);
    co_await timer.async_wait(asio::use_awaitable);
}

class Peer {
public:
    Peer(asio::io_context& io, Options options)
        : io_(io), options_(std::move(options)), canvas_(io.get_executor(), options_.peer, say) {
        const ClassicServerSettings& server = ClassicServerSettings::current();
        const std::filesystem::path root = ClassicAccount::applicationSupport() / ("qel-classic-" + server.firstHostLabel());
        ClassicLocal local(root, std::make_shared<SystemKeychain>(), ClassicKeychain::prefix(),
                           std::make_shared<FileInstallMarker>(root / ClassicLocal::installedName));
        account_ = ClassicAccount::create(io.get_executor(), std::move(local), false, ClassicCloud::release(),
                                          connectVia(io.get_executor(), options_.portFile));
    }

    asio::awaitable<void> run() {
        co_await open();
        while (true) {
            co_await attach();
            const bool quit = co_await work();
            if (quit) break;
            say("reconnecting");
            co_await detach();
            co_await reopen();
        }
        co_await finish();
    }

    void quit() { quit_ = true; }
    void command(std::string line) { canvas_.command(std::move(line)); }

private:
    // Registers on the first start, restores the saved login later; waits
    // for the stand while it is away.
    asio::awaitable<void> open() {
        while (true) {
            try {
                auto restoring = account_->restore();
                if (co_await std::move(restoring)) {
                    say("opened restored");
                    co_return;
                }
                auto asking = account_->registrationWords(options_.login, options_.password);
                const std::optional<std::vector<std::string>> words = co_await std::move(asking);
                auto registering = account_->registerAccount(options_.login, options_.password, words, std::nullopt);
                co_await std::move(registering);
                say("opened registered");
                co_return;
            } catch (...) {
                say("note open: " + describe(std::current_exception()));
            }
            co_await pause(std::chrono::milliseconds(200));
        }
    }

    asio::awaitable<void> reopen() {
        while (true) {
            try {
                auto restoring = account_->restore();
                if (co_await std::move(restoring)) co_return;
                say("note reopen: no saved login");
            } catch (...) {
                say("note reopen: " + describe(std::current_exception()));
            }
            co_await pause(std::chrono::milliseconds(200));
        }
    }

    asio::awaitable<void> attach() {
        auto asking = account_->session();
        const ClassicSession session = co_await std::move(asking);
        store_ = session.store;
        // As the production mailbox is made, with the relay at the stand's port.
        ClassicMailboxSettings settings;
        settings.fileFolder = account_->local().root();
        settings.voiceNetwork = ClassicVoiceNetwork::live(io_.get_executor(), account_);
        settings.canvasNetwork = canvasVia(io_.get_executor(), account_, options_.portFile);
        mailbox_ = ClassicMailbox::create(io_.get_executor(), std::make_shared<LiveMailboxAccount>(account_), session,
                                          std::move(settings));
        auto starting = mailbox_->start();
        co_await std::move(starting);
        canvas_.attached(session.fingerprint);
        if (next_ == 0) next_ = co_await highestSent() + 1;
    }

    asio::awaitable<void> detach() {
        auto stopping = mailbox_->stop();
        co_await std::move(stopping);
        auto locking = account_->lock();
        co_await std::move(locking);
        mailbox_.reset();
        store_.reset();
        next_ = 0;
        reportedParts_.reset();
    }

    // Sends, scans and reports until the connection ends (false) or a quit
    // is asked once done (true).
    asio::awaitable<bool> work() {
        constexpr int batch = 25;
        while (true) {
            auto status = mailbox_->connectionStatus();
            if (!co_await std::move(status)) co_return false;
            if (options_.add && !added_) co_await addPeer();
            for (int i = 0; i < batch && next_ <= options_.count && (added_ || !options_.add); ++i) {
                try {
                    auto sending = mailbox_->send(options_.login + " " + std::to_string(next_), options_.peer,
                                                  std::nullopt, std::nullopt);
                    co_await std::move(sending);
                    say("sent " + std::to_string(next_));
                    ++next_;
                } catch (const ClassicMailboxError& e) {
                    // Without --add the peer becomes known with its first letter.
                    if (e.code() != ClassicMailboxError::Code::unknownContact) say(std::string("note send: ") + e.what());
                    break;
                } catch (...) {
                    say("note send: " + describe(std::current_exception()));
                    break;
                }
            }
            if (options_.file && !fileQueued_ && next_ > options_.count) co_await sendFile();
            try {
                co_await scan();
                if (options_.fetch) co_await scanFiles();
            } catch (...) {
                say("note scan: " + describe(std::current_exception()));
            }
            auto canvas = canvas_.step(mailbox_);
            co_await std::move(canvas);
            if (quit_ && done_) co_return true;
            co_await pause(std::chrono::milliseconds(100));
        }
    }

    asio::awaitable<void> addPeer() {
        try {
            auto reading = mailbox_->contactState(options_.peer);
            const ClassicContactState state = co_await std::move(reading);
            if (!state.contact) {
                auto adding = mailbox_->addContact(options_.peer);
                co_await std::move(adding);
            }
            added_ = true;
            say("added " + options_.peer);
        } catch (...) {
            say("note add: " + describe(std::current_exception()));
        }
    }

    asio::awaitable<void> sendFile() {
        try {
            auto sending = mailbox_->sendAttachment(*options_.file, options_.file->filename().string(), options_.peer,
                                                    std::nullopt);
            fileID_ = co_await std::move(sending);
            fileQueued_ = true;
        } catch (...) {
            say("note file: " + describe(std::current_exception()));
        }
    }

    // The plaintext parts of an incoming file kept in the store so far: a
    // download keeps parts 1, 2, … in order and part 0, which marks a whole
    // file, last.
    asio::awaitable<std::int64_t> keptParts(const StoredMessage& row, std::int64_t size) {
        const std::int64_t parts = std::max<std::int64_t>(1, (size + ChatStoreLimits::filePartBytes - 1) /
                                                                 ChatStoreLimits::filePartBytes);
        const auto kept = [&](std::int64_t part) -> asio::awaitable<bool> {
            try {
                auto reading = store_->filePart(row.chat, row.id, row.direction, part);
                co_await std::move(reading);
                co_return true;
            } catch (const ChatStoreError&) {
                co_return false;
            }
        };
        std::int64_t count = 0;
        for (std::int64_t part = 1; part < parts; ++part) {
            auto asking = kept(part);
            if (!co_await std::move(asking)) break;
            ++count;
        }
        auto asking = kept(0);
        if (co_await std::move(asking)) ++count;
        co_return count;
    }

    // Reports and downloads the peer's files; one download at a time.
    asio::awaitable<void> scanFiles() {
        auto reading = records();
        const std::vector<StoredMessage> all = co_await std::move(reading);
        for (const StoredMessage& row : all) {
            if (row.direction != RecordDirection::incoming || !row.content || row.content->kind != "file") continue;
            auto asking = mailbox_->attachment(row);
            const std::optional<ClassicAttachmentInfo> info = co_await std::move(asking);
            if (!info) continue;
            auto counting = keptParts(row, info->size);
            const std::int64_t kept = co_await std::move(counting);
            if (!reportedParts_ || *reportedParts_ != kept) {
                reportedParts_ = kept;
                say("parts " + std::to_string(kept));
            }
            if (info->ready) {
                if (!fetched_) say("fetched " + std::to_string(info->size));
                fetched_ = true;
                continue;
            }
            if (fetching_) continue;
            fetching_ = true;
            say("fetching");
            asio::co_spawn(
                io_, [mailbox = mailbox_, row]() { return mailbox->downloadAttachment(row); },
                [this](std::exception_ptr error) {
                    fetching_ = false;
                    if (error) say("note fetch: " + describe(error));
                });
        }
    }

    // Every record of the chat with the peer, oldest first.
    asio::awaitable<std::vector<StoredMessage>> records() {
        std::vector<StoredMessage> all;
        auto exists = store_->chatExists(options_.peer);
        if (!co_await std::move(exists)) co_return all;
        auto finding = store_->chatID(options_.peer);
        const ChatID chat = co_await std::move(finding);
        std::optional<MessageCursor> before;
        while (true) {
            auto reading = store_->messages(chat, before, ChatStoreLimits::pageSize);
            const std::vector<StoredMessage> page = co_await std::move(reading);
            if (page.empty()) break;
            // A page runs oldest first and ends just before `before`.
            before = page.front().cursor;
            all.insert(all.begin(), page.begin(), page.end());
        }
        co_return all;
    }

    asio::awaitable<int> highestSent() {
        int highest = 0;
        auto reading = records();
        for (const StoredMessage& m : co_await std::move(reading)) {
            if (m.direction != RecordDirection::outgoing) continue;
            if (const auto n = numberIn(m.content, options_.login)) highest = std::max(highest, *n);
        }
        co_return highest;
    }

    asio::awaitable<void> scan() {
        auto reading = records();
        const std::vector<StoredMessage> all = co_await std::move(reading);
        for (auto m = all.begin(); m != all.end(); ++m) {
            if (m->direction == RecordDirection::incoming) {
                const auto n = numberIn(m->content, options_.peer);
                if (n && received_.insert(*n).second) say("received " + std::to_string(*n));
            } else if (m->direction == RecordDirection::outgoing && m->status == MessageStatus::delivered) {
                const auto n = numberIn(m->content, options_.login);
                if (n && delivered_.insert(*n).second) say("delivered " + std::to_string(*n));
            }
        }
        if (fileQueued_ && !fileSent_) {
            for (const StoredMessage& m : all) {
                if (m.id == fileID_ && m.status != MessageStatus::queued) {
                    fileSent_ = true;
                    say(std::string("file ") + (m.status == MessageStatus::failed ? "failed" : "sent"));
                }
            }
        }
        if (done_ || next_ <= options_.count) co_return;
        const auto wanted = static_cast<std::size_t>(options_.count);
        if (received_.size() < wanted || delivered_.size() < wanted) co_return;
        auto schedule = store_->outgoingSchedule();
        if (!(co_await std::move(schedule)).empty()) co_return;
        done_ = true;
        say("done");
    }

    asio::awaitable<void> finish() {
        auto reading = records();
        const std::vector<StoredMessage> all = co_await std::move(reading);
        for (auto m = all.begin(); m != all.end(); ++m) {
            if (m->direction == RecordDirection::incoming) {
                if (const auto n = numberIn(m->content, options_.peer)) say("final in " + std::to_string(*n));
            } else if (m->direction == RecordDirection::outgoing) {
                if (const auto n = numberIn(m->content, options_.login)) {
                    say("final out " + std::to_string(*n) + " " + statusName(m->status));
                }
            }
        }
        auto schedule = store_->outgoingSchedule();
        say("final queued " + std::to_string((co_await std::move(schedule)).size()));
        co_await detach();
        say("end");
    }

    asio::io_context& io_;
    const Options options_;
    CanvasPeerCommands canvas_;
    std::shared_ptr<ClassicAccount> account_;
    std::shared_ptr<ClassicMailbox> mailbox_;
    std::shared_ptr<ChatStore> store_;
    int next_ = 0;
    bool added_ = false;
    bool fileQueued_ = false;
    bool fileSent_ = false;
    Bytes fileID_;
    bool fetching_ = false;
    bool fetched_ = false;
    std::optional<std::int64_t> reportedParts_;
    bool done_ = false;
    bool quit_ = false;
    std::set<int> received_;
    std::set<int> delivered_;
};

// Reads standard input until "quit" or its end.
asio::awaitable<void> watchInput(Peer& peer) {
    asio::posix::stream_descriptor input(co_await asio::this_coro::executor, ::dup(STDIN_FILENO));
    asio::streambuf buffer;
    try {
        while (true) {
            co_await asio::async_read_until(input, buffer, '\n', asio::use_awaitable);
            std::istream lines(&buffer);
            std::string line;
            std::getline(lines, line);
            if (line == "quit") break;
            peer.command(line);
        }
    } catch (...) {
        // The end of the input asks the same.
    }
    peer.quit();
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--add") {
            options.add = true;
            continue;
        }
        if (name == "--fetch") {
            options.fetch = true;
            continue;
        }
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (name == "--login") {
            options.login = value;
        } else if (name == "--peer") {
            options.peer = value;
        } else if (name == "--password") {
            options.password = value;
        } else if (name == "--count") {
            options.count = std::atoi(value.c_str());
        } else if (name == "--port-file") {
            options.portFile = value;
        } else if (name == "--file") {
            options.file = value;
        } else {
            return std::nullopt;
        }
    }
    if (options.login.empty() || options.peer.empty() || options.password.empty() || options.count < 1 ||
        options.portFile.empty()) {
        return std::nullopt;
    }
    return options;
}

}  // namespace
}  // namespace qel

int main(int argc, char** argv) {
    const std::optional<qel::Options> options = qel::parse(argc, argv);
    if (!options) {
        std::cerr << "usage: qel-mail-peer --login L --peer P --password W --count N --port-file F [--add]\n"
                     "                     [--file PATH] [--fetch]\n";
        return 2;
    }
    ::setenv("QEL_PHRASE_WORDS", QEL_PHRASE_WORDS_FILE, 0);
    asio::io_context io;
    qel::Peer peer(io, *options);
    int status = 0;
    asio::co_spawn(io, qel::watchInput(peer), asio::detached);
    asio::co_spawn(io, peer.run(), [&](std::exception_ptr error) {
        if (error) {
            qel::say("error " + qel::describe(error));
            status = 1;
        }
        io.stop();
    });
    io.run();
    return status;
}
