/*
 * Serves the speech paths over TLS, one HTTP/1.1 request per connection. acceptLoop() gives each
 * admitted socket an Exchange, whose run() starts a watcher for the deadline and then life():
 * handshake, head, scripted fault if there is one, route, answer. Ticket and fault lookups hop to
 * the hub's strand and engine calls to worker pools, while the connection waits without holding a
 * thread and resumes on its own strand. However life() ends, stop() closes the socket and gives
 * the seat back.
 */
#include "Speech/SpeechHost.h"

#include "Speech/SpeechAvatars.h"
#include "Speech/SpeechRequest.h"
#include "Speech/SpeechWav.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>

namespace qel::stand {

namespace {

using asio::ip::tcp;
using Stream = asio::ssl::stream<tcp::socket>;

// How long a closing connection may take to read what the client still
// sends and to say goodbye.
constexpr double kClosingSeconds = 10;

// The largest bodies the clients take, by path: an answer one byte longer
// is the oversized fault.
constexpr std::int64_t kVoicesLimit = 65536;
constexpr std::int64_t kAvatarLimit = 524288;
constexpr std::int64_t kAudioLimit = 16777216;
constexpr std::int64_t kTextLimit = 262144;

// An answer before it is framed. speak() and transcribe() return status 0 when the stream ends
// inside the body.
struct Reply {
    int status = 200;
    std::string type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> fields;
};

// A status without a case still goes out, as "Unknown", so a new status in a Reply needs a case
// here.
const char* reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

Reply problem(int status, std::string_view what) {
    Reply r{status, "application/json", nlohmann::json{{"error", std::string(what)}}.dump(), {}};
    // HTTP requires a challenge field with 401 and an Allow field with 405.
    if (status == 401) r.fields.emplace_back("WWW-Authenticate", "Bearer");
    if (status == 405) r.fields.emplace_back("Allow", "GET, POST");
    return r;
}

// Without a length the head announces chunked framing, and the caller must frame the body with
// chunkedOf(). The connection is always announced as closing, since an Exchange reads one request.
std::string headOf(const Reply& r, std::optional<std::int64_t> length) {
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reasonOf(r.status) + "\r\n";
    if (!r.type.empty()) head += "Content-Type: " + r.type + "\r\n";
    head += length ? "Content-Length: " + std::to_string(*length) + "\r\n" : "Transfer-Encoding: chunked\r\n";
    for (const auto& [name, value] : r.fields) head += name + ": " + value + "\r\n";
    head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    return head;
}

// The body in chunks of growing size, each with an extension, then the last
// chunk with one of its own and a trailer field.
std::string chunkedOf(std::string_view body) {
    std::string out;
    // Sizes run 7, 21, 63 and on up to 60000. The loop moves `at` by the old size before tripling
    // it, so a 20-byte body gives pieces of 7 and 13, headed "7;piece=0" and "d;piece=7".
    std::size_t size = 7;
    for (std::size_t at = 0; at < body.size(); at += size, size = std::min<std::size_t>(size * 3, 60000)) {
        const std::string_view piece = body.substr(at, size);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%zx", piece.size());
        out += std::string(hex) + ";piece=" + std::to_string(at) + "\r\n";
        out += piece;
        out += "\r\n";
    }
    out += "0;last=\"yes\"\r\nX-Stand-Trailer: done\r\n\r\n";
    return out;
}

// "Audio/WAV ; v=1" becomes "audio/wav": the parameters go first, then the blanks before them,
// then the case. A missing header gives an empty string, which matches no accepted type.
std::string mediaType(const SpeechRequest& request) {
    std::string type = request.header("content-type").value_or("");
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    // The cast matters: tolower is undefined for a negative char.
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

// Counts the UTF-8 bytes that are not continuation bytes (10xxxxxx), one for each scalar: "é" is
// C3 A9 and counts 1.
std::size_t scalarsOf(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// True for an empty string as well, so speak() refuses "" just like spaces.
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Picks http/1.1 from the client's ALPN list, whose entries are a length byte and a name. With h2
// listed first, `at` steps from 0 to 3 and the match is there. OpenSSL calls this only when the
// client sent a list, so a client without ALPN still connects.
int selectProtocol(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in, unsigned int inLength,
                   void*) {
    static constexpr unsigned char kWanted[] = {'h', 't', 't', 'p', '/', '1', '.', '1'};
    for (unsigned int at = 0; at < inLength;) {
        const unsigned int size = in[at];
        // An entry that claims more bytes than remain ends the search before anything past the
        // list is read.
        if (at + 1 + size > inLength) break;
        if (size == sizeof kWanted && std::equal(kWanted, kWanted + size, in + at + 1)) {
            *out = in + at + 1;
            *outLength = static_cast<unsigned char>(size);
            return SSL_TLSEXT_ERR_OK;
        }
        at += 1 + size;
    }
    // With no common protocol the handshake ends in an alert instead of going on without one.
    return SSL_TLSEXT_ERR_ALERT_FATAL;
}

// Ends the spawned coroutines: a null error is a normal finish, and system errors, such as those
// of a closed socket, are dropped without a log line.
void logFailure(const char* what, std::exception_ptr error) {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error&) {
    } catch (const std::exception& e) {
        std::cerr << "qel-stand: speech " << what << ": " << e.what() << std::endl;
    }
}

}  // namespace

// One connection: the handshake, one request, its answer, the close.
class SpeechHost::Exchange final : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(tcp::socket socket, SpeechHost& host)
        : strand_(socket.get_executor()), stream_(std::move(socket), host.tls_), host_(host), deadline_(strand_) {
        // The seat is taken at the accept, so connections still in their handshake count against
        // the limit too.
        host_.open_ += 1;
    }
    // Covers an exchange destroyed before stop() ran; after stop() this changes nothing.
    ~Exchange() { leaveSeat(); }

