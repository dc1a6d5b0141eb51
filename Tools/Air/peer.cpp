// qel-air-peer: one headless phone on the qel-air medium with a real mesh
// node, its radio and a sealed store, driven by commands on standard input
// (one per line) and printing what the node shows as JSON lines:
//   invite | accept CODE | confirm CODE | send PEER TEXT | quit
#include "AirLoop.h"
#include "AirPeerKeychain.h"
#include "AirSocket.h"

#include "QELClassicMessaging/Mesh/Node/MeshNode.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeError.h"
#include "QELClassicMessaging/Mesh/Node/MeshNodeStore.h"
#include "QELClassicMessaging/Mesh/Radio/ClassicMeshRadio.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirClient.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <map>
#include <string>

namespace {

using Json = nlohmann::json;
volatile bool running = true;

void onSignal(int) { running = false; }

// std::endl flushes each line, so a reader on a pipe sees an event when it happens.
void print(const Json& line) { std::cout << line.dump() << std::endl; }

// Lets the MeshAirClient write to an AirStream. It holds a reference only, so the stream must
// outlive the pipe; main declares them in that order.
class StreamPipe final : public qel::MeshAirPipe {
public:
    explicit StreamPipe(qel::AirStream& stream) : stream_(stream) {}
    bool up() const override { return stream_.open(); }
    void write(const qel::Bytes& bytes) override { stream_.write(bytes); }

private:
    qel::AirStream& stream_;
};

// Prints each part of the node's published state when it changed.
class Reporter {
public:
    explicit Reporter(const qel::MeshNode& node) : node_(node) {}

    // Goes through the whole published state on every call and leaves it to once() to print just
    // the differences. A value the node no longer has is printed as null, so a reader also learns
    // that an invitation or a code went away.
    void report() {
        once("status", Json{{"text", node_.status()}});
        once("neighbors", Json{{"count", node_.neighbors()}});
        once("invitation", Json{{"code", node_.invitation() ? Json(*node_.invitation()) : Json()}});
        once("invitations", Json{{"codes", node_.invitations()}});
        once("sas", Json{{"code", node_.sas() ? Json(std::string(node_.sas()->view())) : Json()}});
        Json peers = Json::array();
        for (const auto& p : node_.peers()) peers.push_back(Json{{"id", p.id}, {"name", p.name}});
        once("peers", Json{{"peers", peers}});
        for (const auto& m : node_.messages()) {
            Json line{{"peer", m.peerID}, {"text", m.text}, {"outgoing", m.outgoing}, {"delivered", m.delivered},
                      {"expired", m.expired}};
            // Each message has its own key but shares the event name, so when delivered turns from
            // false to true only that message is printed again.
            once("message:" + m.id(), line, "message");
        }
    }

private:
    // Prints body unless it equals the last one under this key. A new key starts as JSON null,
    // which differs from any object, so the first value is printed. The copy is stored before
    // "event" is added; otherwise the next comparison would not match.
    void once(const std::string& key, Json body, const std::string& event = {}) {
        auto& last = last_[key];
        if (last == body) return;
        last = body;
        body["event"] = event.empty() ? key : event;
        print(body);
    }

