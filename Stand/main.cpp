// qel-stand: the local stand-in for the servers the messenger talks to.
//
//   qel-stand --state DIR [options]   (README.md lists them)
//
// On first start it makes a test CA in DIR; on every start it issues the
// leaf for localhost and the listen address when needed, writes DIR/ca.pem
// and DIR/pin.txt, prints both, and then prints "ready HOST:PORT". Then it
// brings in its parties and serves until SIGINT or SIGTERM.

#include "Accounts/Accounts.h"
#include "Blobs/BlobFiles.h"
#include "Blobs/Blobs.h"
#include "Calls/Calls.h"
#include "Calls/UdpRelay.h"
#include "Canvas/CanvasRooms.h"
#include "Channels/Channels.h"
#include "Groups/Groups.h"
#include "Cloud/Cloud.h"
#include "Cloud/CloudNode.h"
#include "Cloud/CloudNodes.h"
#include "Certificates.h"
#include "Core/Core.h"
#include "Hub.h"
#include "Mail/Mail.h"
#include "Scripts/Scripts.h"
#include "Servers/Servers.h"
#include "Speech/SpeechDesk.h"
#include "Speech/SpeechEngine.h"
#include "Speech/SpeechHost.h"
#include "Speech/SpeechKeys.h"
#include "StandOptions.h"
#include "StandServer.h"
#include "StandState.h"
#include "Test/TestRoom.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/signal_set.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace {

using namespace qel::stand;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Written beside and renamed into place, so a reader never sees half a file.
void writeFile(const std::filesystem::path& path, const std::string& text, bool secret = false) {
    const auto temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // A key is readable by its owner only before any byte of it is written.
        if (secret) std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    std::filesystem::rename(temporary, path);
}

// What the stand keeps in its state folder (with its launcher's log), each
// with what a write beside it leaves for a moment.
constexpr const char* ownFiles[] = {"stand.sqlite", "stand.sqlite-wal", "stand.sqlite-shm", "stand.sqlite-journal",
                                    "ca.pem",       "ca.key",           "leaf.pem",         "leaf.key",
                                    "pin.txt",      "stand.log",        "speech-first.key", "speech-second.key",
                                    "speech-third.key", "speech-pins.txt", "cloud-nodes.json", "cloud-nodes.sha256",
                                    "stand.lock"};
constexpr const char* ownFolders[] = {"blobs", "servers", "cloud-nodes"};

// Closes one item to the group and others; what cannot be changed is left.
void closeItem(const std::filesystem::path& item) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(item, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_symlink(status)) return;
    using std::filesystem::perms;
    std::filesystem::permissions(item, perms::group_all | perms::others_all, std::filesystem::perm_options::remove,
                                 error);
}

// The stand's own files and folders are the running user's alone: what an
// older stand (or its launcher's log) left open is closed too. The folder
// itself is closed when the stand made it or it is a stand's folder already
// (empty, or holding the stand's database); anything else in it is never
// touched, so a mistaken --state names a folder that stays as it was.
void keepPrivate(const std::filesystem::path& folder, bool made) {
    using std::filesystem::perms;
    std::error_code error;
    const bool standsFolder = made || std::filesystem::exists(folder / "stand.sqlite", error) ||
                              std::filesystem::is_empty(folder, error);
    if (standsFolder) {
        std::filesystem::permissions(folder, perms::owner_all, std::filesystem::perm_options::replace, error);
    } else {
        std::cerr << "qel-stand: " << folder.string() << " holds more than the stand's state; its mode is left as it is\n";
    }
    for (const char* name : ownFiles) {
        closeItem(folder / name);
        closeItem(folder / (std::string(name) + ".tmp"));
    }
    for (const char* name : ownFolders) {
        const std::filesystem::path own = folder / name;
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(own, error))) continue;
        closeItem(own);
        std::filesystem::recursive_directory_iterator entries(
            own, std::filesystem::directory_options::skip_permission_denied, error);
        for (; !error && entries != std::filesystem::recursive_directory_iterator(); entries.increment(error)) {
            closeItem(entries->path());
        }
    }
}

// The address and port already taken by a listener (another stand's),
// or nothing when a listener could bind there. A port of 0 is always free.
std::optional<std::string> takenAddress(const std::string& host, std::uint16_t port) {
    if (port == 0) return std::nullopt;
    asio::error_code error;
    const auto address = asio::ip::make_address(host, error);
    if (error) return std::nullopt;  // the listener reports what it cannot bind
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io);
    const asio::ip::tcp::endpoint endpoint(address, port);
    probe.open(endpoint.protocol(), error);
    if (!error) probe.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
    if (!error) probe.bind(endpoint, error);
    if (error == asio::error::address_in_use) return host + ":" + std::to_string(port);
    return std::nullopt;
}

