/*
 * Runs one TLS client connection as a state machine on an asio strand: resolve, connect, handshake
 * with its own trust verdict, then a greeting exchange or raw streaming. The public coroutines
 * post a step to the strand and park the caller in a Continuation, which a completion handler
 * resumes or terminate() fails. The greeting exchange is blocking code, so it runs on a worker
 * thread that reaches the socket through a TLSByteStream whose callbacks post back to the strand.
 * The connect, handshake and streaming handlers test the state first, because terminate() may have
 * run while they were outstanding.
 */
#include "QELAccountTLS/Connection.h"

#include "QELAccountTLS/AccountTLSError.h"
#include "QELActor/Actor.h"
#include "QELAccountTLS/ByteStream.h"
#include "QELWire/Secret.h"

#include <asio/bind_executor.hpp>
#include <asio/connect.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <chrono>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace qel {

namespace {

using Code = AccountTLSError::Code;
using Clock = std::chrono::steady_clock;
using Done = std::monostate;

// The state only moves forward: fresh, connecting, ready, then greeting to greeted for a check,
// starting to streaming for a session, or ready straight to streaming for beginMeeting(). closed
// can follow any other state and is final.
enum class State { fresh, connecting, ready, greeting, greeted, starting, streaming, closed };

std::exception_ptr errorOf(Code code) { return std::make_exception_ptr(AccountTLSError(code)); }

// Builds the ALPN wire form, each name behind one length byte: "h2" and "http/1.1" take 3 + 9 = 12
// bytes. The length has to fit that byte, so a name may have at most 255 bytes.
Bytes alpnWire(const std::vector<std::string>& ids) {
    Bytes wire;
    for (const std::string& id : ids) {
        wire.push_back(static_cast<std::uint8_t>(id.size()));
        wire.insert(wire.end(), id.begin(), id.end());
    }
    return wire;
}

// i2d_X509 allocates the output itself when given a null pointer, so the bytes are copied out and
// the buffer freed. A failed encoding gives empty bytes.
Bytes derOf(X509* cert) {
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert, &out);
    Bytes der;
    if (n > 0) der.assign(out, out + n);
    OPENSSL_free(out);
    return der;
}

// The session start's blocking pipe over the byte stream.
class StreamPipe : public SessionBytePipe {
public:
    explicit StreamPipe(TLSByteStream& stream) : stream_(stream) {}
    void write(ByteView bytes) override { stream_.write(bytes); }
    std::optional<std::uint8_t> readByte() override { return stream_.readByte(); }

private:
    // Only borrowed: the worker's lambda owns the stream and outlives the pipe.
    TLSByteStream& stream_;
};

