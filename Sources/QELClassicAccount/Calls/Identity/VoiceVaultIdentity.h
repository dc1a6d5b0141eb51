#pragma once

#include "QELClassicAccount/Calls/Proof/VoiceTranscript.h"
#include "QELClassicAccount/Calls/Wire/VoiceTLSCore.h"
#include "QELWire/Bytes.h"

#include <memory>

namespace qel {

// The call identity from the opened vault's persona keys: the TLS core with
// a certificate of the persona's P-256 key, and the two proof signatures.
// The key material is taken out for the one operation and wiped after it.
namespace VoiceVaultIdentity {

// The core for the accepting (`server`) or the connecting side.
// VoiceWireError identity for unusable persona keys, tls when the engine
// cannot be made; a vault that is not JSON fails with the reader's error.
std::shared_ptr<VoiceTLSCore> make(ByteView vault, bool server);

// Both signatures over the transcript's material for this side's role.
VoiceProofSignatures sign(ByteView vault, const VoiceTranscript& transcript, bool server);

}  // namespace VoiceVaultIdentity

}  // namespace qel
