/*
 * Turns each cloud operation into a chain of requests in which CloudR1Replies judges a reply
 * before the next step uses it. Listing, upload and download first fetch the current policy and
 * stop if its scope is not the expected one. They share one request path that rejects unexpected
 * reply bodies. The proof calls the send function itself, because its reply carries a body, it
 * sets its own deadline, and it must catch refusals to retry them.
 */
#include "QELPrivateCloud/Requests/CloudR1Client.h"

#include "QELPrivateCloud/Archive/Detail/CloudCrypto.h"
#include "QELWire/Binary.h"

#include <asio/cancellation_state.hpp>
#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

namespace qel {

namespace {

// Reports a cancellation as operation_aborted, so callers see it as an ordinary asio error.
asio::awaitable<void> stopIfCancelled() {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) throw std::system_error(asio::error::operation_aborted);
}

[[noreturn]] void fail(CloudR1Error::Code code) { throw CloudR1Error(code); }

// A view of the half-open range from...to, without a copy. The caller keeps 0 <= from <= to <=
// size and keeps the bytes alive while the view is used.
ByteView slice(const Bytes& bytes, std::int64_t from, std::int64_t to) {
    return ByteView(bytes.data() + from, static_cast<std::size_t>(to - from));
}

}  // namespace

CloudR1Client::CloudR1Client(bool canUpload, bool canProve, std::optional<CloudNodeRegistry> registry, Send send)
    : canUpload_(canUpload), canProve_(canProve), registry_(std::move(registry)), send_(std::move(send)) {}

// The lambda captures nothing, so the coroutine does not depend on the function object staying
// alive; the duration is a parameter and lives in the coroutine frame.
CloudR1Client::Pause CloudR1Client::sleep() {
    return [](std::uint64_t nanoseconds) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        timer.expires_after(std::chrono::nanoseconds(nanoseconds));
        co_await timer.async_wait(asio::use_awaitable);
    };
}

asio::awaitable<Reply> CloudR1Client::request(std::string name, CanonicalValue::Object fields,
                                              std::optional<Bytes> body, std::int64_t limit) {
    co_await stopIfCancelled();
    const bool isRead = name == "read";
    ChannelRequest request("cloud_" + name, std::move(fields));
    auto sending = send_(std::move(request), std::move(body), limit);
    Reply reply = co_await std::move(sending);
    co_await stopIfCancelled();
    // A body on any reply but a read's is an invalidReply, so the other callers never have to look
    // for one.
    if (!isRead && reply.body) fail(CloudR1Error::Code::invalidReply);
    co_return reply;
}

asio::awaitable<CloudR1Info> CloudR1Client::info() {
    auto asking = request("info", {}, std::nullopt, 0);
    const Reply reply = co_await std::move(asking);
    co_return CloudR1Replies::info(reply);
}

asio::awaitable<CloudR1Replies::Page> CloudR1Client::list(std::string scope, std::optional<std::string> cursor) {
    auto reading = info();
    const CloudR1Info policy = co_await std::move(reading);
    if (policy.scope != scope) fail(CloudR1Error::Code::changed);
    // The first page has no cursor and sends an explicit null for it. The same cursor is later
    // given to the reply check.
    CanonicalValue::Object fields{{"limit", CanonicalValue(CloudR1Replies::pageLimit)},
                                  {"cursor", cursor ? CanonicalValue(*cursor) : CanonicalValue::null()}};
    auto asking = request("list", std::move(fields), std::nullopt, 0);
    const Reply reply = co_await std::move(asking);
    co_return CloudR1Replies::page(reply, cursor);
}