// The client context of one connection. Everything here is copied into the
// connection's SSL object when it is made, so it is set before that.
asio::ssl::context clientContext(const AccountTLSConfiguration& configuration) {
    asio::ssl::context ssl(asio::ssl::context::tls_client);
    SSL_CTX* ctx = ssl.native_handle();
    // With onlyTLS13 the lowest and highest version are both 1.3, so a server without it already
    // fails in the handshake.
    SSL_CTX_set_min_proto_version(ctx, configuration.onlyTLS13() ? TLS1_3_VERSION : TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    // Resumption is kept out of the way: a resumed handshake carries no certificates, and the
    // trust hook needs the chain.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    const Bytes alpn =
        alpnWire(configuration.applicationProtocols().value_or(std::vector<std::string>{"h2", "http/1.1"}));
    SSL_CTX_set_alpn_protos(ctx, alpn.data(), static_cast<unsigned>(alpn.size()));
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    ERR_clear_error();
    return ssl;
}

bool isEnd(const asio::error_code& ec) {
    // stream_truncated is a TCP end without TLS's close_notify; it counts as the end of the
    // stream, not as a failure.
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

// A handshake that ended on the protocol version: the server's
// protocol_version alert, or a version it chose that we do not offer. It is
// told apart from a host that cannot be reached.
bool versionRefused(const asio::error_code& ec) {
    if (ec.category() != asio::error::get_ssl_category()) return false;
    // The int holds OpenSSL's packed error. Going through unsigned int keeps a set top bit from
    // being sign-extended into the wider type.
    const auto packed = static_cast<unsigned long>(static_cast<unsigned int>(ec.value()));
    if (ERR_GET_LIB(packed) != ERR_LIB_SSL) return false;
    const int reason = ERR_GET_REASON(packed);
    return reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION || reason == SSL_R_UNSUPPORTED_PROTOCOL;
}

}  // namespace

// All fields below `strand` are touched only on the strand (or, once its
// context has shut down, by OpenConnections below), except the byte stream,
// which guards itself, and `worker`, which only the destructor joins.
struct AccountTLSConnection::Impl : std::enable_shared_from_this<Impl> {
    Impl(const asio::any_io_executor& executor, AccountTLSConfiguration cfg)
        : strand(asio::make_strand(executor)),
          configuration(std::move(cfg)),
          ssl(clientContext(configuration)),
          stream(strand, ssl),
          resolver(strand),
          timer(strand) {
        // The chain is judged by the trust hook alone; it reads the context's hook at verification time.
        SSL_CTX_set_cert_verify_callback(ssl.native_handle(), &Impl::trustHook, this);
        // SSL_VERIFY_PEER makes a 0 from the trust hook abort the handshake; with SSL_VERIFY_NONE
        // a client would carry on regardless.
        SSL_set_verify(stream.native_handle(), SSL_VERIFY_PEER, nullptr);
    }

    ~Impl() {
        // The worker may be blocked in the byte stream, so that is failed before the join below
        // waits for the thread.
        if (byteStream) byteStream->fail(Code::cancelled);
        if (worker.joinable()) {
            // A thread cannot join itself, so if this destructor happens to run on the worker, the
            // thread is detached instead.
            if (worker.get_id() == std::this_thread::get_id()) {
                worker.detach();
            } else {
                worker.join();
            }
        }
    }

    // Members are initialised in declaration order: strand and configuration come before ssl,
    // which reads the settings, and ssl before the stream made from it.
    asio::strand<asio::any_io_executor> strand;
    AccountTLSConfiguration configuration;
    asio::ssl::context ssl;
    asio::ssl::stream<asio::ip::tcp::socket> stream;
    asio::ip::tcp::resolver resolver;
    asio::steady_timer timer;
    // Weak because the connection owns this Impl; a strong pointer here would keep both alive for
    // good.
    std::weak_ptr<AccountTLSConnection> owner;

    State state = State::fresh;
    // Set by terminate() alone and never replaced, so later callers get the error that ended the
    // connection.
    std::optional<Code> terminal;
    std::optional<TLSVerifiedPeer> peer;
    // Why the trust hook refused. The handshake's own error tells only that verification failed,
    // so handshaken() prefers this code.
    std::optional<Code> trustFailure;
    std::optional<std::string> version;
    std::uint64_t timerID = 0;
    // Also compared directly by the steps it bounds, since a step can finish late but before the
    // timer's handler has run.
    std::optional<Clock::time_point> deadline;
    std::shared_ptr<TLSByteStream> byteStream;
    std::thread worker;

    // Parked callers, one slot for each of these operations. terminate() fails all five, so
    // whoever waits here learns of the end.
    Continuation<Done> connecting;
    Continuation<AccountTLSCheckResult> greeting;
    Continuation<std::shared_ptr<AccountTLSSession>> starting;
    Continuation<std::optional<Bytes>> reading;
    Continuation<Done> writing;

    // Bytes the session start received beyond the greeting; beginRead() hands them out before it
    // turns to the socket.
    Bytes leftover;
    bool streamEOF = false;
    bool streamFailed = false;
    std::array<std::uint8_t, maxChunk> startBuffer{};
    std::array<std::uint8_t, maxChunk> readBuffer{};

    // The error for a call made in the wrong state: the recorded one after the end, otherwise
    // busy. A second startSession() while the first still runs gets busy.
    Code refusal() const { return terminal.value_or(Code::busy); }

    // The handshake's whole verdict. Runs on the strand, inside the handshake.
    static int trustHook(X509_STORE_CTX* store, void* arg) {
        auto* self = static_cast<Impl*>(arg);
        std::vector<Bytes> chain;
        if (X509* leaf = X509_STORE_CTX_get0_cert(store)) chain.push_back(derOf(leaf));
        if (STACK_OF(X509)* rest = X509_STORE_CTX_get0_untrusted(store)) {
            for (int i = 0; i < sk_X509_num(rest); ++i) {
                Bytes der = derOf(sk_X509_value(rest, i));
                if (!chain.empty() && der == chain.front()) continue;
                chain.push_back(std::move(der));
            }
        }
        return self->decideTrust(chain) ? 1 : 0;
    }

    bool decideTrust(const std::vector<Bytes>& chain) {
        if (state != State::connecting) return false;
        // Checked before the evaluation, so a chain that arrives too late is reported as timeout
        // whatever it contains.
        if (!deadline || Clock::now() >= *deadline) {
            trustFailure = Code::timeout;
            return false;
        }
        // This is called from OpenSSL's C code, which exceptions must not cross, so a failed
        // evaluation becomes a code and a plain false.
        try {
            // Certificate validity is given in calendar time, so this reads the wall clock, while
            // the deadlines use the steady clock.
            const double now =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
            peer = TLSTrustEvaluator::evaluate(chain, configuration, now);
            return true;
        } catch (const AccountTLSError& e) {
            trustFailure = e.code();
        } catch (...) {
            trustFailure = Code::authentication;
        }
        return false;
    }

    void arm(Clock::time_point when) {
        disarm();
        const std::uint64_t id = ++timerID;
        deadline = when;
        timer.expires_at(when);
        // The handler holds a weak pointer, so an armed timer does not keep the connection alive.
        // The id tells an old wait from the current one: the first arm() gives its wait id 2, and
        // the disarm() at ready raises timerID to 3, so a late handler with id 2 does nothing.
        timer.async_wait(asio::bind_executor(strand, [weak = weak_from_this(), id](const asio::error_code& ec) {
            if (ec) return;
            auto self = weak.lock();
            if (self && self->timerID == id && self->deadline) self->terminate(Code::timeout);
        }));
    }

    void disarm() {
        // Cancelling cannot recall a handler that is already queued, hence the new id as well.
        ++timerID;
        deadline.reset();
        timer.cancel();
    }

    // The one way the connection ends; the first error stays.
    void terminate(Code error) {
        if (state == State::closed) return;
        // Closed comes before any cancelling, so the handlers that this aborts find the state
        // changed and leave. The test above makes a second call do nothing, which keeps the first
        // error.
        state = State::closed;
        terminal = error;
        disarm();
        if (byteStream) byteStream->fail(error);
        asio::error_code ignored;
        resolver.cancel();
        // The socket is closed directly, with no TLS shutdown exchange to wait for; outstanding
        // socket operations then complete with an error.
        stream.lowest_layer().close(ignored);
        const auto e = errorOf(error);
        connecting.fail(e);
        greeting.fail(e);
        leftover.clear();
        starting.fail(e);
        reading.fail(e);
        writing.fail(e);
    }

    void beginConnect(Continuation<Done> c, Clock::time_point when) {
        if (state != State::fresh) {
            // If the end came before this step ran, the caller gets the error recorded for it.
            c.fail(errorOf(terminal.value_or(Code::cancelled)));
            return;
        }
        connecting = c;
        state = State::connecting;
        arm(when);
        // The server name travels in the ClientHello, so it is set before the handshake. OpenSSL
        // copies the string, and the const_cast only satisfies the parameter type.
        if (!configuration.isIPAddress()) {
            SSL_ctrl(stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     const_cast<char*>(configuration.host().c_str()));
        }
        // numeric_host makes the resolver parse the literal without looking up a name.
        const auto flags = configuration.isIPAddress() ? asio::ip::resolver_base::numeric_host
                                                       : asio::ip::resolver_base::flags();
        // Each handler below owns a shared_ptr, so the Impl lives until the operation in flight
        // has completed.
        resolver.async_resolve(
            configuration.host(), std::to_string(configuration.port()), flags,
            asio::bind_executor(strand, [self = shared_from_this()](const asio::error_code& ec,
                                                                    asio::ip::tcp::resolver::results_type results) {
                // The state is tested before the error: after terminate() the handler typically
                // arrives with an abort error, and the real reason is already on record.
                if (self->state != State::connecting) return;
                if (ec) return self->terminate(Code::connection);
                // Tries the resolved addresses one after another until one connects; the single
                // deadline covers them all.
                asio::async_connect(
                    self->stream.lowest_layer(), results,
                    asio::bind_executor(self->strand, [self](const asio::error_code& cec, const asio::ip::tcp::endpoint&) {
                        if (self->state != State::connecting) return;
                        if (cec) return self->terminate(Code::connection);
                        self->noDelay();
                        self->stream.async_handshake(
                            asio::ssl::stream_base::client,
                            asio::bind_executor(self->strand, [self](const asio::error_code& hec) {
                                self->handshaken(hec);
                            }));
                    }));
            }));
    }

    // A frame longer than one TLS record leaves in several segments; under
    // Nagle's rule the last would wait for the acknowledgement of the ones
    // before, which the server delays while it waits for the whole frame:
    // about 40 ms on every request over 16 KiB.
    //
    // The receive buffer is held to 1 MiB: what a server writes ahead of a
    // reply (a backlog of letters written in one go) is then bounded by it
    // and the server's send buffer, well within what the channel reads on
    // while it looks for the reply, where a buffer the system grows on its
    // own could hold more than that.
    void noDelay() {
        asio::error_code ignored;
        stream.lowest_layer().set_option(asio::ip::tcp::no_delay(true), ignored);
        stream.lowest_layer().set_option(asio::socket_base::receive_buffer_size(receiveBuffer), ignored);
    }
    static constexpr int receiveBuffer = 1 << 20;

    void handshaken(const asio::error_code& ec) {
        if (state != State::connecting) return;
        // ec already carries the error; emptying the thread's OpenSSL queue keeps leftovers from
        // being taken for a later failure.
        ERR_clear_error();
        // The most telling cause wins. A hook that found the deadline passed gives timeout, a
        // protocol_version alert gives protocolFailure, and a reset socket gives connection.
        if (ec) return terminate(trustFailure.value_or(versionRefused(ec) ? Code::protocolFailure : Code::connection));
        if (!deadline || Clock::now() >= *deadline) return terminate(Code::timeout);
        // A completed handshake is not enough: only a passed evaluation in the trust hook fills in
        // peer.
        if (!peer) return terminate(Code::authentication);
        SSL* s = stream.native_handle();
        switch (SSL_version(s)) {
        case TLS1_2_VERSION: version = "TLS1.2"; break;
        case TLS1_3_VERSION: version = "TLS1.3"; break;
        default: return terminate(Code::authentication);
        }
        if (configuration.onlyTLS13() && *version != "TLS1.3") return terminate(Code::authentication);
        // Checked only when a list was configured. Length 0 means the server chose no protocol,
        // which is accepted: with only "h2" configured, no choice passes and "http/1.1" is
        // refused.
        if (const auto& offered = configuration.applicationProtocols()) {
            const unsigned char* chosen = nullptr;
            unsigned length = 0;
            SSL_get0_alpn_selected(s, &chosen, &length);
            if (length > 0) {
                const std::string id(reinterpret_cast<const char*>(chosen), length);
                if (std::find(offered->begin(), offered->end(), id) == offered->end()) {
                    return terminate(Code::authentication);
                }
            }
        }
        // State and timer are settled before the caller is resumed, so the connect timeout cannot
        // strike a connection already handed out.
        state = State::ready;
        disarm();
        connecting.resume(Done{});
    }

    // startSession() and checkGreeting() share everything up to the end.
    void beginStart(bool check) {
        state = check ? State::greeting : State::starting;
        // ioTimeout is in seconds, so 2.5 puts the deadline two and a half seconds ahead. The cast
        // is needed because a floating-point duration does not convert implicitly to the clock's
        // integer ticks. The byte stream and the strand's timer share this one deadline.
        const auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(configuration.ioTimeout()));
        byteStream = TLSByteStream::make(when);
        // The callbacks compare the state with this copy, so a request that arrives after its
        // exchange has ended is answered with an error instead of using the socket.
        const State phase = state;
        // Weak, because the Impl owns the byte stream and the byte stream stores these callbacks:
        // strong captures would form a cycle that is never freed.
        std::weak_ptr<Impl> weakSelf = weak_from_this();
        std::weak_ptr<TLSByteStream> weakStream = byteStream;
        // The TLS stream may be used only on the strand, so the callback merely posts. It carries
        // its own copy of the strand, since the Impl may be gone by then.
        byteStream->setReceive([weakSelf, weakStream, strand = strand, phase] {
            asio::post(strand, [weakSelf, weakStream, phase] {
                auto bytes = weakStream.lock();
                if (!bytes) return;
                auto self = weakSelf.lock();
                if (!self) return bytes->fail(Code::connection);
                if (self->state != phase) return bytes->fail(self->terminal.value_or(Code::connection));
                self->stream.async_read_some(
                    asio::buffer(self->startBuffer),
                    asio::bind_executor(self->strand, [self, bytes](const asio::error_code& ec, std::size_t n) {
                        // Whatever bytes the read brought go along with its end or error in one
                        // call, so neither hides the other.
                        std::optional<Bytes> chunk;
                        if (n > 0) chunk = Bytes(self->startBuffer.begin(), self->startBuffer.begin() + static_cast<std::ptrdiff_t>(n));
                        if (!ec) return bytes->deliver(std::move(chunk), false, std::nullopt);
                        if (isEnd(ec)) return bytes->deliver(std::move(chunk), true, std::nullopt);
                        bytes->deliver(std::move(chunk), false, Code::connection);
                    }));
            });
        });
        byteStream->setSend([weakSelf, strand = strand, phase](Bytes data, TLSByteStream::Completion done) {
            asio::post(strand, [weakSelf, phase, data = std::move(data), done = std::move(done)]() mutable {
                auto self = weakSelf.lock();
                if (!self) return done(Code::connection);
                if (self->state != phase) return done(self->terminal.value_or(Code::connection));
                if (!self->deadline || Clock::now() >= *self->deadline) {
                    // Ending the connection first records timeout as its error before the waiting
                    // side hears of it.
                    self->terminate(Code::timeout);
                    return done(Code::timeout);
                }
                // async_write only borrows the buffer; the handler's share keeps the bytes in
                // place until the write completes.
                auto owned = std::make_shared<Bytes>(std::move(data));
                asio::async_write(self->stream, asio::buffer(*owned),
                                  asio::bind_executor(self->strand, [self, owned, done](const asio::error_code& ec, std::size_t) {
                                      done(ec ? std::optional<Code>(Code::connection) : std::nullopt);
                                  }));
            });
        });
        arm(when);

        // AccountSessionStart blocks in its pipe, and on the strand it would hold up the very
        // handlers that feed it. The worker owns the byte stream but only a weak pointer to the
        // Impl, so it does not keep the connection alive.
        worker = std::thread([bytes = byteStream, weakSelf, strand = strand, check] {
            std::variant<AccountGreeting, Code> outcome = Code::protocolFailure;
            // An exception that leaves a thread's function ends the process, so each one is turned
            // into a code.
            try {
                StreamPipe pipe(*bytes);
                AccountSessionStart start(pipe);
                outcome = start.open();
            } catch (const AccountTLSError& e) {
                outcome = e.code();
            } catch (...) {
                outcome = Code::protocolFailure;
            }
            asio::post(strand, [weakSelf, check, outcome = std::move(outcome)]() mutable {
                if (auto self = weakSelf.lock()) self->finished(check, std::move(outcome));
            });
        });
    }

    void finished(bool check, std::variant<AccountGreeting, Code> outcome) {
        // If terminate() came first, the parked caller already has its error and the outcome is
        // dropped.
        if (state != (check ? State::greeting : State::starting)) return;
        if (!deadline || Clock::now() >= *deadline) return terminate(Code::timeout);
        if (auto* error = std::get_if<Code>(&outcome)) return terminate(*error);
        if (!peer || !version) return terminate(Code::authentication);
        if (check) {
            // From greeted the connection can only be closed: the two starts and beginMeeting()
            // require ready, reads and writes require streaming.
            state = State::greeted;
            disarm();
            greeting.resume(AccountTLSCheckResult{*version, peer->leafSPKIPin});
            return;
        }
        // The server may have sent more than the greeting. Those bytes belong to the session,
        // together with an end or failure seen behind them, so they are taken out before the byte
        // stream is dropped.
        auto rest = byteStream->takeRemainder();
        leftover = std::move(rest.bytes);
        streamEOF = rest.eof;
        streamFailed = rest.failed;
        byteStream.reset();
        state = State::streaming;
        disarm();
        // The session shares the existing connection object. A second object around this Impl
        // would end it when destroyed.
        auto connection = owner.lock();
        if (!connection) return terminate(Code::cancelled);
        starting.resume(std::make_shared<AccountTLSSession>(std::move(std::get<AccountGreeting>(outcome)),
                                                            AccountTLSPeer{*version, peer->leafSPKIPin},
                                                            std::move(connection)));
    }

    void receiveNext() {
        stream.async_read_some(asio::buffer(readBuffer),
                               asio::bind_executor(strand, [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                                   self->received(n, isEnd(ec), ec && !isEnd(ec));
                               }));
    }

    void received(std::size_t n, bool eof, bool failed) {
        if (state != State::streaming || !reading.pending()) return;
        if (n > maxChunk) return terminate(Code::connection);
        if (eof) streamEOF = true;
        if (failed) streamFailed = true;
        // Bytes go out before an end or failure that came with them. With n = 10 and an end, the
        // caller gets the 10 bytes now and, through streamEOF, nothing on the next read.
        if (n > 0) {
            // The slot is emptied before the caller is resumed, so its next read does not find one
            // pending and fail with busy.
            auto c = std::exchange(reading, {});
            c.resume(Bytes(readBuffer.begin(), readBuffer.begin() + static_cast<std::ptrdiff_t>(n)));
            return;
        }
        if (streamFailed) return terminate(Code::connection);
        if (streamEOF) {
            auto c = std::exchange(reading, {});
            c.resume(std::nullopt);
            return;
        }
        // No bytes, no end and no error leave nothing to report, so the caller stays parked and
        // another read starts.
        receiveNext();
    }

    void beginRead(Continuation<std::optional<Bytes>> c) {
        if (state != State::streaming) return void(c.fail(errorOf(refusal())));
        if (reading.pending()) return void(c.fail(errorOf(Code::busy)));
        // The order follows the stream: first the bytes left from the session start, then the
        // failure or end that came after them.
        if (!leftover.empty()) return void(c.resume(std::exchange(leftover, {})));
        if (streamFailed) {
            // Parked first because terminate() answers whoever is in the slot, this caller
            // included.
            reading = c;
            return terminate(Code::connection);
        }
        if (streamEOF) return void(c.resume(std::nullopt));
        reading = c;
        receiveNext();
    }

    // The handler's share of owned keeps the bytes in place during the write, and their deleter
    // wipes them once the last holder lets go.
    void submit(Continuation<Done> c, std::shared_ptr<Bytes> owned) {
        writing = c;
        asio::async_write(stream, asio::buffer(*owned),
                          asio::bind_executor(strand, [self = shared_from_this(), owned, c](const asio::error_code& ec, std::size_t) {
                              if (self->state != State::streaming || !self->writing.sameAs(c) || !c.pending()) return;
                              if (ec) return self->terminate(Code::connection);
                              self->writing = {};
                              c.resume(Done{});
                          }));
    }

    void beginWrite(Continuation<Done> c, std::shared_ptr<Bytes> owned,
                    const std::shared_ptr<TLSWriteAuthorization>& authorization) {
        if (state != State::streaming) return void(c.fail(errorOf(refusal())));
        // Only one asynchronous write may run on an asio TLS stream at a time, so an overlapping
        // one is refused while the first goes on.
        if (writing.pending()) return void(c.fail(errorOf(Code::busy)));
        // An empty write succeeds without asking the authorisation or touching the network.
        if (owned->empty()) return void(c.resume(Done{}));
        if (!authorization) return submit(c, owned);
        try {
            // The write is started from inside the authorisation's call, not after it. The lambda
            // borrows c and owned by reference, so it has to run before that call returns.
            authorization->submitWhileAuthorized([&] { submit(c, owned); });
        } catch (...) {
            // An exception here fails this write alone; the connection is not ended.
            c.fail(std::current_exception());
        }
    }
};

