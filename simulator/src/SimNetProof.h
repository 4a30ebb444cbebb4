// The reservation's proofs on the scanner's side: HMAC-SHA-256 keyed with the
// scanner password (the empty key when there is none) over a label and the
// two nonces and the host identifier, random nonces and session tokens, and
// a comparison that takes the same time whatever the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace krsim::net {

using Nonce = std::array<uint8_t, 16>;
using Proof = std::array<uint8_t, 32>;
using HostId = std::array<uint8_t, 8>;

// HMAC(key, label ‖ first ‖ second ‖ host).
Proof proofOf(const std::string& key, const std::string& label, const Nonce& first, const Nonce& second,
              const HostId& host);
// The scanner's proof: "KRNW scanner" ‖ Nc ‖ Ns ‖ host identifier.
Proof scannerProof(const std::string& password, const Nonce& computer, const Nonce& scanner, const HostId& host);
// The computer's proof: "KRNW computer" ‖ Ns ‖ Nc ‖ host identifier.
Proof computerProof(const std::string& password, const Nonce& computer, const Nonce& scanner, const HostId& host);

// 16 bytes from the system's random source.
Nonce randomNonce();
// Constant-time equality of a proof or token with received bytes.
bool sameProof(const Proof& a, const uint8_t* b);
bool sameNonce(const Nonce& a, const uint8_t* b);

}  // namespace krsim::net
