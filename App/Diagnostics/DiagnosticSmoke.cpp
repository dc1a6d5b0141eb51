/*
 * Runs the tester's full diagnostic and its wipe. runForeground takes three steps in order:
 * protected storage, a scratch chat store written and read back, and the crypto library under
 * several threads; then it submits a background request. Each step returns lines and a verdict
 * instead of stopping the run, and a line naming the next step is flushed to the journal before
 * that step starts, so a run that dies shows where. Store and library are reached through
 * DiagStoreOpener and DiagCrypto, whose real implementations are also here. wipe removes what the
 * steps leave behind.
 */
#include "DiagnosticSmoke.h"

#include "DiagnosticText.h"

#include "QELChatStore/ChatStoreError.h"

#include "QELWire/Descriptor.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sys/random.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <pthread.h>
#include <thread>

namespace qel {

namespace {

// The steady clock does not jump when the wall clock is set, so differences of two readings are
// true durations.
double uptime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string seconds(double value) { return DiagTime::fixed(value, 2) + " с"; }

// A thread of its own with a 1 MiB stack and a name Linux can hold.
class NamedThread {
public:
    // The thread gets a pointer to this object, which is why copying is deleted. It starts in the
    // constructor body, after body_ and name_ are initialised, so run finds both ready.
    NamedThread(std::string name, std::function<void()> body) : body_(std::move(body)), name_(std::move(name)) {
        pthread_attr_t attributes;
        ::pthread_attr_init(&attributes);
        ::pthread_attr_setstacksize(&attributes, 1'048'576);
        started_ = ::pthread_create(&thread_, &attributes, &NamedThread::run, this) == 0;
        ::pthread_attr_destroy(&attributes);
        if (!started_) body_();  // no thread to be had: the work still runs, here
    }
    // Joining here means that whatever the body captured by reference needs to outlive only this
    // object.
    ~NamedThread() {
        if (started_) ::pthread_join(thread_, nullptr);
    }
    NamedThread(const NamedThread&) = delete;
    NamedThread& operator=(const NamedThread&) = delete;

private:
    // Linux allows 15 bytes for a thread name plus the closing zero, and a longer one is refused,
    // hence the cut. "qeldiag.crypto0" is exactly 15, so a two-digit number would lose its last
    // digit. The body must not throw, since nothing above this function could catch it.
    static void* run(void* self) {
        auto* thread = static_cast<NamedThread*>(self);
        ::pthread_setname_np(::pthread_self(), thread->name_.substr(0, 15).c_str());
        thread->body_();
        return nullptr;
    }
    std::function<void()> body_;
    std::string name_;
    pthread_t thread_{};
    bool started_ = false;
};

// getrandom may deliver fewer bytes than asked: if 20 of 32 arrive, the next call asks for 12 at
// offset 20. A signal only repeats the call, other errors throw, and a count of zero returns an
// empty buffer without a call.
Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t n = ::getrandom(out.data() + filled, count - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(n);
    }
    return out;
}

// Erases an earlier store in the scratch folder, then the folder.
void removeStoreFolder(DiagStoreOpener& opener, const ChatStoreFiles& files) {
    struct stat info {};
    // Nothing to remove on a first run. Past this point a failure of erase or remove_all reaches
    // the caller as an exception.
    if (::lstat(files.directory.c_str(), &info) != 0) return;
    opener.erase(files);
    std::filesystem::remove_all(files.directory);
}

// The first value says whether no write-ahead log is left over. SQLite may delete the -wal file on
// close or cut it to zero length, and both count as good. A file of 4096 bytes gives false with
// "НЕ пуст (4096 байт)", and a size that cannot be read counts as false too.
std::pair<bool, std::string> walState(const ChatStoreFiles& files) {
    struct stat info {};
    if (::lstat(files.wal().c_str(), &info) != 0) {
        if (errno == ENOENT) return {true, "нет файла"};
        return {false, "размер не прочитан"};
    }
    if (info.st_size == 0) return {true, "пуст"};
    return {false, "НЕ пуст (" + std::to_string(info.st_size) + " байт)"};
}

// Rethrows the stored exception to sort it by type, so failure must not be null. The payload
// number is added for two store codes only. A system error shows as category and number, such as
// "generic 2" for ENOENT from the generic category; anything else becomes "unknown 0".
std::string errorText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ChatStoreError& e) {
        std::string text = e.what();
        if (e.code() == ChatStoreError::Code::newerVersion || e.code() == ChatStoreError::Code::database) {
            text += "(" + std::to_string(e.payload()) + ")";
        }
        return text;
    } catch (const std::system_error& e) {
        return std::string(e.code().category().name()) + " " + std::to_string(e.code().value());
    } catch (...) {
        return "unknown 0";
    }
}

