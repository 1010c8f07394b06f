// The checks every request-driven client export shares, in the order the
// exports make them: auto-open, request form, request time, the export's own
// argument checks, account lookup, server signature; and the save that ends
// every export that changes something.
#pragma once

#include <cstdint>

#include "common/codes.h"
#include "crypto/key_pair.h"
#include "crypto/secure_wipe.h"
#include "kova/kova.h"
#include "project/key_records.h"

namespace kova::api {

// A local copy of an output that may hold a secret (a shared secret is its
// own signature), wiped on every way out.
template <typename T>
struct Wiped {
  T value{};
  Wiped() = default;
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { crypto::SecureWipeObject(value); }
};

// The operation code each request-driven export accepts.
enum class Op : uint8_t {
  kCreateUser = KOVA_OP_CREATE_USER,
  kIdentityVerification = KOVA_OP_IDENTITY_VERIFICATION,
  kDeleteUser = KOVA_OP_DELETE_USER,
  kUpdateUserKey = KOVA_OP_UPDATE_USER_KEY,
  kUpdateServerKey = KOVA_OP_UPDATE_SERVER_KEY,
  kStartSearch = KOVA_OP_START_SEARCH,
};

// Opens "Default" when no project is open. 0, or 500 when that open fails:
// the export then does nothing else.
Status OpenDefaultIfNeeded();

// Form, names and nonce of a request; remembers its nonce as the last one
// once these pass. False: the export answers 400.
bool CheckRequestForm(Op expected, const ClientRequest* request);
// 0; 400 when the timestamp cannot be read; 403 when the request is more
// than 59 seconds old or more than 29 seconds ahead.
Status CheckRequestTime(const ClientRequest& request);
// Both of the above: 0, 400 or 403.
Status CheckRequestFormAndTime(Op expected, const ClientRequest* request);

// The expiry a caller asks for a new user key: null or empty gives the
// default expiry; a text without its terminator within 32 bytes or not a
// time text gives 400; a time of 0 or earlier than one hour from now, 403.
Status ReadRequestedExpiry(const char* text, int64_t* expiry);

// The account (and optionally the user) a request names.
struct AccountLookup {
  project::ServerKeyRecord serverRecord;
  int32_t serverKeyId = -1;  // -1: no such account here
  int32_t userId = -1;       // -1: no such user in it (or none asked for)
};
void LookUpAccount(const char* accountName, const char* userName, AccountLookup* found);

// Loads a serial form kept in a record or a payload, trusting it only when
// it describes a key this library makes: kind 0 or 1, a private part of 0 or
// 704 bytes, a public part of at most 256, the lengths adding up to the
// bytes present, and a shared secret of exactly 32 bytes with no private
// part. False otherwise (the key pair then is cleared).
bool LoadStoredKey(const uint8_t* serial, uint32_t length, crypto::RsaKeyPair* keyPair);

// Verifies the request with the record's key. 0; 403 when it does not
// verify; `unloadable` (500 for a stored record) when the record's key is
// not one LoadStoredKey trusts. keyBits and expired describe the key.
Status CheckServerSignature(const ClientRequest& request, const project::ServerKeyRecord& record,
                            int32_t* keyBits, bool* expired, Status unloadable = Status::kInternal);

// LookUpAccount with the 404s, then CheckServerSignature with an expired
// server key refused (403): what every export but UpdateServerKey and a new
// account's CreateUser does. keyBits may be null.
Status CheckAccountRequest(const ClientRequest& request, bool withUser, AccountLookup* found, int32_t* keyBits);

// A server key handed in a KeyBuffer: at most 256 public bytes (a longer or
// negative length leaves the key empty), the expiry day from its expiry text,
// the kind from the length. True when the expiry text could be read; when it
// cannot, the key is left unnormalised (its serial header stays zero), so it
// never loads as a trusted key.
bool ServerKeyFromBuffer(const KeyBuffer& buffer, crypto::RsaKeyPair* key);

// The public part of a new user key and its expiry text, as handed back.
// False when the public part does not fit.
bool FillUserKeyOutput(const crypto::RsaKeyPair& key, int64_t expiry, KeyBuffer* out);

// Copy a filled key or signature buffer to the caller's, as far as its length.
void CopyUserKeyOut(const KeyBuffer& filled, KeyBuffer* out);
void CopySignatureOut(const SignatureBuffer& made, SignatureBuffer* out);

// Signs with a key pair; false on failure or for an empty signature.
bool SignRequestInto(const crypto::RsaKeyPair& keyPair, const ClientRequest& request, SignatureBuffer* out);

// Saves the store when it holds unsaved changes. True when nothing is
// unsaved afterwards; false when the status cannot be read or the save fails.
bool SaveIfChanged();

}  // namespace kova::api