namespace {

using Impl = AccountTLSConnection::Impl;

// The connections made on one execution context, ended when it shuts down.
// A connection keeps the callers it parks, and they keep the connection:
// one whose context ends before its close has run, or with none asked for,
// would otherwise hold itself, its socket and its callers for good.
class OpenConnections final : public asio::execution_context::service {
public:
    // asio finds the service by this id and keeps one instance for each execution context.
    static inline asio::execution_context::id id;

    explicit OpenConnections(asio::execution_context& context) : service(context) {}

    void add(const std::shared_ptr<Impl>& impl) {
        const std::lock_guard hold(lock_);
        // Expired entries are swept at each add, so the list does not grow with every connection
        // ever made.
        std::erase_if(open_, [](const std::weak_ptr<Impl>& entry) { return entry.expired(); });
        open_.push_back(impl);
    }

private:
    // Nothing runs on the context any more, so the strands' state is ours:
    // each connection ends as close() would end it, and what it parked is
    // handed back to the context, which drops it.
    void shutdown() override {
        // Strong references are collected under the lock and used after its release, because
        // terminate() fails parked callers and should not do so with the lock held.
        std::vector<std::shared_ptr<Impl>> ending;
        {
            const std::lock_guard hold(lock_);
            for (const std::weak_ptr<Impl>& entry : open_) {
                if (auto impl = entry.lock()) ending.push_back(std::move(impl));
            }
            open_.clear();
        }
        for (const std::shared_ptr<Impl>& impl : ending) impl->terminate(Code::cancelled);
    }

