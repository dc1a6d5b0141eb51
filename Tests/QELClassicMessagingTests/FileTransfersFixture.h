/*
 * Runs a mailbox's file transfers in memory: FakeBlobs answers the channel's blob requests,
 * FakeFileSystem takes the place of the disk, and FileTransfersTest builds a ClassicMailbox over
 * both. An upload passes through blob_begin, blob_write and blob_end into a stored blob, and
 * blob_read serves a blob once it is finished. For a download, incomingFile seals the plain bytes
 * itself, adds the blob and stores a record whose descriptor names it. Tests script faults through
 * public fields and read the outcome from the same objects.
 */
#pragma once

// A mailbox over substitutes with a blob store behind its fake channel and
// a file system the test scripts.

#include "MailboxFixture.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Files/ClassicFileBlob.h"
#include "QELClassicMessaging/Files/ClassicFileDescriptor.h"
#include "QELClassicMessaging/Files/ClassicFileSystem.h"
#include "QELWire/WireHash.h"

#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>

namespace qel::test {

// The factor 13 alone would repeat the bytes after 256; the shifted index changes the pattern
// every 2048 bytes, so a block put in the wrong place shows. With seed 0, byte 0 is 0, byte 2048
// is 1 and byte 65536 is 32. The whole pattern repeats after 524288 bytes.
inline Bytes filePattern(std::size_t size, std::uint8_t seed = 0) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 13 + seed) ^ (i >> 11));
    return out;
}

// The same bytes as the wiping plaintext a file from memory is sent as.
inline PlainBytes plainOf(ByteView bytes) { return PlainBytes(bytes.begin(), bytes.end()); }

// The fields are parsed from the stored line itself, so the two views of the reply agree.
inline Reply fieldsReply(const std::string& json) {
    Reply reply;
    reply.line = bytesOf(json);
    reply.fields = StrictJSON::object(reply.line, 4);
    return reply;
}

// The server's blob store as the channel answers it.
struct FakeBlobs {
    struct Blob {
        // The size announced at blob_begin, which the writes must reach exactly; add() sets it to
        // the number of bytes given.
        std::int64_t size = 0;
        Bytes bytes;
        // Reads are refused until blob_end sets this; a blob from add() starts finished.
        bool finished = false;
    };
    std::map<std::string, Blob> blobs;
    // Shared by add() and blob_begin and raised before use, so the first id is made from 1 and the
    // two sources do not hand out the same number.
    int counter = 0;
    std::int64_t replyCap = 0;  // above 0: reads answer at most this much
    // Faults, each used once, in order; none left: the store's own answer.
    std::deque<std::function<Reply(const ChannelRequest&, const std::optional<Bytes>&)>> beginFaults, writeFaults,
        readFaults;
    // Pads the number with zeros to 32 characters, so 7 becomes 31 zeros and a 7. A test can
    // replace it to have the server answer with ids of another form.
    std::function<std::string(int)> idText = [](int n) {
        std::string id = std::to_string(n);
        return std::string(32 - id.size(), '0') + id;
    };

    // Puts a complete blob in the store without going through the channel, as if another client
    // had uploaded it.
    std::string add(Bytes sealed) {
        const std::string id = idText(++counter);
        // Braced initializers run from left to right, so the size is read before the bytes are
        // moved out.
        blobs[id] = Blob{static_cast<std::int64_t>(sealed.size()), std::move(sealed), true};
        return id;
    }

