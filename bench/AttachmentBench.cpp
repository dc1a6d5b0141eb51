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
//
// attachment_32mib_required: the same transfer, timed in alternation with a
// floor that adds to the one above the work the file cannot do without,
// each piece raw: three SHA-256 passes over the 32 MiB (while staging, to
// check the download, to check the bytes read back); each side's store
// sealing the 512 parts under its history key (a fresh nonce each, the
// part's own associated data) as the sender stages them and as the
// receiver's download stages them; the sender's store staging parts
// 1 … 511 in transactions of 64 and committing part 0 with the record, the
// receiver's store the same for the download (the sealed parts of 65,564
// bytes each inserted, one transaction per commit, into a table keyed by
// chat, record and part as the store's, in a database at the store's
// settings on the same disk that keeps the files of earlier rounds); the
// sender's parts read back one query each and opened for the upload, the
// receiver's read back and opened the same way and put together into the
// file's bytes to open it (each opened into a buffer that is copied out and
// cleansed, as the store opens a part); the small commits of the
// message's path (the upload recorded, the letter committed, the row sent,
// the receipt; the letter kept, the sender's feature time in the receiver's
// chat); and the stand's blob file written and
// synced. The time of each phase is printed for both sides.
#include "QELAccountKeysTests/TestSupport.h"
#include "QELAccountKeys/LocalAccountExit.h"
#include "QELClassicAccount/ClassicAccount.h"
#include "QELClassicAccount/Layout/ClassicFiles.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "StandProcess.h"
#include "SyncRun.h"

#include "CQELCrypto/qel_crypto.h"
#include "Interleaved.h"
#include "LoopbackTLS.h"
#include "SyncCount.h"

#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestPaths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qel::Bytes;

constexpr std::size_t kFileBytes = 33'554'432;
constexpr std::size_t kPart = 65'536;
constexpr std::size_t kParts = kFileBytes / kPart;
constexpr std::size_t kNonce = 12;
constexpr std::size_t kSealedPart = kNonce + kPart + 16;  // a part as the store seals it
constexpr std::size_t kStageBatch = 64;       // parts per staging transaction
constexpr std::size_t kHashPasses = 3;
constexpr int kSmallCommits = 6;
constexpr int kRounds = 5;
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

// The figure of attachment_32mib_required, measured by attachment_32mib/qel.
struct RequiredFigure {
    qel::bench::Paired paired;
    std::map<std::string, double> subjectPhases;  // median seconds of each phase
    std::map<std::string, double> floorPhases;
    std::vector<double> subjectSyncs, floorSyncs;  // SQLite syncs per transfer
    std::string failure;
};
RequiredFigure& requiredFigure() {
    static RequiredFigure figure;
    return figure;
}

// Times `subject` (one transfer, seconds) in alternation with the floor;
// defined with the floor below.
qel::bench::Paired againstRequiredFloor(const qel::bench::Block& subject, RequiredFigure& figure);