asio::awaitable<CloudR1Item> CloudR1Client::upload(CloudR1Archive archive, CloudR1Kind kind) {
    if (!canUpload_) fail(CloudR1Error::Code::readOnly);
    auto reading = info();
    const CloudR1Info policy = co_await std::move(reading);
    const auto size = static_cast<std::int64_t>(archive.bytes.size());
    if (policy.scope != archive.scope) fail(CloudR1Error::Code::changed);
    // The limit here is the one the cloud's policy states, while download uses the fixed
    // maxObject.
    if (size > policy.maxObject) fail(CloudR1Error::Code::tooLarge);
    if (kind == CloudR1Kind::temp && !policy.temporarySeconds) fail(CloudR1Error::Code::unavailable);

    // A scope without a key tag is bound to this archive's tag before anything is uploaded. A
    // scope that has one must match it, so an archive sealed under another code stops here with
    // wrongCode and no object is begun.
    if (!policy.keyTag) {
        auto binding = request("bind", {{"key_tag", CanonicalValue(archive.keyTag)}}, std::nullopt, 0);
        const Reply bound = co_await std::move(binding);
        CloudR1Replies::bound(bound, archive.keyTag);
    } else if (!CloudR1Archive::match(*policy.keyTag, archive.keyTag)) {
        fail(CloudR1Error::Code::wrongCode);
    }

    const std::string digest = Hex::encode(archive.digest);
    CanonicalValue::Object begin{{"id", CanonicalValue(archive.id)},
                                 {"size", CanonicalValue(size)},
                                 {"sha256", CanonicalValue(digest)},
                                 {"key_tag", CanonicalValue(archive.keyTag)},
                                 {"kind", CanonicalValue(CloudR1Kinds::raw(kind))}};
    auto beginning = request("begin", std::move(begin), std::nullopt, 0);
    const Reply begun = co_await std::move(beginning);
    const CloudR1Replies::Begun state = CloudR1Replies::begun(begun, archive.id, size, archive.digest,
                                                              policy.serverTime);
    // An object the cloud already holds complete ends the upload here, with no write and no
    // commit.
    if (state.ready) co_return *state.ready;

    // Parts the cloud already holds from an earlier upload are not sent again.
    const std::int64_t partLength = std::min(policy.part, state.maxPart);
    // Starts at the offset the cloud reported. With size 10, part length 4 and next offset 4, it
    // writes 4...8 and then 8...10; a next offset equal to size goes straight to the commit.
    for (std::int64_t offset = state.nextOffset; offset < size;) {
        const std::int64_t end = std::min(size, offset + partLength);
        const ByteView part = slice(archive.bytes, offset, end);
        // This digest covers the one part only; the digest of the whole archive goes with begin
        // and commit.
        const CloudCrypto::Digest partDigest = CloudCrypto::sha256(part);
        CanonicalValue::Object write{{"id", CanonicalValue(archive.id)},
                                     {"offset", CanonicalValue(offset)},
                                     {"part_sha256", CanonicalValue(Hex::encode(partDigest))}};
        // The request takes ownership of its body, so the part is copied and the archive stays
        // intact for the parts that follow.
        auto writing = request("write", std::move(write), Bytes(part.begin(), part.end()), 0);
        const Reply written = co_await std::move(writing);
        CloudR1Replies::written(written, archive.id, offset, end - offset);
        offset = end;
    }

    CanonicalValue::Object commit{{"id", CanonicalValue(archive.id)},
                                  {"size", CanonicalValue(size)},
                                  {"sha256", CanonicalValue(digest)}};
    auto committing = request("commit", std::move(commit), std::nullopt, 0);
    const Reply committed = co_await std::move(committing);
    CloudR1Item item = CloudR1Replies::accepted(committed, archive.id, size, archive.digest);
    // A committed object of another kind than the one asked for is reported as changed instead of
    // being returned.
    if (item.kind != kind) fail(CloudR1Error::Code::changed);
    co_return item;
}