    // The handlers capture this object by address, so it must stay in place for as long as the
    // channel may call them.
    void install(FakeChannel& channel) {
        channel.handlers["blob_begin"] = [this](const ChannelRequest& r, const std::optional<Bytes>& body) {
            // A fault replaces the whole answer: no id is used up and no blob appears unless the
            // fault does that itself.
            if (!beginFaults.empty()) return take(beginFaults, r, body);
            const std::string id = idText(++counter);
            blobs[id] = Blob{*r.fields().at("size").integerValue(), {}, false};
            return fieldsReply("{\"ok\":true,\"blob_id\":\"" + id + "\"}");
        };
        channel.handlers["blob_write"] = [this](const ChannelRequest& r, const std::optional<Bytes>& body) {
            if (!writeFaults.empty()) return take(writeFaults, r, body);
            // An id that was not begun makes at() throw, so a write cannot create a blob by
            // accident.
            Blob& blob = blobs.at(*r.fields().at("blob_id").stringValue());
            // Writes must come in order and without gaps: with 100 bytes stored, the next offset
            // has to be 100. A wrong offset fails the test, but the bytes are still appended at
            // the end.
            EXPECT_EQ(*r.fields().at("offset").integerValue(), static_cast<std::int64_t>(blob.bytes.size()));
            blob.bytes.insert(blob.bytes.end(), body->begin(), body->end());
            EXPECT_LE(static_cast<std::int64_t>(blob.bytes.size()), blob.size);
            return okReply();
        };
        channel.handlers["blob_end"] = [this](const ChannelRequest& r, const std::optional<Bytes>&) {
            Blob& blob = blobs.at(*r.fields().at("blob_id").stringValue());
            // Ending a blob early is a test failure even if the mailbox itself reports success.
            EXPECT_EQ(static_cast<std::int64_t>(blob.bytes.size()), blob.size);
            blob.finished = true;
            return okReply();
        };
        channel.handlers["blob_read"] = [this](const ChannelRequest& r, const std::optional<Bytes>& body) {
            if (!readFaults.empty()) return take(readFaults, r, body);
            const auto found = blobs.find(*r.fields().at("blob_id").stringValue());
            // An upload without its blob_end gets the same refusal as an id the store does not
            // know.
            if (found == blobs.end() || !found->second.finished) throw refused("unknown");
            const Bytes& bytes = found->second.bytes;
            const std::int64_t offset = *r.fields().at("offset").integerValue();
            std::int64_t size = *r.fields().at("size").integerValue();
            if (replyCap > 0) size = std::min(size, replyCap);
            // The answer is the least of the size asked for, the cap and what remains. For a blob
            // of 100 bytes read at offset 80 with size 50, that is 20 bytes, or 15 with a replyCap
            // of 15. The offset must not lie beyond the blob; exactly at its end the body is
            // empty.
            size = std::min<std::int64_t>(size, static_cast<std::int64_t>(bytes.size()) - offset);
            return bodyReply(Bytes(bytes.begin() + offset, bytes.begin() + offset + size));
        };
    }

private:
    // The fault leaves the queue before it runs, so one that throws is still used up and one that
    // queues another fault does not disturb its own call.
    static Reply take(std::deque<std::function<Reply(const ChannelRequest&, const std::optional<Bytes>&)>>& faults,
                      const ChannelRequest& r, const std::optional<Bytes>& body) {
        auto fault = std::move(faults.front());
        faults.pop_front();
        return fault(r, body);
    }
};

// A picked file: its bytes, what it grows by while read, a read that fails.
struct FakePicked {
    // Each argument has a default because picked[path] needs a default constructor, and most cases
    // need just the bytes.
    explicit FakePicked(Bytes b = {}, Bytes g = {}, std::optional<std::size_t> f = std::nullopt,
                        std::size_t r = 10000)
        : bytes(std::move(b)), growth(std::move(g)), failAfter(f), readSize(r) {}
    Bytes bytes;
    Bytes growth;                          // appended after the size was taken
    std::optional<std::size_t> failAfter;  // a read past this many bytes fails
    std::size_t readSize = 10000;          // the most one read gives
    std::function<void(std::size_t)> afterRead;  // told the bytes read so far
};

class FakeFileSystem final : public ClassicFileSystem {
public:
    // The default is 2^40 bytes. Writes do not reduce it, so a test that wants a full disk sets
    // this or failWriteAfter.
    std::optional<std::int64_t> space = std::int64_t{1} << 40;
    std::map<std::string, FakePicked> picked;
    std::map<std::string, Bytes> targets;
    std::optional<std::size_t> failWriteAfter;  // target bytes written before a write fails
    bool refuseCreate = false;
    std::function<void()> onWrite;  // after each write
    bool failSync = false;
    std::vector<std::string> removed;
    // "write", "sync" and "close" with the target's path, in order.
    std::vector<std::string> steps;

    std::optional<std::int64_t> freeSpace(const std::filesystem::path&) override { return space; }

