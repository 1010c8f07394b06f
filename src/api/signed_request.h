// A request's signed bytes, and the signing and checking of a request with a
// key pair: the composition lives here, the key pair signs bytes.
#pragma once

#include <cstdint>

#include "crypto/key_pair.h"
#include "kova/kova.h"

namespace kova::api {

// The signed message of a request (op, nonce, then each non-empty text with
// its terminator) into a 1024-byte area. 17..370 bytes.
void BuildSignedMessage(const ClientRequest& request, uint8_t out[1024], uint32_t* length);

// Signs the signed message of request. 0 or -1, as RsaKeyPair::Sign.
[[nodiscard]] int SignRequest(const crypto::RsaKeyPair& keyPair, const ClientRequest& request,
                              SignatureBuffer& out);
// Checks request.signature over its signed message. 0 or -1.
[[nodiscard]] int VerifyRequest(const crypto::RsaKeyPair& keyPair, const ClientRequest& request);

}  // namespace kova::api