// Narrows ChatStore to the four operations the smoke check needs. The awaitables are move-only, so
// each one held in a local is moved into its co_await.
class ChatStoreDiag final : public DiagStore {
public:
    explicit ChatStoreDiag(std::shared_ptr<ChatStore> store) : store_(std::move(store)) {}
    asio::awaitable<void> appendOutgoing(std::string to, std::string text, std::int64_t at) override {
        auto op = store_->appendOutgoing(std::move(to), std::move(text), at);
        co_await std::move(op);
    }
    asio::awaitable<bool> storeIncoming(IncomingLetter letter) override {
        auto op = store_->storeIncoming(std::move(letter));
        const IncomingResult result = co_await std::move(op);
        co_return result.recordStored;
    }
    // The peer name is first turned into the store's chat id, because messages are looked up by
    // that id.
    asio::awaitable<std::vector<StoredMessage>> page(std::string peer, std::int64_t limit) override {
        auto chat = store_->chatID(std::move(peer));
        const ChatID id = co_await std::move(chat);
        auto op = store_->messages(id, std::nullopt, limit);
        co_return co_await std::move(op);
    }
    asio::awaitable<bool> close() override {
        auto op = store_->close();
        co_return co_await std::move(op);
    }

private:
    std::shared_ptr<ChatStore> store_;
};

}  // namespace

// The parameters are taken by value because the coroutine body starts only when awaited, and by
// then references to the caller's temporaries could be dead.
asio::awaitable<std::shared_ptr<DiagStore>> ChatStoreDiagOpener::open(asio::any_io_executor executor,
                                                                      ChatStoreFiles files, ChatStoreKeys keys) {
    auto op = ChatStore::open(std::move(executor), std::move(files), std::move(keys));
    std::shared_ptr<ChatStore> store = co_await std::move(op);
    co_return std::make_shared<ChatStoreDiag>(std::move(store));
}

// The texts mix Cyrillic with emoji made of several code points, such as a skin tone, a variation
// selector and a flag, so a store that altered the bytes would fail the comparison. Their order
// matters too, since the page is compared as a whole list.
const std::vector<std::string>& DiagSmoke::outgoing() {
    static const std::vector<std::string> texts = {
        "Привет! Это проверка хранилища 🙂",
        "Съешь же ещё этих мягких французских булок, да выпей чаю ☕️",
        "Эмодзи: 👍🏽 ❤️ 🧪 🇷🇺 — и кириллица: ЁЖ, щука, йод",
    };
    return texts;
}

// Used both by the check and by wipe, so the two agree on which folder holds the scratch store.
ChatStoreFiles DiagSmoke::scratch(const DiagPaths& paths) {
    ChatStoreFiles files;
    files.directory = paths.chatStoreSmoke();
    files.protection = ChatFileProtection::complete;
    files.excludeFromBackup = true;
    files.attributes = std::make_shared<DiskChatFileAttributes>();
    return files;
}

