#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qel {

// How far the camera picture must be turned to stand upright in the
// interface's current orientation. The names start in capitals so that QML
// reaches them (ClassicCameraTurn.LandscapeLeft). The call engines have a
// turn of their own, qel::ClassicCameraTurn, which this one is not.
namespace ClassicCameraTurns {
Q_NAMESPACE
QML_NAMED_ELEMENT(ClassicCameraTurn)
enum class ClassicCameraTurn { Portrait, LandscapeLeft, LandscapeRight };
Q_ENUM_NS(ClassicCameraTurn)
}  // namespace ClassicCameraTurns

}  // namespace qel
