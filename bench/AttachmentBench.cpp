// A 32 MiB file from one client to another through a real qel-stand over
// loopback TLS, against the floor of what the transfer cannot do without,
// measured in the same run.
//
// attachment_32mib/qel: Alice's mailbox streams a 33,554,432-byte file from
// disk into her chat store, seals and uploads it (the sender), the letter
// reaches Bob, and Bob's mailbox downloads, opens and verifies the blob and
// reads the whole plaintext back from his store. The stand admits blobs of
// 64 MiB (its default limit holds 33,546,240 plain bytes). The phases are
// reported as counters (seconds).
//
// attachment_32mib/raw: AES-256-GCM sealing and opening of 32 MiB in 64 KiB
// parts through the C interface, and 32 MiB sent each way over one loopback
// TLS 1.3 connection of the same library, with the stand's certificate.
#include "QELAccountKeysTests/TestSupport.h"
#include "QELAccountKeys/LocalAccountExit.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/Layout/ClassicFiles.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "StandProcess.h"
#include "SyncRun.h"

#include "CQELCrypto/qel_crypto.h"
#include "LoopbackTLS.h"

#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qel::Bytes;

constexpr std::size_t kFileBytes = 33'554'432;
constexpr std::size_t kPart = 65'536;
constexpr const char* kPassword = "long enough password";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using Certificates = qel::bench::LoopbackCertificates;
Certificates& certificates() {
    static Certificates inputs;
    return inputs;
}