// Writes the outgoing texts and one incoming reply to a new store, reads them back, closes the
// store and inspects what the close left on disk. A failure inside the main block ends up in the
// returned lines, not in an exception, so the caller can go on to the next step.
asio::awaitable<DiagSmokeResult> DiagSmoke::chatStore(asio::any_io_executor executor, DiagPaths paths,
                                                      std::shared_ptr<DiagStoreOpener> opener) {
    const double start = uptime();
    const ChatStoreFiles files = scratch(paths);
    std::shared_ptr<DiagStore> store;
    std::exception_ptr failure;
    DiagSmokeResult out;
    try {
        paths.prepareFolder();
        // A run that was cut off may have left a store behind; its messages would otherwise appear
        // in the page and spoil the comparison.
        removeStoreFolder(*opener, files);
        Bytes key = randomBytes(32);
        auto opening = opener->open(executor, files, ChatStoreKeys{"qeldiag", key});
        // The key is made for this one run and kept nowhere. The local buffer is wiped before the
        // coroutine suspends, so it does not linger in the frame while the store opens.
        qel_crypto_cleanse(key.data(), key.size());
        store = co_await std::move(opening);
        const std::int64_t t = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
        for (std::size_t i = 0; i < outgoing().size(); ++i) {
            // The times rise in the order of the expected list: t, t+1 and t+2 here, then t+10 for
            // the reply.
            auto append = store->appendOutgoing("diag_peer", outgoing()[i], t + static_cast<std::int64_t>(i));
            co_await std::move(append);
        }
        IncomingRecord record;
        record.peer = "diag_peer";
        record.id = randomBytes(16);
        record.direction = RecordDirection::incoming;
        record.at = t + 10;
        record.content.kind = "text";
        record.content.text = reply;
        record.countsUnread = true;
        IncomingLetter letter;
        letter.receivedAt = t + 10;
        letter.record = std::move(record);
        auto storing = store->storeIncoming(std::move(letter));
        const bool written = co_await std::move(storing);
        // The limit of 50 lies well above the four messages written, so a surplus message would
        // show up and fail the match.
        auto reading = store->page("diag_peer", 50);
        const std::vector<StoredMessage> page = co_await std::move(reading);
        std::vector<std::string> texts;
        for (const StoredMessage& message : page) {
            // A message without content or text gets a placeholder, which makes the lists differ
            // instead of reading an empty optional.
            texts.push_back(message.content && message.content->text ? *message.content->text : "<не открылось>");
        }
        std::vector<std::string> expected = outgoing();
        expected.push_back(reply);
        const bool match = texts == expected;
        auto closing = store->close();
        const bool checkpoint = co_await std::move(closing);
        // The last use of the store ends here, before the log file is measured, so that the size
        // seen is the one left after closing.
        store.reset();
        const auto [walEmpty, walText] = walState(files);
        opener->erase(files);
        // removeStoreFolder calls erase again if the folder is still there, so an opener has to
        // accept files it has already erased.
        removeStoreFolder(*opener, files);
        // The checkpoint answer is only reported. The verdict rests on the reply being stored, the
        // texts matching and the log being absent or empty.
        out.passed = written && match && walEmpty;
        out.lines = {
            "ChatStore: записано " + std::to_string(expected.size()) + ", прочитано " + std::to_string(page.size()) +
                ", " + (match ? "совпадает" : "НЕ совпадает") + "; входящее записано: " + (written ? "да" : "нет"),
            std::string("ChatStore: закрыт (checkpoint TRUNCATE: ") + (checkpoint ? "да" : "нет") + "); -wal: " +
                walText + "; хранилище стёрто",
            std::string("ChatStore: итог ") + (out.passed ? "пройден" : "НЕ пройден") + ", " +
                seconds(uptime() - start),
        };
        co_return out;
    } catch (...) {
        // co_await is not allowed inside a catch block, so the exception is kept and the cleanup,
        // which has to await the close, follows after it.
        failure = std::current_exception();
    }
    // Set only if the store opened and the failure came before it was released. Each cleanup step
    // below has its own try, so one that fails does not keep the next from running, and the first
    // failure remains the one reported.
    if (store) {
        try {
            auto closing = store->close();
            co_await std::move(closing);
        } catch (...) {
        }
        store.reset();
    }
    try {
        opener->erase(files);
    } catch (...) {
    }
    try {
        removeStoreFolder(*opener, files);
    } catch (...) {
    }
    out.passed = false;
    out.lines = {"ChatStore: ОШИБКА " + errorText(failure), "ChatStore: итог НЕ пройден, " + seconds(uptime() - start)};
    co_return out;
}