    std::mutex lock_;
    // Weak, so being listed does not keep a connection alive.
    std::vector<std::weak_ptr<Impl>> open_;
};

// Covers a cancellation that came before the caller parks or, in connect(), after it was resumed.
// The throw answers at once, while the ending is posted because the state belongs to the strand.
asio::awaitable<void> refuseIfCancelled(const std::shared_ptr<Impl>& impl) {
    auto cs = co_await asio::this_coro::cancellation_state;
    if (cs.cancelled() != asio::cancellation_type::none) {
        asio::post(impl->strand, [impl] { impl->terminate(Code::cancelled); });
        throw AccountTLSError(Code::cancelled);
    }
}

// Whether cancelling the caller's task closes the connection.
enum class OnCancel { close, ignore };

// Parks the caller until `begin` (run on the strand) resumes the continuation;
// with OnCancel::close, cancelling the caller closes the connection.
template <class T, class Begin>
asio::awaitable<T> onConnection(std::shared_ptr<Impl> impl, Begin begin, OnCancel cancelling = OnCancel::close) {
    if (cancelling == OnCancel::close) co_await refuseIfCancelled(impl);
    // The posted step owns impl, so it can still run when the connection object has been let go.
    auto install = [impl, begin = std::move(begin)](Continuation<T> c) mutable {
        asio::post(impl->strand, [impl, begin = std::move(begin), c]() mutable { begin(*impl, c); });
    };
    // Handlers posted to one strand run in order, so a cancellation posted after the begin step
    // finds the continuation already parked. With OnCancel::ignore nothing is posted:
    // verifiedPeer() and beginMeeting() answer within their begin step, so there is no long wait
    // to break off.
    auto onCancel = [impl, cancelling](Continuation<T>&) {
        if (cancelling == OnCancel::close) asio::post(impl->strand, [impl] { impl->terminate(Code::cancelled); });
    };
    co_return co_await suspend<T>(std::move(install), std::move(onCancel));
}

}  // namespace

