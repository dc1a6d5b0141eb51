// qel-air: one simulated radio medium that app processes on this machine
// share through a Unix socket. Each connection is one phone; a phone stands
// at the origin until it says where it is, so by default every phone hears
// every other.
#include "AirLoop.h"
#include "AirSocket.h"

#include "QELClassicMessaging/Mesh/Radio/MeshAirHub.h"
#include "QELClassicMessaging/Mesh/Radio/MeshAirMedium.h"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Cleared by the signal handler and handed to the loop by address.
volatile bool running = true;

void onSignal(int) { running = false; }

int usage() {
    std::cerr << "usage: qel-air [--socket PATH] [--range METRES] [--latency SECONDS] [--piece-loss P]\n"
                 "               [--connect-failure P] [--seed N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qel;
    std::string path = MeshAirWire::defaultSocket();
    MeshAirMedium::Options options;
    std::uint64_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option takes a value, so a last argument standing alone is an error.
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        // std::stod and std::stoull throw on text that is no number or is out of range, which ends
        // in the usage text as well.
        try {
            if (arg == "--socket") {
                path = value;
            } else if (arg == "--range") {
                options.range = std::stod(value);
            } else if (arg == "--latency") {
                options.latency = std::stod(value);
            } else if (arg == "--piece-loss") {
                options.pieceLoss = std::stod(value);
            } else if (arg == "--connect-failure") {
                options.connectFailure = std::stod(value);
            } else if (arg == "--seed") {
                seed = std::stoull(value);
            } else {
                return usage();
            }
        } catch (const std::exception&) {
            return usage();
        }
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    if (path.empty()) {
        std::cerr << "qel-air: no socket path: set XDG_RUNTIME_DIR or QEL_AIR_SOCKET, or pass --socket\n";
        return 1;
    }
    int listener = -1;
    try {
        listener = airListen(path);
    } catch (const std::exception& e) {
        std::cerr << "qel-air: " << e.what() << "\n";
        return 1;
    }
    AirLoop loop;
    MeshAirMedium air(loop, options, seed);
    MeshAirHub hub(air);
    // Owns the streams. The hub's send callback and the watch handlers keep only raw pointers into
    // it.
    std::map<int, std::unique_ptr<AirStream>> streams;  // phone → its connection
    std::map<int, std::shared_ptr<void>> dropping;  // phone → its pending removal

    // The order matters: the loop and the hub let go of the phone before the erase destroys the
    // stream and closes its descriptor. A phone that is already gone is ignored.
    auto drop = [&](int phone) {
        const auto found = streams.find(phone);
        if (found == streams.end()) return;
        loop.unwatch(found->second->fd());
        hub.leave(phone);
        streams.erase(phone);
    };
    loop.watch(listener, [&] {
        // Takes each waiting connection in one go, until airAccept returns −1.
        while (true) {
            // Only this user's own processes become phones on the medium.
            const int fd = airAccept(listener, ::geteuid());
            if (fd < 0) return;
            auto stream = std::make_unique<AirStream>(fd);
            AirStream* raw = stream.get();
            // The raw pointer stays good when the unique_ptr moves into the map, since the stream
            // itself does not move.
            const int phone = hub.join([raw](const Bytes& bytes) { raw->write(bytes); });
            streams[phone] = std::move(stream);
            loop.watch(fd, [&, phone, raw] {
                const Bytes in = raw->read();
                try {
                    // The last bytes of a phone that has just left are still delivered before it
                    // is dropped.
                    if (!in.empty()) hub.received(phone, in);
                } catch (const MeshAirWireError&) {
                    std::cerr << "qel-air: phone " << phone << " sent a malformed frame\n";
                    raw->close();
                }
                // The phone is dropped on the next turn, outside its own
                // handler.
                if (!raw->open()) {
                    // Unwatched at once, so the ended socket does not call this handler again
                    // before the drop runs.
                    loop.unwatch(raw->fd());
                    dropping[phone] = loop.after(0, [&, phone] { drop(phone); });
                }
            });
        }
    });
    loop.onTurn([&] {
        // A removal handle is released only here, after its drop has erased the stream, and not
        // from inside the drop's own callback.
        std::erase_if(dropping, [&](const auto& entry) { return streams.count(entry.first) == 0; });
        bool waiting = false;
        for (auto& [phone, stream] : streams) {
            // Sends what earlier writes left over; the result tells the loop whether any stream
            // still has bytes waiting.
            stream->flush();
            waiting = waiting || stream->pending();
        }
        return waiting;
    });
    // Printed only once the socket listens, and flushed by std::endl, so a program that started
    // this one can wait for the line before it connects.
    std::cout << "ready " << path << std::endl;
    loop.run(&running);
    // The loop has returned, so the handlers with raw stream pointers are not called by it any
    // more. The socket file goes last.
    streams.clear();
    ::close(listener);
    ::unlink(path.c_str());
    return 0;
}