qel_crypto_ctx* LibraryDiagCrypto::create() { return qel_crypto_create(); }
void LibraryDiagCrypto::destroy(qel_crypto_ctx* ctx) { qel_crypto_destroy(ctx); }
int LibraryDiagCrypto::random(qel_crypto_ctx* ctx, std::uint8_t* out, std::size_t length) {
    return qel_crypto_random(ctx, out, length);
}
int LibraryDiagCrypto::mlkemFromSeed(qel_crypto_ctx* ctx, const std::uint8_t* seed, std::uint8_t* pub) {
    return qel_crypto_mlkem1024_from_seed(ctx, seed, pub);
}
// 1568 is the length in bytes of an ML-KEM-1024 public key, and the ciphertext has the same
// length; callers must supply buffers of that size, and 32 bytes for the secret.
int LibraryDiagCrypto::mlkemEncapsulate(qel_crypto_ctx* ctx, const std::uint8_t* pub, std::uint8_t* ct,
                                        std::uint8_t* secret) {
    return qel_crypto_mlkem1024_encapsulate(ctx, pub, 1568, ct, secret);
}
// Takes the 64-byte seed in place of an expanded private key, so the seed is all a caller has to
// keep and wipe.
int LibraryDiagCrypto::mlkemDecapsulate(qel_crypto_ctx* ctx, const std::uint8_t* seed, const std::uint8_t* ct,
                                        std::uint8_t* secret) {
    return qel_crypto_mlkem1024_decapsulate(ctx, seed, ct, 1568, secret);
}
int LibraryDiagCrypto::x25519Public(qel_crypto_ctx* ctx, const std::uint8_t* priv, std::uint8_t* pub) {
    return qel_crypto_x25519_public(ctx, priv, pub);
}
int LibraryDiagCrypto::x25519(qel_crypto_ctx* ctx, const std::uint8_t* priv, const std::uint8_t* peer,
                              std::uint8_t* shared) {
    return qel_crypto_x25519(ctx, priv, peer, shared);
}

// Runs count rounds on a context of its own, so no two threads share one. With a context, passed
// and the number of failures add up to count; without one the result is a single failure and no
// passed round.
DiagCryptoWorker DiagSmoke::worker(DiagCrypto& library, int count) {
    const double start = uptime();
    DiagCryptoWorker out;
    qel_crypto_ctx* ctx = library.create();
    if (ctx == nullptr) {
        out.failures.push_back("qel_crypto_create");
        return out;
    }
    // Allocated once, zero-filled once; secrets are wiped at the end.
    std::vector<std::uint8_t> noise(1024), seed(64), pub(1568), ct(1568), sent(32), received(32);
    std::vector<std::uint8_t> privA(32), privB(32), pubA(32), pubB(32), sharedA(32), sharedB(32);
    for (int i = 0; i < count; ++i) {
        // Returns null for a good round, otherwise a string literal, which stays valid after the
        // call. The first fault ends the round.
        const auto step = [&]() -> const char* {
            // A generator that reports success but leaves the buffer all zero is caught as well;
            // 1024 random bytes are practically never all zero.
            if (library.random(ctx, noise.data(), noise.size()) != 1 ||
                std::all_of(noise.begin(), noise.end(), [](std::uint8_t b) { return b == 0; })) {
                return "случайные байты";
            }
            if (library.random(ctx, seed.data(), seed.size()) != 1 ||
                library.mlkemFromSeed(ctx, seed.data(), pub.data()) != 1 ||
                library.mlkemEncapsulate(ctx, pub.data(), ct.data(), sent.data()) != 1 ||
                library.mlkemDecapsulate(ctx, seed.data(), ct.data(), received.data()) != 1) {
                return "ML-KEM-1024: вызов не удался";
            }
            // ML-KEM answers a wrong ciphertext with a different secret rather than an error, so a
            // successful return proves nothing until the two secrets are compared.
            if (sent != received) return "ML-KEM-1024: секреты различаются";
            // Both sides of one exchange: A's private key with B's public key must give the same
            // secret as B's private key with A's public key.
            if (library.random(ctx, privA.data(), 32) != 1 || library.random(ctx, privB.data(), 32) != 1 ||
                library.x25519Public(ctx, privA.data(), pubA.data()) != 1 ||
                library.x25519Public(ctx, privB.data(), pubB.data()) != 1 ||
                library.x25519(ctx, privA.data(), pubB.data(), sharedA.data()) != 1 ||
                library.x25519(ctx, privB.data(), pubA.data(), sharedB.data()) != 1) {
                return "X25519: вызов не удался";
            }
            if (sharedA != sharedB) return "X25519: секреты различаются";
            return nullptr;
        };
        // A failed round does not end the loop, so the result tells a single slip from a steady
        // fault.
        if (const char* failure = step()) {
            out.failures.emplace_back(failure);
        } else {
            ++out.passed;
        }
    }
    out.seconds = uptime() - start;
    // The seed, private keys and shared secrets are wiped. The noise block, public keys and
    // ciphertext are left out because they protect nothing.
    for (auto* secret : {&seed, &sent, &received, &privA, &privB, &sharedA, &sharedB}) {
        qel_crypto_cleanse(secret->data(), secret->size());
    }
    library.destroy(ctx);
    return out;
}

