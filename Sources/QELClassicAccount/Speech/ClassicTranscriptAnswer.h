#pragma once

#include "QELClassicAccount/Speech/ClassicSpeechReader.h"
#include "QELClassicAccount/Speech/ClassicTranscriptProblem.h"

#include <string>

namespace qel::ClassicTranscription {

// The recognised text of an answer, cleaned; ClassicTranscriptProblem
// (sent) redirect, status, badAnswer or longText.
std::string text(const ClassicSpeechAnswer& answer);

}  // namespace qel::ClassicTranscription
