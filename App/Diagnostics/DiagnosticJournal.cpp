/*
 * Reads the info file and facts about the system, looks after the diagnostics folder, and keeps a
 * size-limited journal in it. Journal lines travel from append through a serial queue to write,
 * which prepares the folder, starts a missing file with a header, adds the text and trims the file
 * when it has grown too long. Reads and the last failure go through the same queue, so they see
 * the result of earlier appends. File helpers report errors by throwing, and write turns those
 * into failure_ instead of passing them on.
 */
#include "DiagnosticJournal.h"

#include "DiagnosticText.h"

#include "QELWire/Descriptor.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <time.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace qel {

namespace fs = std::filesystem;

namespace {

constexpr ChatFileProtection untilFirstAuthentication = ChatFileProtection::completeUntilFirstUserAuthentication;

[[noreturn]] void fail(int error, const char* what) { throw std::system_error(error, std::generic_category(), what); }

// Whether anything, a link included, is at the path.
bool itemAt(const fs::path& item) {
    struct stat info {};
    // lstat looks at a link itself, so a dangling link still counts as an item. Only ENOENT means
    // nothing is there; another error, such as a folder that may not be searched, is thrown and
    // not taken for absence.
    if (::lstat(item.c_str(), &info) == 0) return true;
    if (errno != ENOENT) fail(errno, "lstat");
    return false;
}

void removeItem(const fs::path& item) {
    // An item that is already gone counts as removed, and for a link the link goes, not its
    // target.
    if (::unlink(item.c_str()) != 0 && errno != ENOENT) fail(errno, "unlink");
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take only part of the bytes: if it accepts 4 of 10, the loop goes on with the
        // remaining 6. A call interrupted by a signal is simply repeated.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A new file holding `bytes`; fails when anything is at the path.
void writeNew(const fs::path& file, std::string_view bytes) {
    Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) fail(errno, "open");
    writeAll(fd.get(), bytes);
}

void writeAtomically(const fs::path& file, std::string_view bytes) {
    // The temporary file is made in the target's own folder because rename works only within one
    // file system. It replaces the old file in a single step, so a reader finds either the old
    // content or the new.
    std::string pattern = (file.parent_path() / ".journal-XXXXXX").string();
    Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) fail(errno, "mkostemp");
    try {
        writeAll(fd.get(), bytes);
        // The content is flushed before the rename, so that the final name is not given to data
        // that has yet to reach the disk.
        if (::fsync(fd.get()) != 0) fail(errno, "fsync");
        if (::rename(pattern.c_str(), file.c_str()) != 0) fail(errno, "rename");
    } catch (...) {
        ::unlink(pattern.c_str());
        throw;
    }
}

// Gives the whole file or nothing: a missing file, a link in its place and an error halfway all
// return none, and bytes already read are dropped. An empty file gives an empty value, which is
// not the same as none.
std::optional<Bytes> readAll(const fs::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    Bytes out;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return out;
        out.insert(out.end(), buffer, buffer + n);
    }
}

ByteView viewOf(std::string_view text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// "<domain> <code>" of what a failed step threw.
std::string failureText(std::exception_ptr failure) {
    // Rethrowing is how the type behind an exception_ptr is found. A full disk, ENOSPC, reads
    // "generic 28" on Linux; anything other than a system_error becomes "unknown 0".
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& e) {
        return std::string(e.code().category().name()) + " " + std::to_string(e.code().value());
    } catch (...) {
        return "unknown 0";
    }
}

std::string textOf(const DiagBundle& bundle, std::string_view key) {
    const nlohmann::json value = bundle.value(key);
    return value.is_string() ? value.get<std::string>() : "?";
}

}  // namespace

FileDiagBundle::FileDiagBundle(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    // With exceptions switched off, malformed JSON comes back as a discarded value, which is not
    // an object, so the defaults stay. The two fields are then checked separately: an identifier
    // of the wrong type does not cost the values.
    const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (!document.is_object()) return;
    if (const auto id = document.find("identifier"); id != document.end() && id->is_string()) {
        identifier_ = id->get<std::string>();
    }
    if (const auto values = document.find("values"); values != document.end() && values->is_object()) {
        values_ = *values;
    }
}