// Several workers use the one library object at the same time, so a DiagCrypto has to take
// concurrent calls on different contexts.
DiagSmokeResult DiagSmoke::crypto(DiagCrypto& library) {
    const double start = uptime();
    std::mutex lock;
    // Sized before any thread starts, so a worker only fills its own slot and the vector never
    // moves under it.
    std::vector<DiagCryptoWorker> items(threads);
    {
        std::vector<std::unique_ptr<NamedThread>> running;
        for (int n = 0; n < threads; ++n) {
            // n is captured by value because the loop changes it while threads are already
            // running; the rest is captured by reference and outlives them, since the block's end
            // joins them.
            running.push_back(std::make_unique<NamedThread>("qeldiag.crypto" + std::to_string(n), [&, n] {
                // The rounds run outside the lock; holding it here would make the threads take
                // turns and defeat the purpose.
                DiagCryptoWorker result = worker(library, iterations);
                const std::lock_guard hold(lock);
                items[static_cast<std::size_t>(n)] = std::move(result);
            }));
        }
    }  // every thread joined
    const std::lock_guard hold(lock);
    int total = 0;
    for (const DiagCryptoWorker& item : items) total += item.passed;
    DiagSmokeResult out;
    // One failed round on one thread is enough to fail the whole, and a worker that got no context
    // adds nothing to the total.
    out.passed = total == threads * iterations;
    out.lines.push_back("qel_crypto: " + std::to_string(threads) + " потока одновременно, по " +
                        std::to_string(iterations) + " кругов; пройдено " + std::to_string(total) + " из " +
                        std::to_string(threads * iterations));
    for (int n = 0; n < threads; ++n) {
        const DiagCryptoWorker& item = items[static_cast<std::size_t>(n)];
        std::string line = "qel_crypto поток " + std::to_string(n) + ": " + std::to_string(item.passed) + "/" +
                           std::to_string(iterations) + ", " + seconds(item.seconds);
        if (!item.failures.empty()) {
            line += "; ошибок " + std::to_string(item.failures.size()) + ", первая: " + item.failures.front();
        }
        out.lines.push_back(std::move(line));
    }
    out.lines.push_back(std::string("qel_crypto: итог ") + (out.passed ? "пройден" : "НЕ пройден") + ", " +
                        seconds(uptime() - start));
    return out;
}

template <class F>
asio::awaitable<std::invoke_result_t<F>> DiagRunner::onWork(F work) {
    const asio::any_io_executor caller = co_await asio::this_coro::executor;
    auto there = asio::post(parts_.background->work().executor(), asio::use_awaitable);
    co_await std::move(there);
    // A void result cannot be kept in a variable over the second await, so the two cases are
    // written apart.
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        work();
        auto back = asio::post(caller, asio::use_awaitable);
        co_await std::move(back);
    } else {
        auto result = work();
        auto back = asio::post(caller, asio::use_awaitable);
        co_await std::move(back);
        co_return result;
    }
}

// Returns only after the flush, so a step that starts after this call finds its announcement
// already handed to the journal.
asio::awaitable<void> DiagRunner::note(std::vector<std::string> lines) {
    auto writing = onWork([this, lines = std::move(lines)]() mutable {
        parts_.journal->append(std::move(lines));
        parts_.journal->flush();
    });
    co_await std::move(writing);
}