AccountTLSConnection::AccountTLSConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

AccountTLSConnection::~AccountTLSConnection() {
    // The handler's copy of impl_ keeps the Impl alive past this object until terminate() has run
    // on the strand.
    asio::post(impl_->strand, [impl = impl_] { impl->terminate(Code::cancelled); });
}

const AccountTLSConfiguration& AccountTLSConnection::configuration() const { return impl_->configuration; }

asio::awaitable<std::shared_ptr<AccountTLSConnection>> AccountTLSConnection::connect(
    asio::any_io_executor executor, AccountTLSConfiguration configuration) {
    // Fixed before anything is posted, so time spent waiting for the strand counts against
    // connectTimeout too.
    const auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(configuration.connectTimeout()));
    auto impl = std::make_shared<Impl>(executor, std::move(configuration));
    // After the connection's own services, so that it ends before they do.
    asio::use_service<OpenConnections>(asio::query(executor, asio::execution::context)).add(impl);
    // Plain new, because make_shared cannot reach the private constructor.
    std::shared_ptr<AccountTLSConnection> connection(new AccountTLSConnection(impl));
    impl->owner = connection;
    auto begin = [when](Impl& i, Continuation<Done> c) { i.beginConnect(c, when); };
    co_await onConnection<Done>(impl, std::move(begin));
    // A cancellation can arrive between the finished handshake and this line; the connection is
    // then ended instead of handed out.
    co_await refuseIfCancelled(impl);
    co_return std::shared_ptr<AccountTLSConnection>(connection);
}