void attachmentQel(benchmark::State& state) {
    ::setenv("QEL_PHRASE_WORDS", QEL_PHRASE_WORDS_FILE, 0);
    // The devices' stores count their syncs from here on.
    qel::bench::countSyncs();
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

    // One file from Alice's disk to Bob's hands, phase by phase (seconds).
    std::map<std::string, double> phases;
    const auto transfer = [&]() -> double {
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
        if (opened != plain) throw std::runtime_error("the file arrived changed");
        phases = {{"stage_s", seconds(start, staged)},
                  {"upload_s", seconds(staged, uploaded)},
                  {"letter_s", seconds(uploaded, arrived)},
                  {"download_s", seconds(arrived, downloaded)},
                  {"open_s", seconds(downloaded, end)}};
        return seconds(start, end);
    };

    for (auto _ : state) {
        try {
            state.SetIterationTime(transfer());
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        for (const auto& [name, value] : phases) state.counters[name] = value;
    }

    // attachment_32mib_required: the same transfer against its floor.
    RequiredFigure& figure = requiredFigure();
    std::map<std::string, std::vector<double>> subjectPhases;
    const qel::bench::Block subject = [&]() -> double {
        try {
            const std::uint64_t before = qel::bench::syncCount().load();
            const double took = transfer();
            figure.subjectSyncs.push_back(static_cast<double>(qel::bench::syncCount().load() - before));
            for (const auto& [name, value] : phases) subjectPhases[name].push_back(value);
            return took;
        } catch (const std::exception& e) {
            figure.failure = e.what();
            return 0.0;
        }
    };
    figure.paired = againstRequiredFloor(subject, figure);
    if (figure.paired.subject <= 0 && figure.failure.empty()) figure.failure = "the floor failed";
    for (const auto& [name, values] : subjectPhases) figure.subjectPhases[name] = qel::bench::median(values);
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

// The floor of attachment_32mib_required: the pieces of attachment_32mib/raw
// and the work the file cannot do without, each timed as a phase.
class RequiredFloor {
public:
    RequiredFloor()
        : plain_(fileBytes()), folder_(makeFolder()), small_(512, 'm'), chat_(16, 'c'), historyKey_(32, 9),
          stored_(kParts, Bytes(kSealedPart)), readBack_(kParts), sealed_(kPart + 16), opened_(kPart),
          tls_(certificates()),
          sender_(folder_ / "sender.sqlite", qel::bench::RawStore::storePragmas),
          receiver_(folder_ / "receiver.sqlite", qel::bench::RawStore::storePragmas) {
        ctx_ = qel_crypto_create();
    }
    ~RequiredFloor() {
        qel_crypto_destroy(ctx_);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    RequiredFloor(const RequiredFloor&) = delete;
    RequiredFloor& operator=(const RequiredFloor&) = delete;

    // One file's floor; adds each phase's seconds to `phases`.
    bool transfer(std::map<std::string, double>& phases) {
        bool ok = true;
        const auto timed = [&](const char* name, auto&& work) {
            const auto start = Clock::now();
            ok = work() && ok;
            phases[name] += seconds(start, Clock::now());
        };
        timed("crypto_s", [&] {
            const Bytes key(32, 7);
            std::uint8_t nonce[12] = {};
            const std::uint8_t aad[13] = {};
            for (std::size_t at = 0; at < plain_.size(); at += kPart) {
                nonce[11] = static_cast<std::uint8_t>(at / kPart);
                if (qel_crypto_aes256gcm_seal(ctx_, key.data(), nonce, aad, sizeof aad, plain_.data() + at, kPart,
                                              sealed_.data()) != 1 ||
                    qel_crypto_aes256gcm_open(ctx_, key.data(), nonce, aad, sizeof aad, sealed_.data(), sealed_.size(),
                                              opened_.data()) != 1) {
                    return false;
                }
            }
            benchmark::DoNotOptimize(opened_.data());
            return true;
        });
        timed("transfer_s", [&] { return tls_.roundTrip(plain_); });
        timed("sha256_s", [&] {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            bool hashed = true;
            for (std::size_t pass = 0; pass < kHashPasses; ++pass) {
                hashed = EVP_Digest(plain_.data(), plain_.size(), digest, &length, EVP_sha256(), nullptr) == 1 && hashed;
                benchmark::DoNotOptimize(digest);
            }
            return hashed;
        });
        // Each side's file in its store, in the order of the path: the
        // sender's parts sealed and staged, then read back and opened one at
        // a time for the upload; the receiver's parts sealed and staged by
        // the download, then read back, opened and put together for opening.
        const std::vector<std::uint8_t> sent = newID(), received = newID();
        const Bytes sentLabel = fileLabel("alice", sent, "out"), receivedLabel = fileLabel("bob", received, "in");
        timed("store_seal_s", [&] { return sealParts(sentLabel); });
        timed("sender_store_s", [&] { return storeFile(sender_, sent); });
        timed("store_read_s", [&] { return readParts(sender_, sent); });
        timed("store_open_s", [&] { return openParts(sentLabel, false); });
        timed("store_seal_s", [&] { return sealParts(receivedLabel); });
        timed("receiver_store_s", [&] { return storeFile(receiver_, received); });
        timed("store_read_s", [&] { return readParts(receiver_, received); });
        timed("store_open_s", [&] { return openParts(receivedLabel, true); });
        timed("small_commits_s", [&] {
            qel::bench::RawStore store(folder_ / "small.sqlite", qel::bench::RawStore::storePragmas);
            bool committed = true;
            for (int i = 0; i < kSmallCommits; ++i) committed = store.commit(small_) && committed;
            return committed;
        });
        timed("stand_file_s", [&] { return standFile(); });
        return ok;
    }

private:
    static fs::path makeFolder() {
        std::string pattern = (fs::temp_directory_path() / "qel-bench-file-floor-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        return pattern;
    }

    // A file's identifier, drawn at random as the store draws them, so that
    // every file of every round is one of its own.
    std::vector<std::uint8_t> newID() {
        std::vector<std::uint8_t> id(16);
        for (auto& byte : id) byte = static_cast<std::uint8_t>(random_());
        return id;
    }

    // The associated data of a part of the file `id` of `owner`, but for
    // the part's number, which follows it.
    Bytes fileLabel(const std::string& owner, const std::vector<std::uint8_t>& id, const std::string& direction) const {
        static constexpr char digits[] = "0123456789abcdef";
        std::string text = "qel-ios-classic-file-1|" + owner + "|";
        for (const std::uint8_t byte : chat_) text += {digits[byte >> 4], digits[byte & 15]};
        text += "|";
        for (const std::uint8_t byte : id) text += {digits[byte >> 4], digits[byte & 15]};
        text += "|" + direction + "|";
        return Bytes(text.begin(), text.end());
    }

    static Bytes partLabel(const Bytes& label, std::size_t part) {
        Bytes aad = label;
        const std::string number = std::to_string(part);
        aad.insert(aad.end(), number.begin(), number.end());
        return aad;
    }

    // Each plain part sealed under the history key as the store seals it:
    // a fresh 12-byte nonce, then the ciphertext and tag after it.
    bool sealParts(const Bytes& label) {
        for (std::size_t i = 0; i < kParts; ++i) {
            Bytes& box = stored_[i];
            const Bytes aad = partLabel(label, i);
            if (qel_crypto_random(ctx_, box.data(), kNonce) != 1 ||
                qel_crypto_aes256gcm_seal(ctx_, historyKey_.data(), box.data(), aad.data(), aad.size(),
                                          plain_.data() + i * kPart, kPart, box.data() + kNonce) != 1) {
                return false;
            }
        }
        return true;
    }

    // Parts 1 … n-1 in transactions of kStageBatch, then part 0 with a
    // small row, into the database of one side, which keeps the files of
    // earlier rounds as the store does.
    bool storeFile(qel::bench::RawStore& store, const std::vector<std::uint8_t>& id) {
        bool ok = true;
        for (std::size_t first = 1; first < kParts; first += kStageBatch) {
            ok = store.commitParts(chat_, id, first, std::min(kStageBatch, kParts - first), stored_) && ok;
        }
        return store.commitParts(chat_, id, 0, 1, stored_, qel::bench::RawStore::Rows{&small_}) && ok;
    }

    // Every part of the file read back, one query each, as they are read
    // for the upload and for opening.
    bool readParts(qel::bench::RawStore& store, const std::vector<std::uint8_t>& id) {
        for (std::size_t i = 0; i < kParts; ++i) {
            if (!store.readPart(chat_, id, static_cast<std::int64_t>(i), readBack_[i]) ||
                readBack_[i].size() != kSealedPart) {
                return false;
            }
        }
        return true;
    }

    // Each part read back opened as the store opens it: into a buffer of
    // its own that is copied out and cleansed; with `whole` the parts are
    // appended to the file's bytes, reserved at its size, as the file is
    // opened.
    bool openParts(const Bytes& label, bool whole) {
        Bytes file;
        if (whole) file.reserve(kFileBytes);
        for (std::size_t i = 0; i < kParts; ++i) {
            const Bytes& box = readBack_[i];
            const Bytes aad = partLabel(label, i);
            if (qel_crypto_aes256gcm_open(ctx_, historyKey_.data(), box.data(), aad.data(), aad.size(),
                                          box.data() + kNonce, box.size() - kNonce, opened_.data()) != 1) {
                return false;
            }
            plainPart_.assign(opened_.begin(), opened_.end());
            qel_crypto_cleanse(opened_.data(), opened_.size());
            if (whole) file.insert(file.end(), plainPart_.begin(), plainPart_.end());
            benchmark::DoNotOptimize(plainPart_.data());
        }
        benchmark::DoNotOptimize(file.data());
        return !whole || file.size() == kFileBytes;
    }

    // The stand's copy of the blob: written in the chunks it arrives in,
    // then synced.
    bool standFile() {
        const fs::path file = folder_ / "blob";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        bool ok = true;
        constexpr std::size_t chunk = 1 << 20;
        for (std::size_t at = 0; at < plain_.size() && ok; at += chunk) {
            const std::size_t n = std::min(chunk, plain_.size() - at);
            ok = ::pwrite(fd, plain_.data() + at, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
        }
        ok = ::fsync(fd) == 0 && ok;
        ::close(fd);
        return ok;
    }

    Bytes plain_;
    fs::path folder_;
    std::vector<std::uint8_t> small_, chat_;
    Bytes historyKey_;
    std::vector<Bytes> stored_, readBack_;  // one side's sealed parts, as stored and as read back
    Bytes sealed_, opened_, plainPart_;
    qel_crypto_ctx* ctx_ = nullptr;
    LoopbackEcho tls_;
    qel::bench::RawStore sender_, receiver_;
    std::mt19937 random_{20261228};
};

qel::bench::Paired againstRequiredFloor(const qel::bench::Block& subject, RequiredFigure& figure) {
    RequiredFloor floor;
    std::map<std::string, std::vector<double>> phases;
    const qel::bench::Block floorBlock = [&]() -> double {
        std::map<std::string, double> these;
        const std::uint64_t before = qel::bench::syncCount().load();
        const auto start = Clock::now();
        const bool ok = floor.transfer(these);
        const double took = seconds(start, Clock::now());
        figure.floorSyncs.push_back(static_cast<double>(qel::bench::syncCount().load() - before));
        for (const auto& [name, value] : these) phases[name].push_back(value);
        return ok ? took : 0.0;
    };
    const qel::bench::Paired paired = qel::bench::interleaved(subject, floorBlock, kRounds);
    for (const auto& [name, values] : phases) figure.floorPhases[name] = qel::bench::median(values);
    return paired;
}

void attachmentRequiredQel(benchmark::State& state) {
    const RequiredFigure& figure = requiredFigure();
    if (!figure.failure.empty() || figure.paired.subject <= 0) {
        const std::string why =
            figure.failure.empty() ? "run attachment_32mib/qel first: it measures this figure" : figure.failure;
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) state.SetIterationTime(figure.paired.subject);
    for (const auto& [name, value] : figure.subjectPhases) state.counters[name] = value;
    state.counters["syncs"] = qel::bench::median(figure.subjectSyncs);
}

void attachmentRequiredRaw(benchmark::State& state) {
    const RequiredFigure& figure = requiredFigure();
    if (!figure.failure.empty() || figure.paired.floor <= 0) {
        state.SkipWithError("run attachment_32mib/qel first: it measures this figure");
        return;
    }
    for (auto _ : state) state.SetIterationTime(figure.paired.floor);
    for (const auto& [name, value] : figure.floorPhases) state.counters[name] = value;
    state.counters["syncs"] = qel::bench::median(figure.floorSyncs);
}

}  // namespace

BENCHMARK(attachmentQel)->Name("attachment_32mib/qel")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(attachmentRaw)->Name("attachment_32mib/raw")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(attachmentRequiredQel)->Name("attachment_32mib_required/qel")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(attachmentRequiredRaw)->Name("attachment_32mib_required/raw")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