// Arms the background check first, then creates and probes the four protected items. A failure to
// arm only yields a line of its own, and the measurements go on.
std::vector<std::string> DiagRunner::protectionStep(const DiagSystemState& state) {
    const DiagPaths& paths = parts_.journal->paths();
    std::vector<std::string> lines;
    try {
        paths.prepareFolder();
        // An old marker is removed first because the O_EXCL open below accepts only a name that
        // does not exist yet; a marker that was never there is fine.
        if (::unlink(paths.armed().c_str()) != 0 && errno != ENOENT) {
            throw std::system_error(errno, std::generic_category(), "unlink");
        }
        {
            Descriptor fd(::open(paths.armed().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd.get() < 0) throw std::system_error(errno, std::generic_category(), "open");
            static constexpr char marker[] = "armed\n";
            // The array has 7 bytes with its closing zero, and 6 are written. The background check
            // looks only at whether the file exists, not at its text.
            if (::write(fd.get(), marker, 6) != 6) throw std::system_error(errno, std::generic_category(), "write");
        }
        paths.mark(paths.armed());
        lines.emplace_back("  проверка включена кнопкой (отметка записана)");
    } catch (const std::system_error& e) {
        lines.push_back("  проверка НЕ включена (отметка не записана): " + DiagProtection::describe(e));
    } catch (...) {
        lines.emplace_back("  проверка НЕ включена (отметка не записана): unknown 0");
    }
    lines.push_back("  сборка " + DiagDevice::build(*parts_.bundle) + "; " + parts_.registration->summary());
    lines.push_back(std::string("  данные под защитой доступны (isProtectedDataAvailable): ") +
                    (state.protectedDataAvailable ? "да" : "нет"));
    lines.push_back("  код-пароль: " + DiagPasscode::state(*parts_.passcode));
    DiagProtection protection(paths, parts_.keychain);
    for (const std::string& line : protection.create()) lines.push_back("  " + line);
    // Must follow create, since the probe reads back the items that create has just made.
    const DiagProtection::Probe probe = protection.probe();
    for (const std::string& line : probe.lines) lines.push_back("  " + line);
    // runForeground looks for this exact line with 4 in it, so the wording and the two leading
    // spaces have to change in both places together.
    lines.push_back("  уровни защиты: доступно " + std::to_string(probe.available) + " из 4");
    return lines;
}

// The state was read by the caller and serves all the steps, so the report and the request
// describe the same moment. The wall clock gives the stamp and uptime the duration.
asio::awaitable<std::string> DiagRunner::runForeground(DiagSystemState state) {
    const double started = parts_.system->now();
    const double start = parts_.system->uptime();
    const std::string stamp = DiagTime::stamp(started);
    std::vector<std::string> summary;

    auto opening = note({stamp + " [на экране] «Запустить»", "  … начинаю: уровни защиты"});
    co_await std::move(opening);

    auto protecting = onWork([this, state] { return protectionStep(state); });
    std::vector<std::string> lines = co_await std::move(protecting);
    // The verdict is taken from the text itself: only a line equal to this one, character for
    // character, counts as all four available.
    const bool allLevels = std::find(lines.begin(), lines.end(), "  уровни защиты: доступно 4 из 4") != lines.end();
    summary.emplace_back(allLevels ? "уровни защиты: 4 из 4" : "уровни защиты: есть ошибки");
    lines.emplace_back("  … начинаю: хранилище ChatStore");
    auto protectionNote = note(std::move(lines));
    co_await std::move(protectionNote);

    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    // Awaited directly and not through onWork, so the store works on this coroutine's own
    // executor.
    auto storing = DiagSmoke::chatStore(executor, parts_.journal->paths(), parts_.store);
    const DiagSmokeResult store = co_await std::move(storing);
    summary.emplace_back(store.passed ? "хранилище: пройдено" : "хранилище: ошибка");
    // The vector was moved into note above; clearing gives it a known empty state before it is
    // filled again.
    lines.clear();
    for (const std::string& line : store.lines) lines.push_back("  " + line);
    lines.push_back("  … начинаю: qel_crypto на " + std::to_string(DiagSmoke::threads) + " потоках");
    auto storeNote = note(std::move(lines));
    co_await std::move(storeNote);

    auto checking = onWork([this] { return DiagSmoke::crypto(*parts_.crypto); });
    const DiagSmokeResult crypto = co_await std::move(checking);
    summary.emplace_back(crypto.passed ? "шифрование: пройдено" : "шифрование: ошибка");

    std::vector<std::string> last;
    for (const std::string& line : crypto.lines) last.push_back("  " + line);
    // The request is submitted whatever the checks found. schedule only returns its line, so the
    // line has to be added to the block here.
    auto scheduling = onWork([this, state] { return parts_.background->schedule("после «Запустить»", state); });
    const std::string request = co_await std::move(scheduling);
    last.push_back("  " + request);
    // Three passed steps join into "уровни защиты: 4 из 4; хранилище: пройдено; шифрование:
    // пройдено".
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
        return text;
    };
    last.push_back("  итог: " + joined(summary));
    last.push_back("  конец: длилось " + seconds(parts_.system->uptime() - start));
    // Does what note does, but also brings back the journal's last failure from the same piece of
    // work.
    auto finishing = onWork([this, last = std::move(last)]() mutable {
        parts_.journal->append(std::move(last));
        parts_.journal->flush();
        return parts_.journal->lastFailure();
    });
    const std::optional<std::string> failure = co_await std::move(finishing);
    // A journal that could not be written cannot report this itself, so the failure goes only into
    // the summary returned to the caller.
    if (failure) summary.push_back("журнал НЕ записан (" + *failure + ")");
    co_return stamp + ": " + joined(summary);
}

