/*
 * Runs the mesh's timed work on Qt timers and keeps its switches in QSettings. The loop takes its
 * time from one elapsed clock, and a timer lives as long as the handle given back for it. The
 * settings object holds just a file name and opens the store anew for each read or write.
 */
#include "QELChatUI/Mesh/ClassicMeshQtParts.h"

#include <QSettings>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace qel {

ClassicMeshQtLoop::ClassicMeshQtLoop() { clock_.start(); }

double ClassicMeshQtLoop::now() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; }

std::shared_ptr<void> ClassicMeshQtLoop::after(double delay, std::function<void()> work) {
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // A handle dropped while its own work runs stops the timer now and
    // deletes it once the event loop is back.
    std::shared_ptr<QTimer> handle(timer, [](QTimer* t) {
        t->stop();
        t->disconnect();
        t->deleteLater();
    });
    QObject::connect(timer, &QTimer::timeout, timer, [work = std::move(work)] { work(); });
    // Rounded up so that a delay is not cut short: 0.0012 s becomes 2 ms, and a negative delay
    // becomes 0. The upper bound of 2.0e9 keeps the cast within an int.
    const double ms = std::clamp(std::ceil(std::max(0.0, delay) * 1000.0), 0.0, 2.0e9);
    timer->start(static_cast<int>(ms));
    return handle;
}

ClassicMeshSettings::ClassicMeshSettings(QString file) : file_(std::move(file)) {}

namespace {

std::unique_ptr<QSettings> open(const QString& file) {
    if (file.isEmpty()) return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

}  // namespace

std::optional<bool> ClassicMeshSettings::readBool(const std::string& key) const {
    const auto settings = open(file_);
    const QVariant value = settings->value(QString::fromStdString(key));
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == QLatin1String("true")) return true;
        if (value.toString() == QLatin1String("false")) return false;
    }
    // A missing key ends here too, so the caller can tell a switch that was not set from one that
    // is off.
    return std::nullopt;
}

void ClassicMeshSettings::writeBool(const std::string& key, bool value) {
    const auto settings = open(file_);
    settings->setValue(QString::fromStdString(key), value);
}

}  // namespace qel