fs::path FileDiagBundle::besideProgram() {
    std::error_code error;
    // The link names the running executable whatever the working directory is; if it cannot be
    // read, the file is looked for in the working directory.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return (error ? fs::path(".") : program.parent_path()) / "qel-app-info.json";
}

nlohmann::json FileDiagBundle::value(std::string_view key) const {
    const auto found = values_.find(key);
    return found == values_.end() ? nlohmann::json() : *found;
}

double LinuxDiagSystem::now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double LinuxDiagSystem::uptime() {
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string LinuxDiagSystem::machine() {
    struct utsname names {};
    if (::uname(&names) != 0) return "?";
    const std::size_t length = ::strnlen(names.machine, sizeof names.machine);
    return DiagJournalText::repaired(ByteView(reinterpret_cast<const std::uint8_t*>(names.machine), length));
}

std::string LinuxDiagSystem::systemVersion() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        // 12 is the length of "PRETTY_NAME=". One matching pair of quotes is then removed, so
        // "Name 1" in quotes becomes Name 1; the size check keeps a lone quote character from
        // being taken for a pair.
        std::string value = line.substr(12);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return DiagJournalText::repaired(viewOf(value));
    }
    struct utsname names {};
    if (::uname(&names) != 0) return "?";
    return std::string(names.sysname) + " " + names.release;
}

std::string DiagDevice::version(const DiagBundle& bundle) { return textOf(bundle, "CFBundleShortVersionString"); }

std::string DiagDevice::build(const DiagBundle& bundle) { return textOf(bundle, "CFBundleVersion"); }

DiagPaths::DiagPaths(fs::path folder, std::shared_ptr<ChatFileAttributes> attributes)
    : folder_(std::move(folder)), attributes_(std::move(attributes)) {}

fs::path DiagPaths::defaultFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // Only absolute paths are accepted, so an empty or relative variable falls through to the next
    // choice. If none fits, the empty path returned makes prepareFolder fail with ENOENT.
    if (data != nullptr && *data == '/') return fs::path(data) / "qel" / "qel-diag";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') return fs::path(home) / ".local" / "share" / "qel" / "qel-diag";
    // The runtime folder is the user's own (0700), never a shared one.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/') return fs::path(runtime) / "qel-diag";
    return {};
}

void DiagPaths::prepareFolder() const {
    if (folder_.empty()) fail(ENOENT, "no folder for the diagnostics");
    struct stat info {};
    if (::lstat(folder_.c_str(), &info) != 0) {
        if (errno != ENOENT) fail(errno, "lstat");
        std::error_code error;
        fs::create_directories(folder_.parent_path(), error);
        if (error) throw std::system_error(error, "create folders");
        // mkdir never follows a link put in the folder's place.
        if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) fail(errno, "mkdir");
        if (::lstat(folder_.c_str(), &info) != 0) fail(errno, "lstat");
        if (!S_ISDIR(info.st_mode)) fail(ENOTDIR, "diagnostics folder");
        attributes_->apply(untilFirstAuthentication, folder_);
    } else if (!S_ISDIR(info.st_mode)) {
        fail(ENOTDIR, "diagnostics folder");
    }
    // Repeated on each call, also for a folder that already existed, whereas the protection class
    // is applied only when the folder was missing at the start.
    attributes_->excludeFromBackup(folder_);
}

void DiagPaths::mark(const fs::path& item, ChatFileProtection protection) const {
    attributes_->apply(protection, item);
    attributes_->excludeFromBackup(item);
}

std::optional<double> DiagPaths::lastBackgroundRunDate(double now) const {
    const std::optional<Bytes> content = readAll(lastRunFile());
    if (!content) return std::nullopt;
    return DiagJournalText::lastRun(*content, now);
}