Bytes fileBytes() {
    Bytes bytes(kFileBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    return bytes;
}

// One client on the shared context: its folder, keychain, account and mailbox.
struct Device {
    Device(asio::io_context& context, const qel::testing::StandProcess& stand, std::string name)
        : io(context), login(std::move(name)) {
        std::string pattern = (fs::temp_directory_path() / ("qel-bench-file-" + login + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        folder = pattern;
        qel::ClassicServerSettings settings;
        settings.host = "127.0.0.1";
        settings.pin = stand.pin();
        settings.serverPort = stand.port();
        const fs::path root = folder / "root";
        qel::ClassicLocal local(root, std::make_shared<qel::test::MemoryKeychain>(), "org.qel.ios.classic.bench",
                                std::make_shared<qel::FileInstallMarker>(root / "installed", std::vector<fs::path>{}),
                                std::make_shared<qel::DiskClassicFiles>());
        qel::ClassicAccount::Services services{std::make_shared<qel::SystemClassicAccountClock>(), nullptr, nullptr};
        account = qel::ClassicAccount::create(io.get_executor(), std::move(local), false, std::nullopt,
                                              qel::classicConnect(io.get_executor(), settings), services);
        auto words = qel::testing::runToEnd(io, account->registrationWords(login, kPassword));
        qel::testing::runToEnd(io, account->registerAccount(login, kPassword, words, std::nullopt));
        session = qel::testing::runToEnd(io, account->session());
        mailbox = qel::ClassicMailbox::create(io.get_executor(), account, session);
        qel::testing::runToEnd(io, mailbox->start());
    }
    ~Device() {
        qel::testing::runToEnd(io, mailbox->stop());
        qel::testing::runToEnd(io, account->lock());
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::vector<qel::StoredMessage> files(const std::string& peer) {
        std::vector<qel::StoredMessage> out;
        if (!qel::testing::runToEnd(io, session.store->chatExists(peer))) return out;
        const qel::ChatID chat = qel::testing::runToEnd(io, session.store->chatID(peer));
        for (const auto& m : qel::testing::runToEnd(io, session.store->chatPage(chat, std::nullopt)).records) {
            if (m.content && m.content->kind == "file") out.push_back(m);
        }
        return out;
    }

    asio::io_context& io;
    std::string login;
    fs::path folder;
    std::shared_ptr<qel::ClassicAccount> account;
    qel::ClassicSession session;
    std::shared_ptr<qel::ClassicMailbox> mailbox;
};

template <class Done>
void until(asio::io_context& io, Done done) {
    const auto deadline = Clock::now() + std::chrono::seconds(300);
    while (!done()) {
        if (Clock::now() > deadline) throw std::runtime_error("the transfer did not finish");
        io.restart();
        io.run_for(std::chrono::milliseconds(2));
    }
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void attachmentQel(benchmark::State& state) {
    ::setenv("QEL_PHRASE_WORDS", QEL_PHRASE_WORDS_FILE, 0);
    qel::testing::StandProcess stand({"--test-mode", "--limit", "blob=67108864"});
    ::setenv("SSL_CERT_FILE", (stand.state() / "ca.pem").c_str(), 1);
    Certificates& inputs = certificates();
    inputs.caPEM = stand.caPEM();
    inputs.leafPEM = readFile(stand.state() / "leaf.pem");
    inputs.leafKeyPEM = readFile(stand.state() / "leaf.key");

    asio::io_context io;
    Device alice(io, stand, "alice");
    Device bob(io, stand, "bob");
    qel::testing::runToEnd(io, alice.mailbox->addContact("bob"));
    qel::testing::runToEnd(io, bob.mailbox->addContact("alice"));
    const Bytes plain = fileBytes();
    const fs::path source = alice.folder / "big.bin";
    {
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    }

    for (auto _ : state) {
        const auto start = Clock::now();
        const Bytes id = qel::testing::runToEnd(io, alice.mailbox->sendAttachment(source, "big.bin", "bob", std::nullopt));
        const auto staged = Clock::now();
        until(io, [&] {
            for (const auto& m : alice.files("bob")) {
                if (m.id == id && m.status == qel::MessageStatus::failed) throw std::runtime_error("upload failed");
                if (m.id == id && m.status != qel::MessageStatus::queued) return true;
            }
            return false;
        });
        const auto uploaded = Clock::now();
        std::optional<qel::StoredMessage> row;
        until(io, [&] {
            for (const auto& m : bob.files("alice")) {
                if (m.id == id) row = m;
            }
            return row.has_value();
        });
        const auto arrived = Clock::now();
        qel::testing::runToEnd(io, bob.mailbox->downloadAttachment(*row));
        const auto downloaded = Clock::now();
        const Bytes opened = qel::testing::runToEnd(io, bob.mailbox->attachmentBytes(*row));
        const auto end = Clock::now();
        if (opened != plain) state.SkipWithError("the file arrived changed");
        state.SetIterationTime(seconds(start, end));
        state.counters["stage_s"] = seconds(start, staged);
        state.counters["upload_s"] = seconds(staged, uploaded);
        state.counters["letter_s"] = seconds(uploaded, arrived);
        state.counters["download_s"] = seconds(arrived, downloaded);
        state.counters["open_s"] = seconds(downloaded, end);
    }
}

// The floor's connection: the server thread sends back every byte it reads.
class LoopbackEcho {
public:
    explicit LoopbackEcho(const Certificates& inputs)
        : link_(inputs, [](SSL* ssl) {
              std::vector<std::uint8_t> buffer(1 << 16);
              for (;;) {
                  const int n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
                  if (n <= 0 || SSL_write(ssl, buffer.data(), n) != n) break;
              }
          }, false) {}

    // Sends `bytes` in pieces and reads them all back.
    bool roundTrip(const Bytes& bytes) {
        SSL* ssl = link_.ssl();
        std::vector<std::uint8_t> back(kPart);
        std::size_t sent = 0, received = 0;
        while (received < bytes.size()) {
            if (sent < bytes.size() && sent - received < 4 * kPart) {
                const int n = SSL_write(ssl, bytes.data() + sent, static_cast<int>(std::min(kPart, bytes.size() - sent)));
                if (n <= 0) return false;
                sent += static_cast<std::size_t>(n);
                continue;
            }
            const int n = SSL_read(ssl, back.data(), static_cast<int>(back.size()));
            if (n <= 0) return false;
            received += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    qel::bench::LoopbackTLS link_;
};

void attachmentRaw(benchmark::State& state) {
    const Certificates& inputs = certificates();
    if (inputs.leafPEM.empty()) {
        state.SkipWithError("run attachment_32mib/qel first: it starts the stand");
        return;
    }
    const Bytes plain = fileBytes();
    const Bytes key(32, 7);
    std::uint8_t nonce[12] = {};
    const std::uint8_t aad[13] = {};
    qel_crypto_ctx* ctx = qel_crypto_create();
    Bytes sealed(kPart + 16), opened(kPart);
    LoopbackEcho tls(inputs);
    for (auto _ : state) {
        for (std::size_t at = 0; at < plain.size(); at += kPart) {
            nonce[11] = static_cast<std::uint8_t>(at / kPart);
            if (qel_crypto_aes256gcm_seal(ctx, key.data(), nonce, aad, sizeof aad, plain.data() + at, kPart,
                                          sealed.data()) != 1 ||
                qel_crypto_aes256gcm_open(ctx, key.data(), nonce, aad, sizeof aad, sealed.data(), sealed.size(),
                                          opened.data()) != 1) {
                state.SkipWithError("AES-GCM failed");
            }
        }
        benchmark::DoNotOptimize(opened.data());
        if (!tls.roundTrip(plain)) state.SkipWithError("TLS transfer failed");
    }
    qel_crypto_destroy(ctx);
}

}  // namespace

BENCHMARK(attachmentQel)->Name("attachment_32mib/qel")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(attachmentRaw)->Name("attachment_32mib/raw")->UseRealTime()->Unit(benchmark::kMillisecond);