asio::awaitable<std::string> DiagRunner::readJournal() {
    // A journal that yields nothing to read comes back as empty text, so the caller has no
    // separate case to handle.
    auto reading = onWork([this] { return parts_.journal->read().value_or(""); });
    co_return co_await std::move(reading);
}

// Goes on past a piece that cannot be removed and collects its name, so one failure does not keep
// the others from being erased.
asio::awaitable<std::string> DiagRunner::wipe() {
    auto wiping = onWork([this] {
        const DiagPaths& paths = parts_.journal->paths();
        std::vector<std::string> left;
        // The marker goes first: a background run that starts from here on finds itself unarmed
        // and writes nothing new while the rest is deleted.
        if (::unlink(paths.armed().c_str()) != 0 && errno != ENOENT) left.emplace_back("отметка «включена»");
        parts_.background->cancel();
        for (const DiagLevel level : DiagLevels::all) {
            const std::int32_t status = parts_.keychain->deleteMatching(DiagKeychain::identity(DiagLevels::service(level)));
            // An item that does not exist counts as erased, so wiping twice, or before any run,
            // still reports success.
            if (status != Keychain::success && status != Keychain::itemNotFound) {
                left.push_back("запись Keychain «" + DiagLevels::name(level) + "»");
            }
        }
        parts_.journal->exclusive([&] {
            struct stat info {};
            // Leaves only this inner block: without a folder there is nothing more to delete, and
            // the result text is still built below.
            if (::lstat(paths.folder().c_str(), &info) != 0) return;
            // The store gets its own erase while its files still exist, before the whole folder is
            // removed.
            if (::lstat(paths.chatStoreSmoke().c_str(), &info) == 0) {
                try {
                    parts_.store->erase(DiagSmoke::scratch(paths));
                } catch (...) {
                    // The folder goes below anyway.
                }
            }
            std::error_code error;
            // This overload reports through error instead of throwing, so a folder that cannot be
            // fully removed becomes an entry in the list.
            std::filesystem::remove_all(paths.folder(), error);
            if (error) left.emplace_back("папка qel-diag");
        });
        std::string text;
        // A marker and a folder left over give "Стёрто не всё: отметка «включена», папка
        // qel-diag".
        for (const std::string& piece : left) text += (text.empty() ? "" : ", ") + piece;
        return left.empty() ? std::string("Проверочные данные стёрты") : "Стёрто не всё: " + text;
    });
    co_return co_await std::move(wiping);
}

}  // namespace qel
