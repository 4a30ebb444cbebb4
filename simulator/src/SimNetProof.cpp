/*
 * Computes the proofs that the scanner and the computer exchange for a reservation, draws random
 * nonces and compares received bytes. Both proofs share one HMAC and differ in their label and in
 * the order of the nonces, so one side's proof does not serve as the other's. Fresh nonces tie
 * each proof to its handshake.
 */
#include "SimNetProof.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <sys/random.h>

namespace krsim::net {

Proof proofOf(const std::string& key, const std::string& label, const Nonce& first, const Nonce& second,
              const HostId& host) {
  std::vector<uint8_t> msg(label.begin(), label.end());
  msg.insert(msg.end(), first.begin(), first.end());
  msg.insert(msg.end(), second.begin(), second.end());
  msg.insert(msg.end(), host.begin(), host.end());
  Proof out{};
  unsigned int len = 0;
  static const unsigned char kNoKey = 0;  // HMAC wants a key pointer even for the empty key
  HMAC(EVP_sha256(), key.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data()), int(key.size()),
       msg.data(), msg.size(), out.data(), &len);
  return out;
}

Proof scannerProof(const std::string& password, const Nonce& computer, const Nonce& scanner, const HostId& host) {
  return proofOf(password, "KRNW scanner", computer, scanner, host);
}

Proof computerProof(const std::string& password, const Nonce& computer, const Nonce& scanner, const HostId& host) {
  return proofOf(password, "KRNW computer", scanner, computer, host);
}

Nonce randomNonce() {
  Nonce n{};
  if (RAND_bytes(n.data(), int(n.size())) != 1) {
    // The kernel's source when the library's is unavailable.
    size_t got = 0;
    // getrandom may return fewer bytes than asked or fail when interrupted, so the loop goes on
    // until the nonce is full.
    while (got < n.size()) {
      const ssize_t r = getrandom(n.data() + got, n.size() - got, 0);
      if (r > 0) got += size_t(r);
    }
  }
  return n;
}

// Reads 32 bytes from b without a length; the caller checks the payload first.
bool sameProof(const Proof& a, const uint8_t* b) { return CRYPTO_memcmp(a.data(), b, a.size()) == 0; }
bool sameNonce(const Nonce& a, const uint8_t* b) { return CRYPTO_memcmp(a.data(), b, a.size()) == 0; }

}  // namespace krsim::net