asio::awaitable<CloudR1Archive> CloudR1Client::download(CloudR1Item item, std::string scope, SecretText recovery) {
    auto reading = info();
    const CloudR1Info policy = co_await std::move(reading);
    if (policy.scope != scope) fail(CloudR1Error::Code::changed);
    const std::string keyTag = CloudR1Archive::tag(recovery.view(), scope);
    recovery.wipe();
    // Unlike upload, a scope with no key tag is refused here too: download never binds one.
    if (!policy.keyTag || !CloudR1Archive::match(*policy.keyTag, keyTag)) fail(CloudR1Error::Code::wrongCode);
    // Checked before the open request, so an oversized item takes no lease and cannot drive the
    // buffer reservation below.
    if (item.size > maxObject) fail(CloudR1Error::Code::tooLarge);

    auto opening = request("open", {{"id", CanonicalValue(item.id)}, {"rev", CanonicalValue(item.revision)}},
                           std::nullopt, 0);
    const Reply opened = co_await std::move(opening);
    // The lease is read before the rest of the reply is judged, so that a reply failing the later
    // check can still have its lease closed.
    const std::string lease = CloudR1Replies::lease(opened);

    // From here on a lease exists: every failure closes it first.
    Bytes buffer;
    // A catch handler may not contain co_await, so the failure is kept here until the close has
    // been sent.
    std::exception_ptr failure;
    try {
        CloudR1Replies::opened(opened, item);
        buffer.reserve(static_cast<std::size_t>(item.size));
        // The buffer's length is the next offset. An item of 10 bytes with policy part 4 is read
        // as 4, 4 and 2 bytes, and the amount asked for is also the reply's body limit. An empty
        // item skips the loop but still has its digest compared.
        while (static_cast<std::int64_t>(buffer.size()) < item.size) {
            const auto offset = static_cast<std::int64_t>(buffer.size());
            const std::int64_t ask = std::min(policy.part, item.size - offset);
            CanonicalValue::Object read{{"lease", CanonicalValue(lease)},
                                        {"offset", CanonicalValue(offset)},
                                        {"size", CanonicalValue(ask)}};
            auto asking = request("read", std::move(read), std::nullopt, ask);
            const Reply part = co_await std::move(asking);
            const Bytes& body = CloudR1Replies::read(part, offset, ask);
            buffer.insert(buffer.end(), body.begin(), body.end());
        }
        const CloudCrypto::Digest digest = CloudCrypto::sha256(buffer);
        // Compares the digest of the assembled bytes with the listed item, which catches content
        // that differs although each read was accepted.
        if (!std::equal(digest.begin(), digest.end(), item.digest.begin(), item.digest.end()))
            fail(CloudR1Error::Code::changed);
    } catch (...) {
        failure = std::current_exception();
    }

    // The close goes through request, so it is not sent once cancelled.
    try {
        // A failed close is swallowed: it must neither replace an earlier failure nor discard a
        // complete download. A cancellation swallowed with it is raised again by the check after
        // the rethrow.
        auto closing = request("close", {{"lease", CanonicalValue(lease)}}, std::nullopt, 0);
        co_await std::move(closing);
    } catch (...) {
    }
    if (failure) std::rethrow_exception(failure);
    co_await stopIfCancelled();

    CloudR1Archive archive;
    archive.scope = std::move(scope);
    archive.id = item.id;
    archive.keyTag = std::move(keyTag);
    archive.digest = item.digest;
    archive.bytes = std::move(buffer);
    co_return archive;
}