    const qel::MeshNode& node_;
    std::map<std::string, Json> last_;
};

int usage() {
    std::cerr << "usage: qel-air-peer --name NAME --scope SCOPE --store DIR [--socket PATH] [--x M --y M]"
                 " [--relay 0|1]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qel;
    std::string path = MeshAirWire::defaultSocket();
    std::string name;
    std::string scope;
    std::string store;
    std::optional<double> x;
    std::optional<double> y;
    bool relay = true;
    // Reads the arguments in pairs. With "--name A --scope" argc is 4, the loop handles only the
    // first pair, and the even argc is caught by the check after the loop.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const std::string value = argv[i + 1];
        try {
            if (arg == "--socket") path = value;
            else if (arg == "--name") name = value;
            else if (arg == "--scope") scope = value;
            else if (arg == "--store") store = value;
            else if (arg == "--x") x = std::stod(value);
            else if (arg == "--y") y = std::stod(value);
            else if (arg == "--relay") relay = value != "0";
            else return usage();
        } catch (const std::exception&) {
            return usage();
        }
    }
    if (argc % 2 == 0 || name.empty() || scope.empty() || store.empty()) return usage();
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    // Only a medium of this user's own.
    const int fd = path.empty() ? -1 : airConnect(path, ::geteuid());
    // An empty path ends here too, because it gives −1 without a connection attempt.
    if (fd < 0) {
        std::cerr << "qel-air-peer: no medium at " << path << "\n";
        return 1;
    }
    AirLoop loop;
    // The objects from here on refer to earlier ones, so the order of declaration is also what
    // keeps each alive long enough: they are destroyed in reverse.
    AirStream stream(fd);
    StreamPipe pipe(stream);
    MeshAirClient client(pipe, loop);
    // One coordinate is enough and the other becomes 0: --x 5 alone places the phone at (5, 0).
    if (x || y) client.place(x.value_or(0), y.value_or(0));
    ClassicMeshRadio radio(client, loop);
    auto keychain = std::make_shared<AirPeerKeychain>();
    // Makes a new store object per account, all over one keychain. The store folder stays on disk,
    // but the keychain items live in memory and end with this process.
    auto open = [&](const std::string& account) -> std::unique_ptr<MeshNodeStorage> {
        return std::make_unique<MeshNodeStore>(account, MeshNodeStoreSetting{store, keychain, "org.qel.air-peer"});
    };
    auto wall = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    MeshNode node(radio, loop, open, wall);
    Reporter reporter(node);
    // Set before the start, so changes that the start itself causes are reported.
    node.changed = [&] { reporter.report(); };

    // Runs one node call and turns an exception into an error line, so a refused command does not
    // end the phone.
    auto attempt = [&](const std::function<void()>& action) {
        try {
            action();
        } catch (const MeshNodeError& e) {
            print(Json{{"event", "error"}, {"text", std::string(e.text())}});
        } catch (const std::exception& e) {
            print(Json{{"event", "error"}, {"text", e.what()}});
        }
    };
    attempt([&] { node.start(scope, name, relay); });
    // A failed start has already printed its error through attempt; the state is read below only
    // when the node is enabled.
    if (!node.enabled()) return 1;
    print(Json{{"event", "started"}, {"id", node.state()->identity.legacyID()}});

    loop.watch(fd, [&] {
        const Bytes in = stream.read();
        try {
            if (!in.empty()) client.received(in);
        } catch (const MeshAirWireError&) {
            // A malformed frame is treated like a lost connection and goes through the same steps
            // below.
            stream.close();
        }
        if (!stream.open()) {
            // The descriptor is unwatched first, since a socket at its end stays readable and
            // would keep calling this handler.
            loop.unwatch(fd);
            client.lost();
            print(Json{{"event", "medium-lost"}});
            loop.stop();
        }
    });
    // Holds an unfinished line between reads: "inv" and then "ite" with a newline make one
    // command.
    std::string input;
    loop.watch(STDIN_FILENO, [&] {
        char buffer[4096];
        // Read once per call, because standard input may block on a second read. End of input or
        // an error stops the phone just like quit.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            loop.unwatch(STDIN_FILENO);
            loop.stop();
            return;
        }
        input.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t cut; (cut = input.find('\n')) != std::string::npos;) {
            const std::string line = input.substr(0, cut);
            input.erase(0, cut + 1);
            const std::string command = line.substr(0, line.find(' '));
            // For "send bob hi there" the command is "send" and rest is "bob hi there", which
            // below splits into the peer "bob" and the text "hi there". Without a space, rest is
            // empty.
            const std::string rest = line.size() > command.size() ? line.substr(command.size() + 1) : "";
            if (command == "invite") {
                attempt([&] { node.invite(); });
            } else if (command == "accept") {
                attempt([&] { node.accept(rest); });
            } else if (command == "confirm") {
                attempt([&] { node.confirm(rest); });
            } else if (command == "send") {
                const std::string peer = rest.substr(0, rest.find(' '));
                const std::string text = rest.size() > peer.size() ? rest.substr(peer.size() + 1) : "";
                attempt([&] { node.send(peer, text); });
            } else if (command == "quit") {
                loop.stop();
            } else {
                print(Json{{"event", "error"}, {"text", "unknown command"}});
            }
        }
    });
    loop.onTurn([&] {
        // Retries bytes the socket refused earlier and tells the loop whether some still wait.
        stream.flush();
        return stream.pending();
    });
    loop.run(&running);
    // Cleared first, so stopping the node prints no more state. The flush after the stop makes one
    // last attempt to send what is still buffered.
    node.changed = nullptr;
    node.stop();
    stream.flush();
    return 0;
}
