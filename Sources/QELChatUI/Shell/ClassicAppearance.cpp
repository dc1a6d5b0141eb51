/*
 * Holds the appearance choice as text in memory and mirrors it in a store. The constructor reads
 * the store once, setText() writes each real change back, and reload() takes over what the store
 * says now without writing. Both signal only when the text differs.
 */
#include "QELChatUI/Shell/ClassicAppearance.h"

#include <QSettings>

namespace qel {

// A default QSettings takes its place from the application's organization and name, so those must
// be set earlier.
SettingsAppearanceStore::SettingsAppearanceStore() : settings_(std::make_unique<QSettings>()) {}

SettingsAppearanceStore::SettingsAppearanceStore(std::unique_ptr<QSettings> settings)
    : settings_(std::move(settings)) {}

SettingsAppearanceStore::~SettingsAppearanceStore() = default;

std::optional<QString> SettingsAppearanceStore::read() const {
    settings_->sync();
    const QVariant value = settings_->value(QLatin1String(ClassicAppearance::key));
    // Only a missing key gives nullopt; a stored empty text is returned as it is, and callers then
    // don't fall back to Automatic.
    if (!value.isValid()) return std::nullopt;
    return value.toString();
}

void SettingsAppearanceStore::write(const QString& text) {
    settings_->setValue(QLatin1String(ClassicAppearance::key), text);
    settings_->sync();
}

ClassicAppearance::ClassicAppearance(QObject* parent)
    : ClassicAppearance(std::make_shared<SettingsAppearanceStore>(), parent) {}

ClassicAppearance::ClassicAppearance(std::shared_ptr<ClassicAppearanceStore> store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {
    text_ = store_->read().value_or(ClassicThemeMode::text(ClassicThemeMode::Automatic));
}

void ClassicAppearance::setText(const QString& text) {
    // With nothing stored, text_ already holds Automatic's text, so choosing Automatic then writes
    // nothing.
    if (text_ == text) return;
    text_ = text;
    store_->write(text_);
    Q_EMIT changed();
}

void ClassicAppearance::setMode(int mode) {
    switch (mode) {
    case ClassicThemeMode::Automatic:
    case ClassicThemeMode::Light:
    case ClassicThemeMode::Dark:
        setText(ClassicThemeMode::text(static_cast<ClassicThemeMode::Value>(mode)));
        return;
    // A number outside the three modes leaves text and store unchanged.
    default:
        return;
    }
}

void ClassicAppearance::reload() {
    const QString text = store_->read().value_or(ClassicThemeMode::text(ClassicThemeMode::Automatic));
    if (text_ == text) return;
    text_ = text;
    Q_EMIT changed();
}

}  // namespace qel