    asio::any_io_executor executor() const { return strand_; }

    asio::awaitable<void> run() {
        auto self = shared_from_this();
        // Must come before watch(): a timer never set has the clock's zero time as its expiry,
        // which watch() would take for a deadline already passed.
        arm(host_.options_.handshakeDeadline);
        asio::co_spawn(strand_, [self]() { return self->watch(); }, [](std::exception_ptr e) { logFailure("watch", e); });
        try {
            auto living = life();
            co_await std::move(living);
        } catch (const std::system_error&) {
            // The client went away, or a deadline closed the socket.
        } catch (const std::exception& e) {
            // Other exceptions, such as a failed synthesis, are logged, and the connection closes
            // without an answer.
            std::cerr << "qel-stand: speech: " << e.what() << std::endl;
        }
        // Also releases watch(), which holds its own reference and would otherwise keep the
        // exchange alive until the deadline.
        stop();
    }

private:
    // Closes the connection when its deadline passes. arm() moves the expiry, which cancels the
    // wait below; the loop then sees an expiry in the future and waits anew.
    asio::awaitable<void> watch() {
        auto self = shared_from_this();
        while (open_) {
            if (deadline_.expiry() <= std::chrono::steady_clock::now()) {
                stop();
                co_return;
            }
            // Not examined: open_ and the expiry tell the loop whether it woke for a stop, a new
            // deadline or a timeout.
            asio::error_code moved;
            co_await deadline_.async_wait(asio::redirect_error(asio::use_awaitable, moved));
        }
    }