asio::awaitable<AccountTLSPeer> AccountTLSConnection::verifiedPeer() {
    // Here and in the operations below, self keeps this object alive while the caller waits, since
    // its destructor would end the connection.
    auto self = shared_from_this();
    auto begin = [](Impl& i, Continuation<AccountTLSPeer> c) {
        // From ready on, until the end, the peer can be told. Before that the answer is busy, and
        // after the end it is the recorded error.
        switch (i.state) {
        case State::ready:
        case State::greeting:
        case State::greeted:
        case State::starting:
        case State::streaming:
            if (!i.peer || !i.version) return void(c.fail(errorOf(Code::authentication)));
            c.resume(AccountTLSPeer{*i.version, i.peer->leafSPKIPin});
            return;
        default: c.fail(errorOf(i.refusal()));
        }
    };
    co_return co_await onConnection<AccountTLSPeer>(impl_, std::move(begin), OnCancel::ignore);
}

asio::awaitable<std::shared_ptr<AccountTLSSession>> AccountTLSConnection::startSession() {
    auto self = shared_from_this();
    auto begin = [](Impl& i, Continuation<std::shared_ptr<AccountTLSSession>> c) {
        // No path leads back to ready, so a connection carries at most one greeting exchange,
        // whether for a session or a check.
        if (i.state != State::ready) return void(c.fail(errorOf(i.refusal())));
        // The caller is parked before the exchange begins, so terminate() can reach it from the
        // first moment.
        i.starting = c;
        i.beginStart(false);
    };
    co_return co_await onConnection<std::shared_ptr<AccountTLSSession>>(impl_, std::move(begin));
}

