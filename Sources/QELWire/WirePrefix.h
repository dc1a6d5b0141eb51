#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Keys.h"

#include <vector>

// The domain-separation labels put in front of what is signed, hashed,
// derived or sealed. Each is built once on first use and then shared.
// Terminated labels end in one zero byte; bare labels (HKDF info and
// associated data) have none.
namespace qel::WirePrefix {

// Signature labels (terminated).
const Bytes& servers();
const Bytes& service();
const Bytes& epoch();
const Bytes& greeting();
const Bytes& login();
const Bytes& accountRecord();
const Bytes& op();
const Bytes& receipt();
const Bytes& nameRequest();
const Bytes& vote();
const Bytes& oplogHead();
const Bytes& peer();
const Bytes& post();
const Bytes& legacy();
// The fourteen signature labels, servers() first and legacy() last.
const std::vector<Bytes>& allSignatures();

// Hash and identifier labels (terminated).
const Bytes& serversList();
const Bytes& accountRecordID();
const Bytes& accountCred();
const Bytes& opID();
const Bytes& letterUID();
const Bytes& systemID();
const Bytes& nameRequestID();
const Bytes& nameCert();
const Bytes& oplogEntry();
const Bytes& deviceCommit();
const Bytes& deviceCode();
const Bytes& accountSalt();
const Bytes& phraseCheck();
const Bytes& keyset();
const Bytes& revoke();
const Bytes& revokeCosign();
const Bytes& revocations();
// DeviceID::prefix().
const Bytes& deviceID();
// The fingerprint label of a key role.
const Bytes& fingerprint(KeyRole role);

// HKDF-SHA256 info labels (bare).
const Bytes& hkdfPasswordECDSA();
const Bytes& hkdfPasswordMLDSA();
const Bytes& hkdfPhraseECDSA();
const Bytes& hkdfPhraseMLDSA();
const Bytes& hkdfPhraseAuth();
const Bytes& hkdfPhraseWrap();
const Bytes& hkdfPeerKeys();

// AES-256-GCM associated-data labels (bare); what follows comes right after the bar.
const Bytes& wrapAAD();
const Bytes& vaultAAD();

}  // namespace qel::WirePrefix