asio::awaitable<CloudProofEvidence> CloudR1Client::prove(CloudR1Item item, std::string scope, CloudProofClock clock,
                                                         Pause pause) {
    // Passing this check guarantees a registry, which the receipt check below dereferences without
    // testing.
    if (!proves()) throw CloudProofError(CloudProofError::Code::off);
    if (item.kind == CloudR1Kind::temp || item.expiresAt) throw CloudProofError(CloudProofError::Code::temporary);
    const CloudProofObject object = CloudProofObject::of(std::move(scope), item);

    int busy = 0;
    int copying = 0;
    for (;;) {
        co_await stopIfCancelled();
        // Each attempt draws a new nonce, and the receipts are checked against it, so receipts
        // made for an earlier attempt do not satisfy a retry.
        const std::string nonce = Hex::encode(CloudCrypto::random(16));
        CanonicalValue::Object fields{{"id", CanonicalValue(item.id)},
                                      {"rev", CanonicalValue(item.revision)},
                                      {"nonce", CanonicalValue(nonce)}};
        ChannelRequest request("cloud_proof", std::move(fields), proofWait);
        // Taken before sending and handed on in the evidence, so the whole round trip counts as
        // time since this instant.
        const CloudProofInstant sent = clock.now();

        std::optional<Reply> reply;
        std::optional<Refusal> refusal;
        try {
            auto sending = send_(std::move(request), std::nullopt, CloudR1Replies::proofBodyMax);
            reply = co_await std::move(sending);
        } catch (const ChannelError& e) {
            // Only a refusal with details is handled here; other channel errors end the proof
            // unchanged. The refusal is copied out because the pause cannot be awaited inside the
            // handler.
            if (e.code() != ChannelError::Code::refused || !e.refusal()) throw;
            refusal = *e.refusal();
        }

        if (refusal) {
            // A retry_after of zero or less becomes 1 second, and a missing one becomes 5.
            const std::int64_t wait = refusal->retryAfter ? std::max<std::int64_t>(1, *refusal->retryAfter)
                                                          : defaultWait;
            // The cap comes before the multiplication so that a huge retry_after cannot overflow:
            // 10^12 seconds becomes 31, or 31,000,000,000 ns. The checks below use the uncapped
            // wait and end the proof above 30, so the 31 is never slept.
            const auto nanoseconds = static_cast<std::uint64_t>(std::min(wait, longestWait + 1)) * 1'000'000'000ULL;
            if (refusal->code == "busy") {
                // Three busy refusals are waited out and the fourth ends the proof. A wait of
                // exactly 30 seconds is still accepted.
                if (busy + 1 > busyLimit || wait > longestWait) throw CloudProofError(CloudProofError::Code::busy);
            } else if (refusal->code == "pending") {
                const StrictJSONValue* why = refusal->reply.fields.find("why");
                const std::string* text = why == nullptr ? nullptr : why->stringValue();
                // A missing, non-text or unknown reason counts as refused, which ends the proof at
                // once; only copying is worth waiting for.
                const CloudProofWhy reason =
                    text == nullptr ? CloudProofWhy::refused
                                    : CloudProofWhys::from(*text).value_or(CloudProofWhy::refused);
                if (reason != CloudProofWhy::copying) throw CloudProofError::pending(reason);
                if (copying == copyingLimit || wait > longestWait) throw CloudProofError::pending(reason);
            } else {
                throw CloudProofError::refused(refusal->code);
            }
            auto waiting = pause(nanoseconds);
            co_await std::move(waiting);
            // The two counters are independent, so one proof can pause at most 3 + 12 = 15 times
            // and send 16 requests.
            if (refusal->code == "busy") {
                ++busy;
            } else {
                ++copying;
            }
            co_await stopIfCancelled();
            continue;
        }

        co_await stopIfCancelled();
        const Bytes* body = nullptr;
        try {
            // The body pointer refers into the reply, which must stay alive until the receipts are
            // checked. A malformed reply surfaces as the proof error answer, not as a
            // CloudR1Error.
            body = &CloudR1Replies::proved(*reply, item);
        } catch (const CloudR1Error&) {
            throw CloudProofError(CloudProofError::Code::answer);
        }
        // Receipts are judged at the wall-clock second read after the reply came in, not at the
        // time of sending.
        const CloudProofInstant arrived = clock.now();
        CloudReceiptSet receipts;
        try {
            receipts = CloudReceipts::checkSet(*body, *registry_, object, nonce, arrived.wall);
        } catch (const CloudReceiptRefusal& refused) {
            throw CloudProofError::receipts(refused.code());
        }
        co_return CloudProofEvidence{std::move(item), nonce, std::move(receipts), sent};
    }
}

}  // namespace qel