asio::awaitable<AccountTLSCheckResult> AccountTLSConnection::checkGreeting() {
    auto self = shared_from_this();
    auto begin = [](Impl& i, Continuation<AccountTLSCheckResult> c) {
        if (i.state != State::ready) return void(c.fail(errorOf(i.refusal())));
        i.greeting = c;
        i.beginStart(true);
    };
    co_return co_await onConnection<AccountTLSCheckResult>(impl_, std::move(begin));
}

asio::awaitable<std::optional<std::string>> AccountTLSConnection::beginMeeting() {
    auto self = shared_from_this();
    auto begin = [](Impl& i, Continuation<std::optional<std::string>> c) {
        if (i.state != State::ready || !i.peer || !i.version) return void(c.fail(errorOf(i.refusal())));
        // With no session start before it, leftover is empty and both end flags are false, so the
        // first read goes to the socket.
        i.state = State::streaming;
        asio::error_code ec;
        const auto remote = i.stream.lowest_layer().remote_endpoint(ec);
        // An address that cannot be read is not an error: streaming has begun, and the caller
        // simply gets none.
        if (ec) return void(c.resume(std::nullopt));
        c.resume(remote.address().to_string());
    };
    co_return co_await onConnection<std::optional<std::string>>(impl_, std::move(begin), OnCancel::ignore);
}

