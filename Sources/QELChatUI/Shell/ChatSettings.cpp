/*
 * Keeps a shown copy of the stored login switch and the error text of saving it. save() writes to
 * the preference first and changes the shown value afterwards, and both setters signal only a real
 * change. Without a preference the switch reads as off.
 */
#include "QELChatUI/Shell/ChatSettings.h"

#include "QELMessaging/NotificationLoginPreference.h"

#include <cstdlib>
#include <stdexcept>

namespace qel {

struct FileLoginPreference::Impl {
    NotificationLoginPreference preference;
};

FileLoginPreference::FileLoginPreference(std::filesystem::path directory)
    : impl_(std::make_unique<Impl>(Impl{NotificationLoginPreference(std::move(directory))})) {}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
FileLoginPreference::~FileLoginPreference() = default;

bool FileLoginPreference::read() const { return impl_->preference.read(); }

void FileLoginPreference::set(bool on) { impl_->preference.set(on); }

ChatSettings::ChatSettings(QObject* parent)
    : ChatSettings(
          [] () -> std::shared_ptr<ChatLoginPreference> {
              std::optional<std::filesystem::path> support = applicationSupport();
              // A null preference is a valid state: stored() then gives false and save() ends in
              // its error branch.
              if (!support) return nullptr;
              return std::make_shared<FileLoginPreference>(NotificationLoginPreference::folder(*support));
          }(),
          parent) {}

ChatSettings::ChatSettings(std::shared_ptr<ChatLoginPreference> preference, QObject* parent)
    : QObject(parent), preference_(std::move(preference)) {
    // Assigned directly, since nothing can be connected to the signal during construction.
    showLogin_ = stored();
}

std::optional<std::filesystem::path> ChatSettings::applicationSupport() {
    // A relative value such as "data" is passed over and HOME decides: /home/u gives
    // /home/u/.local/share/qel.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return std::filesystem::path(data) / "qel";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return std::filesystem::path(home) / ".local" / "share" / "qel";
    }
    return std::nullopt;
}

QString ChatSettings::saveFailedText() { return QStringLiteral("Не удалось сохранить настройку."); }

bool ChatSettings::stored() const { return preference_ != nullptr && preference_->read(); }

void ChatSettings::save(bool value) {
    try {
        // Thrown so that a missing preference takes the same path as a failed write.
        if (preference_ == nullptr) throw std::runtime_error("no preference directory");
        preference_->set(value);
        setShowLogin(value);
        setError(QString());
    } catch (const std::exception&) {
        setShowLogin(stored());
        setError(saveFailedText());
    }
}

void ChatSettings::reread() { setShowLogin(stored()); }

void ChatSettings::setShowLogin(bool value) {
    if (showLogin_ == value) return;
    showLogin_ = value;
    Q_EMIT showLoginChanged();
}

void ChatSettings::setError(QString text) {
    if (error_ == text) return;
    error_ = std::move(text);
    Q_EMIT errorChanged();
}

}  // namespace qel
