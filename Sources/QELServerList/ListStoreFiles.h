#pragma once

#include "QELWire/Bytes.h"

#include <string>
#include <vector>

namespace qel {

// Whole named files of one directory. Every operation throws
// ListStoreFileError and nothing else. Names are plain file names (fixed
// words or hexadecimal text); a name holding a path separator is refused.
// Implementations keep no mutable state of their own, so calls may come
// from any thread; callers that need several files to agree order their
// own calls.
class ListStoreFiles {
public:
    virtual ~ListStoreFiles() = default;
    // The whole file; missing when it was never written (or was removed).
    virtual Bytes read(const std::string& name) = 0;
    // Replaces the file in one step: a reader sees the old bytes or the new
    // ones, never a mixture, and a failed write leaves the old bytes.
    virtual void write(const std::string& name, ByteView data) = 0;
    // Removing a name that does not exist succeeds.
    virtual void remove(const std::string& name) = 0;
    // Every entry of the directory, unsorted and unfiltered; empty when the
    // directory does not exist.
    virtual std::vector<std::string> names() = 0;
};

}  // namespace qel