asio::awaitable<std::optional<Bytes>> AccountTLSConnection::sessionRead() {
    auto self = shared_from_this();
    auto begin = [](Impl& i, Continuation<std::optional<Bytes>> c) { i.beginRead(c); };
    // The default OnCancel::close applies here: cancelling a waiting read ends the whole
    // connection, not just the read.
    co_return co_await onConnection<std::optional<Bytes>>(impl_, std::move(begin));
}

asio::awaitable<void> AccountTLSConnection::sessionWrite(Bytes bytes, std::shared_ptr<TLSWriteAuthorization> authorization) {
    auto self = shared_from_this();
    // What the session writes is its plaintext (requests with their
    // credentials, voice for transcription): wiped once it has gone, and
    // also when it is refused before it goes.
    auto owned = std::shared_ptr<Bytes>(new Bytes(std::move(bytes)), [](Bytes* sent) {
        Secret::wipe(*sent);
        delete sent;
    });
    auto begin = [owned = std::move(owned), authorization = std::move(authorization)](Impl& i,
                                                                                       Continuation<Done> c) mutable {
        // Moved on, so the lambda keeps no share of its own that would delay the wiping.
        i.beginWrite(c, std::move(owned), authorization);
    };
    co_await onConnection<Done>(impl_, std::move(begin));
}

void AccountTLSConnection::close() {
    // Posting lets any thread call this; a repeated call ends at terminate()'s first test.
    asio::post(impl_->strand, [impl = impl_] { impl->terminate(Code::cancelled); });
}

}  // namespace qel
