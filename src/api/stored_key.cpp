// Keys read back from a record or a payload, and signing with them.
#include <cstring>

#include "api/client_checks.h"
#include "api/signed_request.h"
#include "common/byte_order.h"
#include "common/timestamp.h"

namespace kova::api {
namespace {

constexpr uint8_t kKindSharedSecret = 0;
constexpr uint8_t kKindRsa = 1;
constexpr uint32_t kSharedSecretLength = 32;
constexpr uint32_t kMaxPublicPart = 256;

}  // namespace

bool LoadStoredKey(const uint8_t* serial, uint32_t length, crypto::RsaKeyPair* keyPair) {
  const uint32_t expected = keyPair->expectedSignatureLength;
  *keyPair = crypto::RsaKeyPair();
  keyPair->expectedSignatureLength = expected;
  if (serial == nullptr || length < crypto::kSerialHeaderLength || length > crypto::kMaxLoadableSerialLength) {
    return false;
  }
  // Serial header: kind u8, expiry day u32, private length u16, public length u16.
  const uint8_t kind = serial[0];
  const uint32_t privateLength = LoadLe16(serial + 5);
  const uint32_t publicLength = LoadLe16(serial + 7);
  if (kind != kKindSharedSecret && kind != kKindRsa) return false;
  if (privateLength != 0 && privateLength != static_cast<uint32_t>(crypto::kRsaPrivateBlobLength)) return false;
  if (publicLength > kMaxPublicPart) return false;
  if (crypto::kSerialHeaderLength + privateLength + publicLength != length) return false;
  // A shared secret of any other length would "sign" with too few bytes.
  if (kind == kKindSharedSecret && (privateLength != 0 || publicLength != kSharedSecretLength)) return false;
  return keyPair->LoadSerial(serial, length) == 0;
}

bool SignRequestInto(const crypto::RsaKeyPair& keyPair, const ClientRequest& request, SignatureBuffer* out) {
  if (SignRequest(keyPair, request, *out) != 0) return false;
  return out->length != 0;
}

bool ServerKeyFromBuffer(const KeyBuffer& buffer, crypto::RsaKeyPair* key) {
  *key = crypto::RsaKeyPair();
  key->expectedSignatureLength = 128;
  if (buffer.length >= 0 && buffer.length <= static_cast<int32_t>(kMaxPublicPart)) {
    // No private part: the public part begins right after the header.
    std::memcpy(key->serial + crypto::kSerialHeaderLength, buffer.data, static_cast<size_t>(buffer.length));
    key->publicPart = key->serial + crypto::kSerialHeaderLength;
    key->publicLength = buffer.length;
  }
  int64_t expiry = 0;
  if (!ParseTimestamp(&expiry, buffer.expiry, static_cast<int32_t>(sizeof buffer.expiry))) return false;
  key->expiryDay = ExpiryDayOf(expiry);
  key->Normalise();
  return true;
}

bool FillUserKeyOutput(const crypto::RsaKeyPair& key, int64_t expiry, KeyBuffer* out) {
  if (key.publicLength < 0 || key.publicLength > static_cast<int32_t>(sizeof out->data)) return false;
  std::memcpy(out->data, key.publicPart, static_cast<size_t>(key.publicLength));
  out->length = key.publicLength;
  if (!FormatTimestamp(expiry, out->expiry)) out->expiry[0] = '\0';
  return true;
}

void CopyUserKeyOut(const KeyBuffer& filled, KeyBuffer* out) {
  // Bytes of data beyond the length stay as the caller left them.
  std::memcpy(out->data, filled.data, static_cast<size_t>(filled.length));
  out->length = filled.length;
  std::memcpy(out->expiry, filled.expiry, sizeof out->expiry);
}

void CopySignatureOut(const SignatureBuffer& made, SignatureBuffer* out) {
  std::memcpy(out->signature, made.signature, made.length);
  out->length = made.length;
}

}  // namespace kova::api
