// qel-stand: the local stand-in for the servers the messenger talks to.
//
//   qel-stand --state DIR [--listen HOST:PORT] [--features a,b] [--mail]
//             [--limit NAME=VALUE]... [--leaf valid|expired|future|other-name]
//             [--tls12-only] [--fault NAME] [--test-mode] [--threads N]
//
// On first start it makes a test CA in DIR; on every start it issues the
// leaf for localhost and the listen address when needed, writes DIR/ca.pem
// and DIR/pin.txt, prints both, and then prints "ready HOST:PORT".

#include "Certificates.h"
#include "StandServer.h"
#include "StandState.h"

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

using namespace qel::stand;

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "qel-stand: " << problem << "\n"
              << "usage: qel-stand --state DIR [--listen HOST:PORT] [--features a,b] [--mail]\n"
              << "                 [--limit NAME=VALUE]... [--leaf valid|expired|future|other-name]\n"
              << "                 [--tls12-only] [--fault NAME] [--test-mode] [--threads N]\n";
    std::exit(2);
}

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

StandOptions parse(int argc, char** argv) {
    StandOptions o;
    bool haveState = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--state") {
            o.state = value();
            haveState = true;
        } else if (arg == "--listen") {
            const std::string v = value();
            const auto colon = v.rfind(':');
            if (colon == std::string::npos) usage("--listen wants HOST:PORT");
            o.host = v.substr(0, colon);
            if (o.host.size() > 2 && o.host.front() == '[' && o.host.back() == ']') o.host = o.host.substr(1, o.host.size() - 2);
            const long port = std::strtol(v.c_str() + colon + 1, nullptr, 10);
            if (port < 0 || port > 65535) usage("bad port");
            o.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--features") {
            std::stringstream s(value());
            for (std::string f; std::getline(s, f, ',');) {
                if (!f.empty()) o.features.push_back(f);
            }
        } else if (arg == "--mail") {
            o.mail = true;
        } else if (arg == "--limit") {
            const std::string v = value();
            const auto eq = v.find('=');
            if (eq == std::string::npos) usage("--limit wants NAME=VALUE");
            o.limits.emplace_back(v.substr(0, eq), std::strtoll(v.c_str() + eq + 1, nullptr, 10));
        } else if (arg == "--leaf") {
            const std::string v = value();
            if (v == "valid") o.leaf = LeafKind::valid;
            else if (v == "expired") o.leaf = LeafKind::expired;
            else if (v == "future") o.leaf = LeafKind::future;
            else if (v == "other-name") o.leaf = LeafKind::otherName;
            else usage("unknown leaf kind " + v);
        } else if (arg == "--tls12-only") {
            o.tls12Only = true;
        } else if (arg == "--fault") {
            o.fault = value();
        } else if (arg == "--test-mode") {
            o.testMode = true;
        } else if (arg == "--threads") {
            o.threads = std::max(1, std::atoi(value().c_str()));
        } else {
            usage("unknown argument " + arg);
        }
    }
    if (!haveState) usage("--state is required");
    return o;
}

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
    const StandOptions options = parse(argc, argv);
    try {
        std::filesystem::create_directories(options.state);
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
        StandServer server(io, options, leaf, state);
        server.start();
        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&io](const asio::error_code&, int) { io.stop(); });

        std::cout << "qel-stand: state " << options.state.string() << "\n"
                  << "qel-stand: ca " << caPath.string() << "\n"
                  << authority.certificatePEM << "qel-stand: pin " << pin << "\n"
                  << "qel-stand: greeting " << server.greeting() << "\n"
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