std::optional<double> DiagPaths::replaceLastBackgroundRun(double date, double now) const {
    // Read before the file is replaced; afterwards it would give back the date just stored.
    const std::optional<double> previous = lastBackgroundRunDate(now);
    try {
        prepareFolder();
        const fs::path file = lastRunFile();
        if (itemAt(file)) removeItem(file);
        writeNew(file, DiagJournalText::lastRunText(date));
        mark(file);
    } catch (...) {
        // The store is best effort: the old file or none stays.
    }
    return previous;
}

DiagJournal::DiagJournal(DiagPaths paths, std::shared_ptr<const DiagBundle> bundle, std::shared_ptr<DiagSystem> system)
    : paths_(std::move(paths)), bundle_(std::move(bundle)), system_(std::move(system)) {}

std::shared_ptr<DiagJournal> DiagJournal::shared() {
    static const auto journal = std::make_shared<DiagJournal>(
        DiagPaths(DiagPaths::defaultFolder()), std::make_shared<FileDiagBundle>(FileDiagBundle::besideProgram()),
        std::make_shared<LinuxDiagSystem>());
    return journal;
}

void DiagJournal::append(std::vector<std::string> lines) {
    // queue_ is the last member declared, so it is destroyed first and finishes pending writes
    // while paths_, system_ and failure_ still exist.
    queue_.async([this, lines = std::move(lines)] { write(lines); });
}

void DiagJournal::flush() {
    // An empty piece of work is enough: the queue runs in order, so once it has run, everything
    // appended earlier has been processed.
    queue_.sync([] {});
}

std::optional<std::string> DiagJournal::read() {
    std::optional<std::string> text;
    queue_.sync([&] {
        // Reading on the queue keeps this journal's own write or trim from running halfway through
        // the read.
        if (const std::optional<Bytes> bytes = readAll(paths_.journal())) text = DiagJournalText::repaired(*bytes);
    });
    return text;
}

std::optional<std::string> DiagJournal::lastFailure() {
    std::optional<std::string> failure;
    queue_.sync([&] { failure = failure_; });
    return failure;
}

std::string DiagJournal::header() const {
    return DiagJournalText::header(DiagDevice::version(*bundle_), DiagDevice::build(*bundle_), system_->machine(),
                                   system_->systemVersion(), DiagTime::stamp(system_->now()));
}

// Runs on the queue only. Nothing may escape from here, since an exception leaving queued work
// would end the process; a failure is kept as text for lastFailure, and the next good write clears
// it.
void DiagJournal::write(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text.append(line).push_back('\n');
    try {
        paths_.prepareFolder();
        const fs::path file = paths_.journal();
        if (!itemAt(file)) {
            const std::string head = header();
            paths_.prepareFolder();
            if (itemAt(file)) removeItem(file);
            writeNew(file, head);
            paths_.mark(file);
        }
        std::uint64_t size = 0;
        {
            Descriptor fd(::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
            if (fd.get() < 0) fail(errno, "open");
            const off_t offset = ::lseek(fd.get(), 0, SEEK_END);
            if (offset < 0) fail(errno, "lseek");
            writeAll(fd.get(), text);
            // The size comes from the end offset and the text just written: 1000 bytes already
            // there and 24 new ones give 1024. A file of exactly the limit is left alone.
            size = static_cast<std::uint64_t>(offset) + text.size();
        }
        if (size > DiagJournalText::limit) trim();
        failure_.reset();
    } catch (...) {
        failure_ = failureText(std::current_exception());
    }
}

void DiagJournal::trim() {
    const fs::path file = paths_.journal();
    const std::optional<Bytes> old = readAll(file);
    if (!old) fail(errno == 0 ? EIO : errno, "read");
    if (old->size() <= DiagJournalText::limit) return;
    // The shortened content is built with a header made now, so its stamp is the time of the trim.
    const Bytes next = DiagJournalText::trimmed(*old, header());
    writeAtomically(file, std::string_view(reinterpret_cast<const char*>(next.data()), next.size()));
    // The rename put a new file under the name, so the protection class and backup exclusion are
    // applied again.
    paths_.mark(file);
}

}  // namespace qel
