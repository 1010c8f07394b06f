// The signed bytes of a ClientRequest:
//
//   op (1) | nonce (16) | timestamp | accountName | userName
//
// Each text contributes its characters within its limit (31, 255, 64) and
// the byte after them, its terminator; an empty text contributes nothing.
// Bytes after a terminator are never signed. 17 to 370 bytes.
#include <cstring>

#include "api/signed_request.h"

namespace kova::api {
namespace {

uint32_t AppendText(uint8_t* out, const char* text, uint32_t limit) {
  uint32_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  if (length == 0) return 0;
  std::memcpy(out, text, length + 1);
  return length + 1;
}

}  // namespace

void BuildSignedMessage(const ClientRequest& request, uint8_t out[1024], uint32_t* length) {
  uint32_t at = 0;
  out[at++] = request.op;
  std::memcpy(out + at, request.nonce, sizeof(request.nonce));
  at += sizeof(request.nonce);
  at += AppendText(out + at, request.timestamp, sizeof(request.timestamp) - 1);
  at += AppendText(out + at, request.accountName, sizeof(request.accountName) - 1);
  at += AppendText(out + at, request.userName, sizeof(request.userName) - 1);
  *length = at;
}

int SignRequest(const crypto::RsaKeyPair& keyPair, const ClientRequest& request, SignatureBuffer& out) {
  static_assert(sizeof(out.signature) == crypto::kMaxSignatureLength);
  uint8_t message[1024];
  uint32_t messageLength = 0;
  BuildSignedMessage(request, message, &messageLength);
  return keyPair.Sign(message, messageLength, out.signature, &out.length);
}

int VerifyRequest(const crypto::RsaKeyPair& keyPair, const ClientRequest& request) {
  uint8_t message[1024];
  uint32_t messageLength = 0;
  BuildSignedMessage(request, message, &messageLength);
  return keyPair.Verify(message, messageLength, request.signature, request.signatureLength);
}

}  // namespace kova::api
