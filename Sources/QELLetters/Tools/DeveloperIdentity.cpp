// Makes the developer account's identity: a new vault plaintext, written
// only outside any git work tree with mode 0600, and the public
// fingerprint file the program ships, whose SHA-256 it prints.
//
//   qel-developer-identity <secret-directory> <public-file>
#include "QELLetters/DeveloperKeys.h"
#include "QELLetters/Persona.h"
#include "QELWire/Binary.h"
#include "QELWire/WireHash.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;

bool insideWorkTree(fs::path dir) {
    // Symbolic links and ".." are resolved first, so a link that leads into a work tree is judged
    // by where it really points.
    dir = fs::weakly_canonical(dir);
    for (;;) {
        if (fs::exists(dir / ".git")) return true;
        // Tested after the .git lookup so that the root itself is examined too. The root is its
        // own parent, so without this exit the loop would not end.
        if (dir == dir.root_path() || dir.empty()) return false;
        dir = dir.parent_path();
    }
}

bool writeSecret(const fs::path& path, const qel::Bytes& bytes) {
    // O_EXCL makes the call fail when the path already exists, so an earlier vault is not
    // overwritten. The mode is given at creation, which leaves no moment with wider permissions.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(path.c_str());  // no half-written secret stays behind
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    // The close comes first in the condition so that the descriptor is released even when fsync
    // failed. Both must succeed, or the file is removed.
    if (::close(fd) == 0 && synced) return true;
    ::unlink(path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: qel-developer-identity <secret-directory> <public-file>\n";
        return 2;
    }
    const fs::path secretDir = argv[1];
    const fs::path publicFile = argv[2];
    std::error_code ec;
    if (!fs::is_directory(secretDir, ec)) {
        std::cerr << "the secret directory does not exist\n";
        return 1;
    }
    if (insideWorkTree(secretDir)) {
        std::cerr << "refusing to write the secret vault inside a git work tree\n";
        return 1;
    }
    try {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        qel::Bytes vault = qel::Persona::newClassicVault(qel::DeveloperKeys::login, static_cast<std::uint64_t>(now));
        // Declared after the vault, so its destructor runs while the bytes still exist, on the
        // early returns and on exceptions as well.
        struct WipeVault {
            qel::Bytes& bytes;
            ~WipeVault() { qel::wipeBytes(bytes); }
        } wipeVault{vault};
        qel::Persona persona(vault);
        const std::string fingerprint = persona.fingerprint();
        persona.wipe();
        const fs::path secretPath = secretDir / "developer-vault.json";
        const bool saved = writeSecret(secretPath, vault);
        if (!saved) {
            std::cerr << "could not write " << secretPath << " (it must not exist yet)\n";
            return 1;
        }
        // The digest printed below is taken over exactly this text, final newline included, so
        // changing even a space here changes the digest.
        const std::string text = "{\"v\": 1, \"login\": \"" + std::string(qel::DeveloperKeys::login) +
                                 "\", \"fingerprints\": [{\"fp\": \"" + fingerprint +
                                 "\"}], \"transition\": false}\n";
        // Reached only once the vault is on disk. Binary mode keeps the written bytes equal to the
        // hashed ones, and an existing public file is replaced.
        std::ofstream out(publicFile, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing before the test flushes the buffer, so a late write error such as a full disk
        // still shows in the stream state.
        out.close();
        if (!out) {
            std::cerr << "could not write the public file\n";
            return 1;
        }
        std::cout << "secret vault: " << secretPath.string() << "\n"
                  << "fingerprint:  " << fingerprint << "\n"
                  << "digest:       " << qel::Hex::encode(qel::WireHash::sha256(qel::bytesOf(text))) << "\n";
    } catch (const std::exception& e) {
        std::cerr << "failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
