// IdentityVerification: a matching finger of exactly the named user releases
// the user's key, which signs the request.
#include "api/client_checks.h"
#include "api/client_operations.h"
#include "common/clock.h"
#include "common/key_expiry.h"
#include "fingerprint/operations/fingerprint_operations.h"
#include "fingerprint/template_db/template_database.h"

namespace kova::api {

namespace {
constexpr uint32_t kPayloadBuffer = 3000;
}  // namespace

Status ClientIdentityVerification(const ClientRequest* request, SignatureBuffer* signature) {
  if (request == nullptr || signature == nullptr) return Status::kBadRequest;
  if (OpenDefaultIfNeeded() != Status::kOk) return Status::kInternal;
  const Status fresh = CheckRequestFormAndTime(Op::kIdentityVerification, request);
  if (fresh != Status::kOk) return fresh;
  AccountLookup account;
  const Status checked = CheckAccountRequest(*request, true, &account, nullptr);
  if (checked != Status::kOk) return checked;

  // Receives the user's serial form, private part included.
  fingerprint::WipedBuffer payload(kPayloadBuffer);
  uint32_t payloadLength = 0;
  const int32_t verified = fingerprint::FingerprintVerify(static_cast<uint32_t>(account.userId),
                                                          static_cast<uint32_t>(account.serverKeyId),
                                                          payload.data(), kPayloadBuffer, &payloadLength);
  if (verified == ToInt(FpCode::kCaptureEnded)) return Status::kCaptureEnded;
  if (verified != 0) return Status::kNotFound;

  crypto::RsaKeyPair key;
  key.expectedSignatureLength = 128;
  if (!LoadStoredKey(payload.data(), payloadLength, &key)) return Status::kInternal;
  if (IsKeyExpired(key.expiryDay, NowUtc())) return Status::kRefused;
  Wiped<SignatureBuffer> made;
  if (!SignRequestInto(key, *request, &made.value)) return Status::kInternal;
  // The signature is valid whatever the save does: a failed save loses only
  // the template adaptation the verification may have made.
  (void)SaveIfChanged();
  CopySignatureOut(made.value, signature);
  return Status::kOk;
}

}  // namespace kova::api