    // Replaces the current deadline. Reads and writes do not renew it, so a phase has to finish
    // within its time however steadily bytes arrive.
    void arm(double seconds) {
        deadline_.expires_after(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
    }

    void stop() {
        if (!open_) return;
        // Set first, so that a second call returns at once and watch() leaves its loop.
        open_ = false;
        // Before the close, so a client that saw the end finds the seat free.
        leaveSeat();
        asio::error_code ignored;
        // Closing beneath the TLS layer makes pending reads and writes fail, which lets life()
        // unwind.
        stream_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.next_layer().close(ignored);
        deadline_.cancel();
    }

    // The connection no longer counts against the limit; once.
    void leaveSeat() {
        if (seated_) host_.open_ -= 1;
        seated_ = false;
    }

    asio::awaitable<void> life() {
        auto handshake = stream_.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
        co_await std::move(handshake);
        // Runs on over the head, the body and the engine's work until the next arm().
        arm(host_.options_.idleDeadline);

        // The head: up to the blank line, at most 16 KiB before it.
        std::size_t end = std::string::npos;
        // The 3 leaves room for a head of exactly maxHead bytes with three of its four terminator
        // bytes read.
        while (end == std::string::npos && buffer_.size() <= SpeechRequest::maxHead + 3) {
            const std::size_t before = buffer_.size();
            auto reading = readSome();
            const bool more = co_await std::move(reading);
            if (!more) co_return;
            // Steps back 3 bytes because the terminator may be split between reads, with "\r\n\r"
            // ending one and "\n" beginning the next.
            end = buffer_.find("\r\n\r\n", before < 3 ? 0 : before - 3);
        }
        std::optional<Reply> early;
        SpeechFault fault = SpeechFault::none;
        if (end == std::string::npos) {
            early = problem(431, "head too large");
        } else {
            ParsedHead parsed = parseRequestHead(std::string_view(buffer_).substr(0, end));
            // What stays in buffer_ is the part of the body that came along with the head.
            buffer_.erase(0, end + 4);
            request_ = std::move(parsed.request);
            const auto length = request_.contentLength();
            // A missing or negative length counts as 0 here; speak() and transcribe() give the
            // refusals for those.
            bodyLeft_ = length && *length > 0 ? *length : 0;
            early = parsed.refusal != 0 ? problem(parsed.refusal, "malformed head") : headRefusal();
            // Taken only after the head has passed, so a refused head does not use up a scripted
            // fault.
            if (!early && host_.options_.testMode) {
                auto taking = onHub([&desk = host_.desk_] { return desk.nextFault(); });
                fault = co_await std::move(taking);
                early = scripted(fault);
            }
        }
        if (fault == SpeechFault::silent) {
            // Read to the end of the stream and never answer.
            arm(host_.options_.idleDeadline);
            // No byte count ends this in practice: the client leaves, or the idle deadline closes
            // the socket.
            auto holding = drain(std::numeric_limits<std::int64_t>::max());
            co_await std::move(holding);
            co_return;
        }
        if (fault == SpeechFault::refuseAfterSlice) {
            // A body shorter than the slice is taken whole. Of a longer one readBody() leaves the
            // rest in bodyLeft_, for answer() to drain.
            auto slicing = readBody(std::min<std::int64_t>(bodyLeft_, static_cast<std::int64_t>(uploadSlice)));
            const bool sliced = co_await std::move(slicing);
            if (!sliced) co_return;
            early = problem(401, "ticket refused");
        }
        if (early) {
            // Passed with fault none, so a refusal is written whole.
            auto refusing = answer(std::move(*early), SpeechFault::none, 0);
            co_await std::move(refusing);
            co_return;
        }
        // route() sets this to the client's limit for the path, which the oversized fault exceeds
        // by one byte; an unknown path leaves it 0.
        std::int64_t limit = 0;
        auto routing = route(limit);
        Reply reply = co_await std::move(routing);
        auto answering = answer(std::move(reply), fault, limit);
        co_await std::move(answering);
    }

    // What the head alone refuses: a Host other than the host's, a content coding.
    std::optional<Reply> headRefusal() const {
        const auto host = request_.header("host");
        // The count is tested first: `*host` may be read only when the field exists, and two Host
        // fields are refused even if both would match.
        if (request_.count("host") != 1 || !hostMatches(*host, host_.names_, host_.port())) {
            return problem(400, "unknown host");
        }
        const auto coding = request_.header("content-encoding");
        if (request_.count("content-encoding") > 1 || (coding && coding != "identity")) {
            return problem(415, "no content coding");
        }
        return std::nullopt;
    }

    // The answer a scripted fault gives in place of the real one.
    std::optional<Reply> scripted(SpeechFault fault) const {
        switch (fault) {
        case SpeechFault::redirect: return Reply{307, "", "", {{"Location", "https://localhost/elsewhere" + request_.target}}};
        case SpeechFault::busy: {
            Reply busy = problem(429, "busy");
            busy.fields.emplace_back("Retry-After", "1");
            return busy;
        }
        case SpeechFault::unavailable: {
            Reply down = problem(503, "unavailable");
            down.fields.emplace_back("Retry-After", "30");
            return down;
        }
        // The remaining faults change how the request is read or the real answer is written, so no
        // substitute is given.
        default: return std::nullopt;
        }
    }

    // The real answer to the request, and the client's body limit for its path.
    asio::awaitable<Reply> route(std::int64_t& limit) {
        const std::string& target = request_.target;
        const bool get = request_.method == "GET";
        const bool post = request_.method == "POST";
        if (target == "/tts/v1/voices") {
            limit = kVoicesLimit;
            co_return get ? voices() : problem(405, "method");
        }
        if (target.rfind("/tts/v1/avatars/", 0) == 0) {
            limit = kAvatarLimit;
            if (!get) co_return problem(405, "method");
            // The prefix only chose the branch and the limit; the picture must match its whole
            // path in the table.
            const SpeechAvatar* avatar = speechAvatar(target);
            if (avatar == nullptr) co_return problem(404, "no avatar");
            co_return Reply{200, std::string(avatar->type), std::string(avatar->bytes), {}};
        }
        if (target == "/tts/v1/speak") {
            limit = kAudioLimit;
            // The method is checked before the ticket, so a GET here does not spend one.
            if (!post) co_return problem(405, "method");
            auto speaking = speak();
            Reply r = co_await std::move(speaking);
            co_return r;
        }
        if (target == "/qel/v1/transcribe") {
            limit = kTextLimit;
            if (!post) co_return problem(405, "method");
            auto transcribing = transcribe();
            Reply r = co_await std::move(transcribing);
            co_return r;
        }
        co_return problem(404, "no such path");
    }

    Reply voices() const {
        nlohmann::json list = nlohmann::json::array();
        for (const SpeechVoice& v : host_.engine_.voices()) {
            list.push_back({{"id", v.id},
                            {"name", v.name},
                            {"gender", v.gender},
                            {"engine", "espeak-ng"},
                            {"commercial", false},
                            {"avatar", v.avatar},
                            {"hint", v.hint}});
        }
        nlohmann::json body = {{"voices", list},
                               {"attribution",
                                {"Speech synthesis: eSpeak NG, GPL-3.0-or-later",
                                 "Speech recognition: CMU PocketSphinx with its US English model, BSD-2-Clause",
                                 "Voice pictures: drawn for the QEL stand-in"}}};
        return Reply{200, "application/json; charset=utf-8", body.dump(), {}};
    }

    // The ticket of the request, redeemed for `kind`.
    asio::awaitable<bool> ticketFor(const char* kind) {
        const auto ticket = request_.bearer();
        if (!ticket) co_return false;
        // The desk's state belongs to the hub's strand, so the call is made there and not on this
        // connection's.
        auto redeeming = onHub([&desk = host_.desk_, t = *ticket, kind] { return desk.redeem(t, kind); });
        const bool good = co_await std::move(redeeming);
        co_return good;
    }

    asio::awaitable<Reply> speak() {
        // The ticket comes first, so each refusal further down has already spent it and another
        // try needs a new one.
        auto checking = ticketFor("speak");
        const bool admitted = co_await std::move(checking);
        if (!admitted) co_return problem(401, "no valid speak ticket");
        const auto length = request_.contentLength();
        // Bodies are read by declared length alone: a request with Transfer-Encoding gets 411 even
        // if it has a Content-Length beside it.
        if (!length || request_.count("transfer-encoding") > 0) co_return problem(411, "length required");
        if (*length < 0) co_return problem(400, "bad length");
        // Decided from the head, without waiting for the body; answer() then drains what the
        // client is still sending.
        if (*length > maxSpeakBody) co_return problem(413, "body too large");
        if (mediaType(request_) != "application/json") co_return problem(415, "json only");
        auto taking = readBody(*length);
        const bool taken = co_await std::move(taking);
        if (!taken) co_return Reply{0, "", "", {}};
        // With exceptions off, bad JSON comes back as a discarded value. The type checks come
        // before get(), which would throw on a member of another type.
        const auto json = nlohmann::json::parse(body_, nullptr, false);
        if (json.is_discarded() || !json.is_object() || !json.contains("text") || !json["text"].is_string() ||
            !json.contains("voice") || !json["voice"].is_string()) {
            co_return problem(400, "want text and voice");
        }
        // An absent format means WAV; a value that is not a string is unequal to "wav" and is
        // refused as well.
        if (json.contains("format") && json["format"] != "wav") co_return problem(415, "wav only");
        const std::string voice = json["voice"].get<std::string>();
        const std::string text = json["text"].get<std::string>();
        const auto& all = host_.engine_.voices();
        // Checked here to give a 404; LocalSpeechEngine::speak() would throw for an unknown voice.
        if (std::none_of(all.begin(), all.end(), [&](const SpeechVoice& v) { return v.id == voice; })) {
            co_return problem(404, "no such voice");
        }
        if (blank(text)) co_return problem(400, "empty text");
        if (scalarsOf(text) > maxSpeakScalars) co_return problem(413, "text too long");
        // The job has its own copies of voice and text but refers to the engine, which is why
        // ~SpeechHost() joins the pool.
        auto speaking = onWorker(host_.speaking_, [&engine = host_.engine_, voice, text] { return engine.speak(voice, text); });
        std::string audio = co_await std::move(speaking);
        co_return Reply{200, "audio/wav", std::move(audio), {}};
    }

    asio::awaitable<Reply> transcribe() {
        auto checking = ticketFor("transcribe");
        const bool admitted = co_await std::move(checking);
        if (!admitted) co_return problem(401, "no valid transcribe ticket");
        const auto length = request_.contentLength();
        if (!length || request_.count("transfer-encoding") > 0) co_return problem(411, "length required");
        if (*length < 0) co_return problem(400, "bad length");
        if (*length > maxTranscribeBody) co_return problem(413, "recording too large");
        const std::string type = mediaType(request_);
        // The declared type only opens the way; readRecording() decides on the content.
        if (type != "audio/wav" && type != "audio/x-wav" && type != "audio/wave" && type != "audio/vnd.wave") {
            co_return problem(415, "wav only");
        }
        auto taking = readBody(*length);
        const bool taken = co_await std::move(taking);
        if (!taken) co_return Reply{0, "", "", {}};
        SpeechRecording recording = readRecording(body_);
        body_.clear();
        switch (recording.verdict) {
        case SpeechRecording::Verdict::notVoice: co_return problem(415, "16 kHz mono 16-bit PCM only");
        case SpeechRecording::Verdict::damaged: co_return problem(422, "damaged recording");
        case SpeechRecording::Verdict::tooLong: co_return problem(422, "longer than 300 s");
        case SpeechRecording::Verdict::good: break;
        }
        // The samples are moved because they can be many: 300 s at 16 kHz is 4,800,000 of them.
        auto listening = onWorker(host_.listening_, [&engine = host_.engine_, samples = std::move(recording.samples)] {
            return engine.transcribe(samples);
        });
        const std::string text = co_await std::move(listening);
        nlohmann::json body = {{"text", text}, {"model", host_.engine_.model()}};
        co_return Reply{200, "application/json", body.dump(), {}};
    }

    // Writes the answer as the fault says, then reads what the client still
    // sends of its body and closes. A reply of status 0 is none (the client
    // went away).
    asio::awaitable<void> answer(Reply r, SpeechFault fault, std::int64_t limit) {
        if (r.status == 0) co_return;
        std::string bytes;
        bool abrupt = false;
        switch (fault) {
        case SpeechFault::chunked: bytes = headOf(r, std::nullopt) + chunkedOf(r.body); break;
        case SpeechFault::oversized: {
            // For the voices path the limit is 65536, so 65537 filler bytes replace the real body,
            // with a Content-Length that agrees.
            const std::string filler(static_cast<std::size_t>(limit + 1), 'x');
            bytes = headOf(r, limit + 1) + filler;
            break;
        }
        case SpeechFault::cutShort:
            // Promises the whole body and sends half: for 10 bytes the head says 10 and 5 follow.
            bytes = headOf(r, static_cast<std::int64_t>(r.body.size())) + r.body.substr(0, r.body.size() / 2);
            abrupt = true;
            break;
        case SpeechFault::closeMidAnswer: {
            const std::string head = headOf(r, static_cast<std::int64_t>(r.body.size()));
            // Cuts inside the head, before its blank line, so the client never has a complete one.
            bytes = head.substr(0, head.size() / 2);
            abrupt = true;
            break;
        }
        default: bytes = headOf(r, static_cast<std::int64_t>(r.body.size())) + r.body; break;
        }
        arm(host_.options_.idleDeadline);
        asio::error_code ec;
        auto writing = asio::async_write(stream_, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
        co_await std::move(writing);
        // An abrupt end skips the TLS goodbye: life() returns and stop() closes the socket.
        if (ec || abrupt) co_return;
        arm(kClosingSeconds);
        if (bodyLeft_ > 0) {
            // Answered before the body was read: the end of the stream tells
            // the client so at once, and what it still sends is read and
            // dropped, so closing does not reset the answer away.
            asio::error_code ignored;
            stream_.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
            // One more than the body can hold, so the drain goes on past its last byte until the
            // client ends the stream or the closing deadline passes.
            auto draining = drain(bodyLeft_ + 1);
            co_await std::move(draining);
            co_return;
        }
        // Sends the TLS close_notify and waits for the client's, for at most kClosingSeconds.
        auto closing = stream_.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
        co_await std::move(closing);
    }

    // More bytes into buffer_; false at the end of the stream or a failure.
    asio::awaitable<bool> readSome() {
        std::array<char, 16384> chunk;
        asio::error_code ec;
        auto reading = stream_.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        const std::size_t n = co_await std::move(reading);
        // Asio reports the end of the stream as an error too, so callers cannot tell it from a
        // failure.
        if (ec || n == 0) co_return false;
        buffer_.append(chunk.data(), n);
        co_return true;
    }

    // `count` body bytes into body_; false when the stream ends first.
    asio::awaitable<bool> readBody(std::int64_t count) {
        while (static_cast<std::int64_t>(buffer_.size()) < count) {
            auto more = readSome();
            const bool grown = co_await std::move(more);
            if (!grown) co_return false;
        }
        // Replaces what body_ held; bytes past `count` stay in buffer_.
        body_ = buffer_.substr(0, static_cast<std::size_t>(count));
        buffer_.erase(0, static_cast<std::size_t>(count));
        // answer() relies on this: what is left decides between draining and a TLS shutdown.
        bodyLeft_ -= count;
        co_return true;
    }

    // Reads and drops up to `count` more bytes of the body; false when the stream ended.
    asio::awaitable<bool> drain(std::int64_t count) {
        // Bytes already buffered count first: 100 to drop with 30 buffered leaves 70 to read. A
        // fuller buffer makes this negative, and nothing is read.
        std::int64_t left = count - static_cast<std::int64_t>(buffer_.size());
        buffer_.clear();
        while (left > 0) {
            const std::size_t before = buffer_.size();
            auto more = readSome();
            const bool grown = co_await std::move(more);
            if (!grown) co_return false;
            left -= static_cast<std::int64_t>(buffer_.size() - before);
            // Emptied after each read, so a long drain never holds more than one read's bytes.
            buffer_.clear();
        }
        co_return true;
    }

    // Runs `work` on the hub's strand while this coroutine is suspended, then resumes on the
    // connection's strand with the result. An exception from `work` is thrown again at the
    // co_await. `work` must return a value, since R cannot be void here.
    template <class F>
    asio::awaitable<std::invoke_result_t<F>> onHub(F work) {
        using R = std::invoke_result_t<F>;
        auto op = asio::co_spawn(host_.hub_.strand(), [work = std::move(work)]() -> asio::awaitable<R> { co_return work(); },
                                 asio::use_awaitable);
        R result = co_await std::move(op);
        co_return result;
    }

    // Like onHub(), but on a pool, so a long synthesis or recognition occupies a pool thread and
    // not one that serves connections.
    template <class F>
    asio::awaitable<std::invoke_result_t<F>> onWorker(asio::thread_pool& pool, F work) {
        using R = std::invoke_result_t<F>;
        auto op = asio::co_spawn(pool.get_executor(), [work = std::move(work)]() -> asio::awaitable<R> { co_return work(); },
                                 asio::use_awaitable);
        R result = co_await std::move(op);
        co_return result;
    }

    // Declared before stream_ on purpose: members are built in this order, and the executor has to
    // be read before the socket is moved away.
    asio::any_io_executor strand_;
    Stream stream_;
    SpeechHost& host_;
    asio::steady_timer deadline_;
    bool open_ = true;
    // True while this exchange is counted in host_.open_.
    bool seated_ = true;
    std::string buffer_;
    std::string body_;
    // Declared body bytes that readBody() has not yet taken.
    std::int64_t bodyLeft_ = 0;
    SpeechRequest request_;
};

// Binds and listens already here, so a port in use or an unusable certificate throws to the
// caller. Clients that connect before start() wait in the listen queue.
SpeechHost::SpeechHost(asio::io_context& io, const StandOptions& options, const KeyedCertificate& leaf, Hub& hub,
                       SpeechDesk& desk, SpeechEngine& engine)
    : io_(io),
      options_(options),
      hub_(hub),
      desk_(desk),
      engine_(engine),
      names_{"localhost", options.speechHost},
      tls_(asio::ssl::context::tls_server),
      strand_(asio::make_strand(io)),
      acceptor_(strand_) {
    SSL_CTX* ctx = tls_.native_handle();
    // Serves as both minimum and maximum, so exactly one version is offered: 1.2 with tls12Only,
    // otherwise 1.3.
    const int version = options_.tls12Only ? TLS1_2_VERSION : TLS1_3_VERSION;
    SSL_CTX_set_min_proto_version(ctx, version);
    SSL_CTX_set_max_proto_version(ctx, version);
    // Together these stop session resumption, so each connection makes a full handshake. NO_TICKET
    // alone would not do for TLS 1.3, where the ticket count has to be 0 as well.
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_alpn_select_cb(ctx, selectProtocol, nullptr);
    tls_.use_certificate_chain(asio::buffer(leaf.certificatePEM));
    tls_.use_private_key(asio::buffer(leaf.keyPEM), asio::ssl::context::pem);
    // make_address() takes an IP literal and throws for a host name.
    const tcp::endpoint endpoint(asio::ip::make_address(options_.speechHost), options_.speechPort);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
}

SpeechHost::~SpeechHost() {
    // Waits for the jobs in both pools, which still use the engine; the engine must therefore
    // outlive the host.
    speaking_.join();
    listening_.join();
}

void SpeechHost::start() {
    // The loop uses `this` without owning it, so the host must outlive the loop.
    asio::co_spawn(strand_, [this]() { return acceptLoop(); }, [](std::exception_ptr e) { logFailure("accept", e); });
}

asio::awaitable<void> SpeechHost::acceptLoop() {
    for (;;) {
        asio::error_code ec;
        // Made before the accept so that the socket carries it: the stream, the timer and the
        // coroutines of one connection then share one strand and need no lock.
        auto strand = asio::make_strand(io_);
        auto accepting = acceptor_.async_accept(strand, asio::redirect_error(asio::use_awaitable, ec));
        tcp::socket socket = co_await std::move(accepting);
        // Closing or cancelling the acceptor is what ends the loop.
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) {
            // Out of descriptors or a client gone before the accept: wait a little.
            asio::steady_timer pause(strand_, std::chrono::milliseconds(100));
            asio::error_code ignored;
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            continue;
        }
        asio::error_code ignored;
        // Over the limit the socket is closed before the handshake, with no HTTP answer. The
        // Exchange constructor raises the count before the next accept, so this loop cannot
        // overshoot.
        if (open_.load() >= options_.maxConnections) {
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
            continue;
        }
        socket.set_option(tcp::no_delay(true), ignored);
        auto exchange = std::make_shared<Exchange>(std::move(socket), *this);
        // The coroutine takes over ownership; the loop keeps no reference to the exchange.
        asio::co_spawn(exchange->executor(), [exchange]() { return exchange->run(); },
                       [](std::exception_ptr e) { logFailure("connection", e); });
    }
}

}  // namespace qel::stand
