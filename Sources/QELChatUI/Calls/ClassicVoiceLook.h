#pragma once

// The look the call screens share: the red of every end and decline
// control, the green of the call and accept controls, and a call's
// duration as text. The same in the light and the dark scheme.

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <string>

namespace qel {

class ClassicVoiceLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)

public:
    static constexpr std::uint32_t redRGB = 0xC9373F;
    static constexpr std::uint32_t greenRGB = 0x2B8F52;

    explicit ClassicVoiceLook(QObject* parent = nullptr) : QObject(parent) {}

    static QColor red() { return QColor::fromRgb(redRGB); }
    static QColor green() { return QColor::fromRgb(greenRGB); }

    // The whole minutes and the remaining seconds from `fromMS` to `toMS`
    // (milliseconds on one clock) as "%02d:%02d"; minutes are not split
    // into hours, a negative span counts as none and fractions are dropped.
    static std::string duration(double fromMS, double toMS);
    Q_INVOKABLE QString durationText(double fromMS, double toMS) const {
        return QString::fromStdString(duration(fromMS, toMS));
    }
};

}  // namespace qel
