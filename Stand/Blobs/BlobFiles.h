#pragma once

// What the blob store needs of the world: the files that hold the bytes, the
// wall clock and the random source of blob identifiers. Each is a small
// interface with one production form here, so the party runs against
// substitutes in tests.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qel::stand {

// The bytes of the blobs, one file per blob under one folder. A name is the
// 32 lower-case hex digits of a blob identifier the stand made itself; any
// other name is refused before a path is built from it. Failures throw
// std::runtime_error.
class BlobFiles {
public:
    virtual ~BlobFiles() = default;
    // A new empty file; one of that name must not exist yet.
    virtual void create(std::string_view name) = 0;
    // Writes `bytes` at `offset`.
    virtual void write(std::string_view name, std::int64_t offset, std::string_view bytes) = 0;
    // Up to `count` bytes from `offset`; fewer only where the file ends.
    virtual std::string read(std::string_view name, std::int64_t offset, std::size_t count) = 0;
    // Makes what was written durable.
    virtual void sync(std::string_view name) = 0;
    // Removes the file; a missing one is no failure.
    virtual void remove(std::string_view name) = 0;
    // The names of every blob file there, in no order.
    virtual std::vector<std::string> names() = 0;
};

// Whether `name` is 32 lower-case hex digits: the only form of a blob file.
bool isBlobName(std::string_view name);

// The files in one folder of the stand's state, made private to its owner.
class DiskBlobFiles final : public BlobFiles {
public:
    explicit DiskBlobFiles(std::filesystem::path folder);

    void create(std::string_view name) override;
    void write(std::string_view name, std::int64_t offset, std::string_view bytes) override;
    std::string read(std::string_view name, std::int64_t offset, std::size_t count) override;
    void sync(std::string_view name) override;
    void remove(std::string_view name) override;
    std::vector<std::string> names() override;

private:
    std::filesystem::path pathOf(std::string_view name) const;
    std::filesystem::path folder_;
};

// Seconds since 1970 by the wall clock.
class BlobClock {
public:
    virtual ~BlobClock() = default;
    virtual std::int64_t now() = 0;
};

class SystemBlobClock final : public BlobClock {
public:
    std::int64_t now() override;
};

// Where blob identifiers come from.
class BlobRandom {
public:
    virtual ~BlobRandom() = default;
    // `count` random bytes; throws std::runtime_error when there are none.
    virtual std::string bytes(std::size_t count) = 0;
};

class SecureBlobRandom final : public BlobRandom {
public:
    std::string bytes(std::size_t count) override;
};

}  // namespace qel::stand
