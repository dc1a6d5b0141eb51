/*
 * Reduces Qt's network information to one yes-or-no value, unmetered, and offers it as a property.
 * The path object loads a backend if none is loaded, computes the value and repeats it on
 * reachability, metering and transport changes; the network object stores each report and emits
 * its signal. Until the first report the value is false, so a device without a backend looks the
 * same as one on a metered connection.
 */
#include "QELChatUI/Attachments/ChatAttachmentNetwork.h"

#include <QNetworkInformation>
#include <QPointer>

#include <utility>

namespace qel {
namespace {

// Unknown reachability counts as not online. On a backend without the Metered feature, an online
// Ethernet link gives true and a cellular one false.
bool unmeteredNow(const QNetworkInformation& info) {
    if (info.reachability() != QNetworkInformation::Reachability::Online) return false;
    if (info.supports(QNetworkInformation::Feature::Metered)) return !info.isMetered();
    return info.transportMedium() != QNetworkInformation::TransportMedium::Cellular;
}

}  // namespace

SystemChatNetworkPath::SystemChatNetworkPath() : context_(std::make_unique<QObject>()) {}

SystemChatNetworkPath::~SystemChatNetworkPath() = default;

void SystemChatNetworkPath::start(std::function<void(bool)> update) {
    if (QNetworkInformation::instance() == nullptr &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability |
                                                    QNetworkInformation::Feature::Metered) &&
        !QNetworkInformation::loadDefaultBackend()) {
        return;
    }
    QNetworkInformation* info = QNetworkInformation::instance();
    if (info == nullptr) return;
    auto report = [info, update = std::move(update)] { update(unmeteredNow(*info)); };
    // context_ is the receiver of all three connections, so they end when this object is
    // destroyed.
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, context_.get(), report);
    QObject::connect(info, &QNetworkInformation::isMeteredChanged, context_.get(), report);
    QObject::connect(info, &QNetworkInformation::transportMediumChanged, context_.get(), report);
    // The signals tell only of changes, so a state that is already known has to be reported here.
    if (info->reachability() != QNetworkInformation::Reachability::Unknown) report();
}

ChatAttachmentNetwork::ChatAttachmentNetwork(std::unique_ptr<ChatNetworkPath> path, QObject* parent)
    : QObject(parent), path_(path ? std::move(path) : std::make_unique<SystemChatNetworkPath>()) {
    QPointer<ChatAttachmentNetwork> self(this);
    path_->start([self](bool unmetered) {
        if (!self) return;
        self->unmetered_ = unmetered;
        Q_EMIT self->unmeteredChanged();
    });
}

ChatAttachmentNetwork::~ChatAttachmentNetwork() = default;

}  // namespace qel
