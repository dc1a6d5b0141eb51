#pragma once

// The smoke checks of the foreground run. The chat-store check writes and
// reads back a real encrypted store in a scratch folder and erases it; the
// crypto check runs the key agreements of the C crypto interface on four
// threads at once and proves they give matching secrets under concurrent use.

#include "DiagnosticJournal.h"
#include "DiagnosticRefresh.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELChatStore/ChatStore.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace qel {

// The calls of the C crypto interface the check makes.
class DiagCrypto {
public:
    virtual ~DiagCrypto() = default;
    virtual qel_crypto_ctx* create() = 0;
    virtual void destroy(qel_crypto_ctx* ctx) = 0;
    virtual int random(qel_crypto_ctx* ctx, std::uint8_t* out, std::size_t length) = 0;
    virtual int mlkemFromSeed(qel_crypto_ctx* ctx, const std::uint8_t* seed, std::uint8_t* pub) = 0;
    virtual int mlkemEncapsulate(qel_crypto_ctx* ctx, const std::uint8_t* pub, std::uint8_t* ct,
                                 std::uint8_t* secret) = 0;
    virtual int mlkemDecapsulate(qel_crypto_ctx* ctx, const std::uint8_t* seed, const std::uint8_t* ct,
                                 std::uint8_t* secret) = 0;
    virtual int x25519Public(qel_crypto_ctx* ctx, const std::uint8_t* priv, std::uint8_t* pub) = 0;
    virtual int x25519(qel_crypto_ctx* ctx, const std::uint8_t* priv, const std::uint8_t* peer,
                       std::uint8_t* shared) = 0;
};

class LibraryDiagCrypto final : public DiagCrypto {
public:
    qel_crypto_ctx* create() override;
    void destroy(qel_crypto_ctx* ctx) override;
    int random(qel_crypto_ctx* ctx, std::uint8_t* out, std::size_t length) override;
    int mlkemFromSeed(qel_crypto_ctx* ctx, const std::uint8_t* seed, std::uint8_t* pub) override;
    int mlkemEncapsulate(qel_crypto_ctx* ctx, const std::uint8_t* pub, std::uint8_t* ct, std::uint8_t* secret) override;
    int mlkemDecapsulate(qel_crypto_ctx* ctx, const std::uint8_t* seed, const std::uint8_t* ct,
                         std::uint8_t* secret) override;
    int x25519Public(qel_crypto_ctx* ctx, const std::uint8_t* priv, std::uint8_t* pub) override;
    int x25519(qel_crypto_ctx* ctx, const std::uint8_t* priv, const std::uint8_t* peer, std::uint8_t* shared) override;
};

// The store operations the chat-store check makes.
class DiagStore {
public:
    virtual ~DiagStore() = default;
    virtual asio::awaitable<void> appendOutgoing(std::string to, std::string text, std::int64_t at) = 0;
    // Whether the letter's record was written.
    virtual asio::awaitable<bool> storeIncoming(IncomingLetter letter) = 0;
    // The first page of the chat with `peer`, up to `limit` records.
    virtual asio::awaitable<std::vector<StoredMessage>> page(std::string peer, std::int64_t limit) = 0;
    // Whether the closing checkpoint emptied the write-ahead log.
    virtual asio::awaitable<bool> close() = 0;
};

class DiagStoreOpener {
public:
    virtual ~DiagStoreOpener() = default;
    virtual asio::awaitable<std::shared_ptr<DiagStore>> open(asio::any_io_executor executor, ChatStoreFiles files,
                                                             ChatStoreKeys keys) = 0;
    virtual void erase(const ChatStoreFiles& files) = 0;
};

// The encrypted chat store itself.
class ChatStoreDiagOpener final : public DiagStoreOpener {
public:
    asio::awaitable<std::shared_ptr<DiagStore>> open(asio::any_io_executor executor, ChatStoreFiles files,
                                                     ChatStoreKeys keys) override;
    void erase(const ChatStoreFiles& files) override { ChatStore::erase(files); }
};

// What one crypto thread did.
struct DiagCryptoWorker {
    int passed = 0;
    std::vector<std::string> failures;
    double seconds = 0;
};

struct DiagSmokeResult {
    std::vector<std::string> lines;
    bool passed = false;
};

struct DiagSmoke {
    static constexpr int threads = 4;
    static constexpr int iterations = 16;

    static const std::vector<std::string>& outgoing();
    static constexpr const char* reply = "Ответ собеседника: всё в порядке ✅";
    // The scratch store in the diagnostics folder.
    static ChatStoreFiles scratch(const DiagPaths& paths);

    // Never throws: every error becomes lines.
    static asio::awaitable<DiagSmokeResult> chatStore(asio::any_io_executor executor, DiagPaths paths,
                                                      std::shared_ptr<DiagStoreOpener> opener);
    // Blocks until the four threads have finished.
    static DiagSmokeResult crypto(DiagCrypto& library);
    static DiagCryptoWorker worker(DiagCrypto& library, int iterations);
};

// The panel's three actions that do real work: the foreground run, reading
// the journal and the wipe. Blocking steps run on the diagnostics' work
// queue; the caller's coroutine resumes on its own executor.
class DiagRunner {
public:
    struct Parts {
        std::shared_ptr<DiagBackground> background;
        std::shared_ptr<DiagJournal> journal;
        std::shared_ptr<DiagRegistration> registration;
        std::shared_ptr<const DiagBundle> bundle;
        std::shared_ptr<DiagSystem> system;
        std::shared_ptr<KeychainItems> keychain;
        std::shared_ptr<const OwnerAuthenticationPolicy> passcode;
        std::shared_ptr<DiagStoreOpener> store;
        std::shared_ptr<DiagCrypto> crypto;
    };
    explicit DiagRunner(Parts parts) : parts_(std::move(parts)) {}

    // The summary: the start time, ": " and each stage's result.
    asio::awaitable<std::string> runForeground(DiagSystemState state);
    // The whole journal; empty when there is none.
    asio::awaitable<std::string> readJournal();
    // "Проверочные данные стёрты", or what remains.
    asio::awaitable<std::string> wipe();

private:
    template <class F>
    asio::awaitable<std::invoke_result_t<F>> onWork(F work);
    asio::awaitable<void> note(std::vector<std::string> lines);
    std::vector<std::string> protectionStep(const DiagSystemState& state);

    Parts parts_;
};

}  // namespace qel