    std::unique_ptr<ClassicPickedFile> openPicked(const std::filesystem::path& file) override {
        const auto found = picked.find(file.string());
        if (found == picked.end()) throw ClassicAttachmentError(ClassicAttachmentError::Code::unreadable);
        // The reader keeps a reference to the map entry. Adding other files leaves it valid, but
        // this entry must not be erased while the reader is open.
        return std::make_unique<Reader>(found->second);
    }
    std::unique_ptr<ClassicTargetFile> createTarget(const std::filesystem::path& file) override {
        if (refuseCreate) throw ClassicAttachmentError(ClassicAttachmentError::Code::unwritable);
        // Creates the entry, or empties the one already there, so bytes from an earlier target at
        // the same path do not remain.
        targets[file.string()].clear();
        return std::make_unique<Writer>(*this, file.string());
    }
    void remove(const std::filesystem::path& file) noexcept override {
        // The path is noted even when no such target exists, so the list shows attempts to remove
        // and not just successes.
        removed.push_back(file.string());
        targets.erase(file.string());
    }

private:
    struct Reader final : ClassicPickedFile {
        // Takes a copy of the bytes with the growth behind them, while size() counts the original
        // bytes alone. With 1000 bytes and a growth of 10, size() says 1000 but the reads give
        // 1010, like a file that grows after its size was taken.
        explicit Reader(const FakePicked& f) : file(f), content(f.bytes) {
            content.insert(content.end(), f.growth.begin(), f.growth.end());
        }
        std::int64_t size() const override { return static_cast<std::int64_t>(file.bytes.size()); }
        std::size_t read(std::span<std::uint8_t> out) override {
            // Checked at the start of a read, so a read that begins below the mark may cross it.
            // With failAfter 15000 and reads of 10000 bytes, the second read still reaches 20000
            // and the third fails.
            if (file.failAfter && at >= *file.failAfter) {
                throw ClassicAttachmentError(ClassicAttachmentError::Code::unreadable);
            }
            // Gives 0 at the end of the content. Short reads are normal here, so the caller has to
            // loop until it has what it needs.
            const std::size_t n = std::min({out.size(), content.size() - at, file.readSize});
            std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(at), n, out.begin());
            at += n;
            // Also told after a read that gives 0 bytes, so a hook can see the same total twice.
            if (file.afterRead) file.afterRead(at);
            return n;
        }
        // A reference, so a change to failAfter, readSize or afterRead takes effect on an open
        // reader; the content was copied when it opened.
        const FakePicked& file;
        Bytes content;
        std::size_t at = 0;
    };
    struct Writer final : ClassicTargetFile {
        Writer(FakeFileSystem& s, std::string p) : system(s), path(std::move(p)) {}
        void write(ByteView bytes) override {
            // Looked up by path at each write, so a target removed in the meantime begins again as
            // an empty one.
            Bytes& target = system.targets[path];
            // A write that would cross the mark fails as a whole. With a mark of 100 and 60 bytes
            // in place, a write of 50 throws, leaves the 60 and adds no step.
            if (system.failWriteAfter && target.size() + bytes.size() > *system.failWriteAfter) {
                // Thrown as a std::system_error, not as a ClassicAttachmentError, so the code
                // under test has to deal with a plain system failure.
                throw std::system_error(ENOSPC, std::generic_category());
            }
            target.insert(target.end(), bytes.begin(), bytes.end());
            system.steps.push_back("write " + path);
            if (system.onWrite) system.onWrite();
        }
        void sync() override {
            // Noted before the failure is thrown, so a failed sync appears among the steps, unlike
            // a failed write.
            system.steps.push_back("sync " + path);
            if (system.failSync) throw std::system_error(EIO, std::generic_category());
        }
        void close() noexcept override {
            system.steps.push_back("close " + path);
            closed = true;
        }
        FakeFileSystem& system;
        std::string path;
        bool closed = false;
    };
};

class FileTransfersTest : public MailboxTest {
protected:
    void SetUp() override {
        // The base comes first: rebuild() uses its account, channel and store, and the blob
        // handlers go on its channel.
        MailboxTest::SetUp();
        files = std::make_shared<FakeFileSystem>();
        rebuild(65536, 33554432);
        blobs.install(*channel);
        pinInVault(bob);
    }

    // Replaces the mailbox by one with another chunk and limit. Account, channel and store are
    // kept, so records stored before are there for the new mailbox. The files, groupFiles and
    // canvasNetwork set at this moment are the ones it gets.
    void rebuild(std::int64_t chunk, std::int64_t limit) {
        // The old mailbox is stopped before its successor takes over the same store and channel. A
        // null mailbox is simply skipped.
        if (mailbox) run(mailbox->stop());
        ClassicSession session(account->id, alice.login, alice.bundle.fingerprint, channel, store, chunk, limit,
                               ClassicCloudAccess::disabled, false);
        ClassicMailboxSettings settings;
        settings.clock = clock;
        settings.developer = TrustRules::Developer{"qel_developer", {}};
        settings.files = files;
        settings.groupFiles = groupFiles;
        settings.canvasNetwork = canvasNetwork;
        mailbox = ClassicMailbox::create(io.get_executor(), account, session, settings);
    }