// The state folder belongs to one stand at a time: the first holds an
// exclusive lock on DIR/stand.lock (with its pid in it) as long as it runs.
// A second stand on the same folder gets no lock and leaves at once.
class StateLock {
public:
    explicit StateLock(const std::filesystem::path& folder) {
        const auto path = folder / "stand.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) throw std::runtime_error("cannot open " + path.string());
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            char holder[32] = {};
            const ssize_t n = ::pread(fd_, holder, sizeof holder - 1, 0);
            std::string pid = n > 0 ? std::string(holder, static_cast<std::size_t>(n)) : std::string();
            while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
            ::close(fd_);
            fd_ = -1;
            held_ = pid.empty() ? "another stand" : "the stand with pid " + pid;
            return;
        }
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
            throw std::runtime_error("cannot write " + path.string());
    }
    ~StateLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Who holds the folder when this stand could not take it.
    const std::string& holder() const { return held_; }

private:
    int fd_ = -1;
    std::string held_;
};

// Exit status of a stand that did not start because another one already
// runs on its folder or its ports; it has changed nothing.
constexpr int kInUse = 3;

const char* leafName(LeafKind kind) {
    switch (kind) {
    case LeafKind::valid: return "valid";
    case LeafKind::expired: return "expired";
    case LeafKind::future: return "future";
    case LeafKind::otherName: return "other-name";
    }
    return "valid";
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // A storage node of the private cloud, started by a stand.
    if (argc > 1 && std::string_view(argv[1]) == "--cloud-node") {
        try {
            return runCloudNode(parseCloudNodeOptions(std::vector<std::string>(argv + 2, argv + argc)));
        } catch (const std::exception& e) {
            std::cerr << "qel-stand cloud node: " << e.what() << "\n";
            return 2;
        }
    }
    StandOptions options;
    try {
        options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "qel-stand: " << e.what() << "\n" << usageText();
        return 2;
    }
    try {
        // Files and folders made from here on (the database and its
        // journals, keys, blobs, the cloud nodes' state) are the owner's only.
        ::umask(S_IRWXG | S_IRWXO);
        // Nothing is written while another stand holds the ports or the
        // folder: its pin, registry and nodes stay as that stand made them.
        for (const auto& [host, port] : {std::pair{options.host, options.port},
                                         std::pair{options.speechHost, options.speech ? options.speechPort : std::uint16_t{0}}}) {
            if (const auto taken = takenAddress(host, port)) {
                std::cerr << "qel-stand: " << *taken << " is already in use (another stand may be running there); "
                          << "nothing was changed\n";
                return kInUse;
            }
        }
        // A folder it made, or found empty, is the stand's own, the lock
        // file it is about to add notwithstanding.
        std::error_code unread;
        const bool made = std::filesystem::create_directories(options.state) ||
                          std::filesystem::is_empty(options.state, unread);
        const StateLock lock(options.state);
        if (!lock.held()) {
            std::cerr << "qel-stand: " << options.state.string() << " is in use by " << lock.holder()
                      << "; nothing was changed\n";
            return kInUse;
        }
        keepPrivate(options.state, made);
        StandState state(options.state / "stand.sqlite");

        const auto caPath = options.state / "ca.pem";
        const auto caKeyPath = options.state / "ca.key";
        KeyedCertificate authority;
        if (std::filesystem::exists(caPath) && std::filesystem::exists(caKeyPath)) {
            authority = {readFile(caPath), readFile(caKeyPath)};
        } else {
            authority = makeAuthority("qel-stand test CA");
            writeFile(caKeyPath, authority.keyPEM, true);
            writeFile(caPath, authority.certificatePEM);
            state.setValue("ca_created", std::to_string(std::time(nullptr)));
        }

        const auto leafPath = options.state / "leaf.pem";
        const auto leafKeyPath = options.state / "leaf.key";
        const std::string leafFor = std::string(leafName(options.leaf)) + " " + options.host;
        KeyedCertificate leaf;
        if (state.value("leaf_for") == leafFor && std::filesystem::exists(leafPath) && std::filesystem::exists(leafKeyPath)) {
            leaf = {readFile(leafPath), readFile(leafKeyPath)};
        } else {
            leaf = issueLeaf(authority, options.leaf, options.host);
            writeFile(leafKeyPath, leaf.keyPEM, true);
            writeFile(leafPath, leaf.certificatePEM);
            state.setValue("leaf_for", leafFor);
        }
        const std::string pin = pinOf(leaf.certificatePEM);
        writeFile(options.state / "pin.txt", pin + "\n");

        asio::io_context io;
        Hub hub(io.get_executor(), state);
        Core core;
        hub.join(core);
        Accounts accounts(options);
        hub.join(accounts);
        Mail mail(hub, accounts, options);
        hub.join(mail);
        DiskBlobFiles blobFiles(options.state / "blobs");
        SystemBlobClock blobClock;
        SecureBlobRandom blobRandom;
        Blobs blobs(hub, options, blobFiles, blobClock, blobRandom);
        hub.join(blobs);
        SpeechDesk speechDesk(options);
        hub.join(speechDesk);
        Channels channels(hub, mail, options);
        hub.join(channels);
        Groups groups(mail, accounts, options);
        hub.join(groups);
        // The private cloud and its storage nodes.
        std::unique_ptr<CloudNodes> cloudNodes;
        if (options.cloudNodes > 0) {
            cloudNodes = std::make_unique<CloudNodes>(std::filesystem::read_symlink("/proc/self/exe"), options.state,
                                                      options.cloudNodes, options.cloudNodeWait);
            cloudNodes->start();
        }
        Cloud cloud(options, cloudNodes.get());
        if (!options.cloudAccess.empty()) hub.join(cloud);
        TestRoom test;
        Scripts scripts;
        if (options.testMode) {
            hub.join(test);
            hub.join(scripts);
        }
        // The listed account servers: this listener is "s1" of them.
        std::unique_ptr<Servers> servers;
        if (options.servers > 0) {
            servers = std::make_unique<Servers>(options, authority);
            hub.join(*servers);
        }
        StandServer server(io, options, leaf, hub);
        if (servers) servers->listen(io, hub, server.port(), pin);
        // The call relay: its UDP socket on the listen port (another one when
        // any port was asked and that one is taken), and the meetings.
        auto udpRelay = std::make_shared<UdpRelay>(options.host, server.port(), options.port == 0,
                                                   UdpRelaySettings{options.callUdpDrop, options.callUdpLoss, options.callUdpBuffer});
        SecureCallRandom callRandom;
        Calls calls(hub, options, callRandom, udpRelay, leaf);
        hub.join(calls);
        // Room join lines go to the canvas rooms, every other meeting line to the calls.
        SecureRoomRandom roomRandom;
        CanvasRooms rooms(hub, options, roomRandom, calls);
        hub.join(rooms);
        hub.openMeetings(rooms);
        udpRelay->start();
        server.start();
        if (servers) servers->start();
        // The speech host, on a listener of its own.
        std::unique_ptr<SpeechEngine> speechEngine;
        std::unique_ptr<SpeechHost> speechHost;
        if (options.speech) {
            const SpeechIdentity speech = speechIdentity(options.state, authority, options.leaf, options.speechHost,
                                                         static_cast<SpeechKey>(options.speechKey));
            speechEngine = makeLocalSpeechEngine(options.speechGrammar);
            speechHost = std::make_unique<SpeechHost>(io, options, speech.leaf, hub, speechDesk, *speechEngine);
            speechHost->start();
            std::cout << "qel-stand: speech pins " << speech.firstPin << " " << speech.secondPin << "\n"
                      << "speech " << options.speechHost << ":" << speechHost->port() << "\n";
        }
        blobs.startSweeping();
        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&io](const asio::error_code&, int) { io.stop(); });

        std::cout << "qel-stand: state " << options.state.string() << "\n"
                  << "qel-stand: ca " << caPath.string() << "\n"
                  << authority.certificatePEM << "qel-stand: pin " << pin << "\n"
                  << "qel-stand: greeting " << server.greeting() << "\n"
                  << "qel-stand: udp relay " << options.host << ":" << udpRelay->port() << "\n"
                  << "ready " << options.host << ":" << server.port() << std::endl;

        std::vector<std::thread> threads;
        for (int i = 1; i < options.threads; ++i) threads.emplace_back([&io] { io.run(); });
        io.run();
        io.stop();
        for (auto& t : threads) t.join();
    } catch (const std::exception& e) {
        std::cerr << "qel-stand: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
