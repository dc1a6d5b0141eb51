// qel-cloud-library-writer: changes a local cloud library on disk without
// end, for the test that kills it in the middle of its writes.
//
//     qel-cloud-library-writer ROOT SCOPE
//
// Round n (counting on from the records the library holds) saves archive n
// (its id n as 32 hex digits, 262,144 bytes of n % 251) and records its
// release at time n, then prints "done n" and flushes.

#include "QELPrivateCloud/Library/CloudR1Library.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace {

asio::awaitable<void> rounds(qel::CloudR1Library& library) {
    auto reading = library.releases();
    std::int64_t n = static_cast<std::int64_t>((co_await std::move(reading)).size());
    for (;;) {
        ++n;
        char id[33];
        std::snprintf(id, sizeof id, "%032llx", static_cast<unsigned long long>(n));
        qel::CloudR1Archive archive;
        archive.scope = library.scope();
        archive.id = id;
        archive.keyTag = std::string(32, 'a');
        archive.bytes.assign(262144, static_cast<std::uint8_t>(n % 251));
        archive.digest.assign(32, static_cast<std::uint8_t>(n % 256));
        qel::CloudR1Item item{id, 1, static_cast<std::int64_t>(archive.bytes.size()), archive.digest,
                              qel::CloudR1Kind::permanent, n, std::nullopt};
        auto saving = library.save(archive);
        co_await std::move(saving);
        auto recording = library.recordRelease(item, archive, n);
        co_await std::move(recording);
        std::printf("done %lld\n", static_cast<long long>(n));
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: qel-cloud-library-writer ROOT SCOPE\n";
        return 2;
    }
    asio::io_context io;
    qel::CloudR1Library library(io.get_executor(), argv[1], argv[2]);
    int status = 0;
    asio::co_spawn(io, rounds(library), [&](std::exception_ptr e) {
        try {
            if (e) std::rethrow_exception(e);
        } catch (const std::exception& error) {
            std::cerr << "qel-cloud-library-writer: " << error.what() << "\n";
            status = 1;
        }
    });
    io.run();
    return status;
}