    // An incoming file from bob whose sealed blob the server holds.
    StoredMessage incomingFile(const Bytes& plain, std::uint8_t n = 1,
                               const std::function<void(ClassicFileDescriptor&)>& change = {}) {
        // Built from empty bytes to obtain a well-formed descriptor with a key; the size, hash and
        // blob id are then replaced by those of the real content.
        ClassicFileDescriptor d = ClassicFileDescriptor::inMemory(Bytes{}, "file.bin", "file", std::nullopt);
        d.size = static_cast<std::int64_t>(plain.size());
        d.sha256 = Hex::encode(WireHash::sha256(plain));
        d.f.clear();
        const Bytes key = Hex::decode(d.key, 32);
        Bytes sealed;
        const std::int64_t parts = ClassicFileBlob::parts(d.size);
        for (std::int64_t i = 0; i < parts; ++i) {
            const auto begin = plain.begin() + i * 65536;
            const auto end = plain.begin() + std::min<std::int64_t>(d.size, (i + 1) * 65536);
            // The part's index and whether it is the last are sealed in with it. For 65537 bytes
            // in two parts, part 0 holds 65536 bytes and part 1, marked last, holds one.
            const Bytes part = ClassicFileBlob::seal(Bytes(begin, end), key, i, i + 1 == parts);
            sealed.insert(sealed.end(), part.begin(), part.end());
        }
        d.blob = blobs.add(std::move(sealed));
        // Runs after the blob is sealed and stored, so a test can make the descriptor disagree
        // with the blob while the server's bytes stay intact.
        if (change) change(d);
        return storeIncoming(d.encode(), n);
    }
    // The number n fills the 16 bytes of the record id and shifts its times by n milliseconds, so
    // records stored in one test need different values of n.
    StoredMessage storeIncoming(ByteView payload, std::uint8_t n) {
        MessageContent content;
        content.kind = "file";
        content.text = "file.bin";
        content.payload.emplace(payload.begin(), payload.end());
        run(store->ensureChat(bob.login));
        IncomingLetter letter;
        letter.receivedAt = startMS + n;
        letter.record = IncomingRecord{bob.login, Bytes(16, n), RecordDirection::incoming, startMS + n, content, false};
        EXPECT_TRUE(runOne(store->storeIncoming(letter)).recordStored);
        // Read back from the store, so the caller gets the row as it was saved. This relies on the
        // store having accepted the letter.
        return *record(Bytes(16, n));
    }
    std::optional<StoredMessage> record(const Bytes& id) {
        const ChatID chat = runOne(store->chatID(bob.login));
        return runOne(store->record(chat, id));
    }
    bool hasFile(const StoredMessage& row) { return runOne(store->hasFile(row.chat, row.id)); }
    // Parts of files without part 0, removed (and counted) by the store's sweep.
    std::int64_t strayFiles() { return runOne(store->sweepIncompleteFiles()); }

    // Runs the work to its end and returns the ClassicAttachmentError it must fail with. Success
    // or another exception is recorded as a test failure, and the error returned then carries -2
    // or -1 so that the two can be told apart.
    template <class T>
    ClassicAttachmentError attachmentError(asio::awaitable<T> work) {
        try {
            if constexpr (std::is_void_v<T>) {
                run(std::move(work));
            } else {
                (void)runOne(std::move(work));
            }
        } catch (const ClassicAttachmentError& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "another error: " << e.what();
            return ClassicAttachmentError(ClassicAttachmentError::Code::unwritable, -1);
        }
        ADD_FAILURE() << "no error";
        return ClassicAttachmentError(ClassicAttachmentError::Code::unwritable, -2);
    }
    // The pointers lead into channel->seen, so use them before more requests are made or the list
    // is cleared.
    std::vector<const SeenRequest*> blobRequests() const {
        std::vector<const SeenRequest*> out;
        for (const SeenRequest& r : channel->seen) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            if (r.op.rfind("blob_", 0) == 0) out.push_back(&r);
        }
        return out;
    }

    std::shared_ptr<FakeFileSystem> files;
    FakeBlobs blobs;
    // Given to the mailbox when set (before SetUp); unset, its own.
    std::function<std::shared_ptr<GroupStore>(const std::string&)> groupFiles;
    std::optional<ClassicCanvasNetwork> canvasNetwork;
};

}  // namespace qel::test
