/*
 * KOVA fingerprint authenticator: the public C interface.
 *
 * ABI rules
 * - Every export returns a 32-bit status (KOVA_STATUS_*) except the ASM entry
 *   points, which return their own small results.
 * - Calling convention: KOVA_CALL (__stdcall on 32-bit Windows, the platform
 *   default elsewhere); the ASM entry points use KOVA_CDECL, and the listener
 *   operation that asmInit calls uses KOVA_MEMBER_CALL (__thiscall).
 * - Buffers are owned by the caller. The library never keeps a pointer it was
 *   handed beyond the call. An output buffer is written only as far as its
 *   documented size; a null pointer where an argument is required gives
 *   KOVA_STATUS_BAD_REQUEST (or KOVA_STATUS_INTERNAL for OpenProject), never
 *   a crash.
 * - Texts are single-byte, NUL-terminated, in fixed-size fields; names are
 *   compared exactly and case-sensitively.
 * - Integers in the records below are little-endian; numbers inside key
 *   material and signatures are big-endian.
 * - The library starts no thread. Exports may be called from any thread: one
 *   process-wide lock lets one export run at a time, for its whole run (an
 *   export that captures a finger holds it until the capture ends, and the
 *   other calls wait). No export may run while the library is being unloaded.
 * - Time values are signed 64-bit seconds since 1970-01-01T00:00:00Z; time
 *   texts have the form "YYYY-MM-DDTHH:MM:SS.000Z" and are always UTC.
 */
#ifndef KOVA_KOVA_H
#define KOVA_KOVA_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define KOVA_CALL __stdcall
#define KOVA_CDECL __cdecl
#define KOVA_MEMBER_CALL __thiscall
#else
#define KOVA_CALL
#define KOVA_CDECL
#define KOVA_MEMBER_CALL
#endif

#if defined(_WIN32)
#define KOVA_API
#else
#define KOVA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define KOVA_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#define KOVA_NOEXCEPT noexcept
extern "C" {
#else
#define KOVA_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#define KOVA_NOEXCEPT
#endif

/* Export statuses. */
#define KOVA_STATUS_OK 0
#define KOVA_STATUS_BAD_REQUEST 400   /* malformed request or argument */
#define KOVA_STATUS_REFUSED 403       /* not fresh, bad signature, expired key */
#define KOVA_STATUS_NOT_FOUND 404     /* account, user, match, result, index */
#define KOVA_STATUS_CAPTURE_ENDED 408 /* the capture ended without an image */
#define KOVA_STATUS_USER_EXISTS 409   /* the user already exists (CreateUser) */
#define KOVA_STATUS_INTERNAL 500      /* internal failure; every OpenProject failure */

/* Operation codes of a ClientRequest. */
#define KOVA_OP_CREATE_USER 1
#define KOVA_OP_IDENTITY_VERIFICATION 2
#define KOVA_OP_DELETE_USER 3
#define KOVA_OP_UPDATE_USER_KEY 4
#define KOVA_OP_UPDATE_SERVER_KEY 5
#define KOVA_OP_START_SEARCH 6

/* Key kinds for KOVA_Server_CreateNewKey. */
#define KOVA_KEY_SHARED_SECRET 0
#define KOVA_KEY_RSA_1024 1024

/*
 * A request of the relying server, 504 bytes. The signed bytes are op, nonce
 * and the three texts (each up to and including its terminator; an empty
 * text contributes nothing).
 */
typedef struct ClientRequest {
    uint8_t op;                /* operation code, KOVA_OP_* */
    uint8_t nonce[16];         /* chosen by the server for this request */
    char timestamp[32];        /* UTC time of issue */
    char accountName[256];     /* at most 255 characters, 0x20..0x7F */
    char userName[65];         /* at most 64 characters, 0x20..0x7F */
    uint8_t reserved[2];       /* alignment, not read */
    uint8_t signature[128];    /* signature over the signed bytes */
    uint32_t signatureLength;  /* 128 (RSA) or 32 (shared secret) */
} ClientRequest;

/* Key bytes with their length and expiry text, 1060 bytes. */
typedef struct KeyBuffer {
    uint8_t data[1024];
    int32_t length;
    char expiry[32];
} KeyBuffer;

/* A signature and its length, 132 bytes; the tail of ClientRequest. */
typedef struct SignatureBuffer {
    uint8_t signature[128];
    uint32_t length;
} SignatureBuffer;

/* Text passed to and from the ASM entry points. */
typedef struct AsmJsonData {
    int32_t length; /* characters, without a terminator */
    char* text;
} AsmJsonData;

KOVA_STATIC_ASSERT(sizeof(ClientRequest) == 504, "ClientRequest size");
KOVA_STATIC_ASSERT(offsetof(ClientRequest, op) == 0, "ClientRequest.op");
KOVA_STATIC_ASSERT(offsetof(ClientRequest, nonce) == 1, "ClientRequest.nonce");
KOVA_STATIC_ASSERT(offsetof(ClientRequest, timestamp) == 17, "ClientRequest.timestamp");
KOVA_STATIC_ASSERT(offsetof(ClientRequest, accountName) == 49, "ClientRequest.accountName");
KOVA_STATIC_ASSERT(offsetof(ClientRequest, userName) == 305, "ClientRequest.userName");
KOVA_STATIC_ASSERT(offsetof(ClientRequest, reserved) == 370, "ClientRequest.reserved");
KOVA_STATIC_ASSERT(offsetof(ClientRequest, signature) == 372, "ClientRequest.signature");
KOVA_STATIC_ASSERT(offsetof(ClientRequest, signatureLength) == 500, "ClientRequest.signatureLength");
KOVA_STATIC_ASSERT(sizeof(KeyBuffer) == 1060, "KeyBuffer size");
KOVA_STATIC_ASSERT(offsetof(KeyBuffer, data) == 0, "KeyBuffer.data");
KOVA_STATIC_ASSERT(offsetof(KeyBuffer, length) == 1024, "KeyBuffer.length");
KOVA_STATIC_ASSERT(offsetof(KeyBuffer, expiry) == 1028, "KeyBuffer.expiry");
KOVA_STATIC_ASSERT(sizeof(SignatureBuffer) == 132, "SignatureBuffer size");
KOVA_STATIC_ASSERT(offsetof(SignatureBuffer, signature) == 0, "SignatureBuffer.signature");
KOVA_STATIC_ASSERT(offsetof(SignatureBuffer, length) == 128, "SignatureBuffer.length");
/* The last two fields of a request are laid out as a SignatureBuffer. */
KOVA_STATIC_ASSERT(offsetof(ClientRequest, signatureLength) - offsetof(ClientRequest, signature) ==
                       offsetof(SignatureBuffer, length),
                   "ClientRequest tail matches SignatureBuffer");
#if defined(_WIN32) && !defined(_WIN64)
KOVA_STATIC_ASSERT(sizeof(AsmJsonData) == 8, "AsmJsonData 32-bit layout");
KOVA_STATIC_ASSERT(offsetof(AsmJsonData, length) == 0, "AsmJsonData.length");
KOVA_STATIC_ASSERT(offsetof(AsmJsonData, text) == 4, "AsmJsonData.text");
#endif

/* ---- Client exports -------------------------------------------------- */

/* Opens (or creates) the store named projectName (1..254 characters, a plain
 * file stem) under the 16-byte projectKey. 0 or 500. */
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_OpenProject(const char* projectName,
                                                         const uint8_t* projectKey) KOVA_NOEXCEPT;

/* Enrols request->userName into request->accountName (op 1). serverKey holds
 * the account's public key and is read only when the account is new here.
 * userKey receives the new user key's public part and expiry, signature the
 * request signed with it. 0, 400, 403, 408, 409, 500. */
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_CreateUser(const ClientRequest* request,
                                                        const char* displaySuffix,
                                                        const char* expiry,
                                                        const KeyBuffer* serverKey,
                                                        KeyBuffer* userKey,
                                                        SignatureBuffer* signature) KOVA_NOEXCEPT;

/* Verifies the named user's finger (op 2) and signs the request with the key
 * that the match releases. 0, 400, 403, 404, 408, 500. */
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_IdentityVerification(const ClientRequest* request,
                                                                  const char* displaySuffix,
                                                                  SignatureBuffer* signature) KOVA_NOEXCEPT;

/* Number of user-key records. 0, 400, 500. */
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetNumAccounts(uint32_t* count) KOVA_NOEXCEPT;

/* The user and account names of user-key record index, and the length of the
 * account's serialised server key. Buffer sizes at least 3. 0, 400, 404, 500. */
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetAccountInfo(uint32_t index, char* userName,
                                                            int32_t userNameSize, char* accountName,
                                                            int32_t accountNameSize,
                                                            uint32_t* serverKeyLength) KOVA_NOEXCEPT;

/* Captures a finger and starts a search among the users of request->accountName
 * (op 6). 0, 400, 403, 404, 408, 500. */
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_StartSearch(const ClientRequest* request,
                                                         const char* displaySuffix) KOVA_NOEXCEPT;

/* The next user whose templates match the searched finger, and the search
 * request signed with that user's key. 0, 400, 404, 500. */
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_SearchNext(char* userName, int32_t userNameSize,
                                                        SignatureBuffer* signature) KOVA_NOEXCEPT;

/* Removes one user (op 3). 0, 400, 403, 404, 500. */
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_DeleteUser(const ClientRequest* request,
                                                        const char* displaySuffix) KOVA_NOEXCEPT;

/* Removes every user and every template. 0, 500. */
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_DeleteAllUsers(void) KOVA_NOEXCEPT;

/* Gives an enrolled user a new key after a fingerprint check (op 4).
 * 0, 400, 403, 404, 500. */
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_UpdateUserKey(const ClientRequest* request,
                                                           const char* displaySuffix,
                                                           const char* expiry, KeyBuffer* userKey,
                                                           SignatureBuffer* signature) KOVA_NOEXCEPT;

/* Replaces an account's server key (op 5); the request must verify with the
 * current key and newKeySignature with the new one. Overwrites the request's
 * signature fields. 0, 400, 403, 404, 500. */
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_UpdateServerKey(ClientRequest* request,
                                                             const char* displaySuffix,
                                                             const SignatureBuffer* newKeySignature,
                                                             const KeyBuffer* newServerKey) KOVA_NOEXCEPT;

/* 16 random bytes. 0, 400 for a null buffer. */
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetTrueRandom(uint8_t* out) KOVA_NOEXCEPT;

/* The scanner's serial number as upper-case hexadecimal text; size at least
 * 17. 0, 400, 404. */
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetScannerSN(char* out, int32_t size) KOVA_NOEXCEPT;

/* ---- Server exports -------------------------------------------------- */

/* Creates (or re-creates) the account's key pair: keyBits 1024 (RSA) or 0
 * (shared secret); expiryText may be null. out receives the public part.
 * 0, 400, 500. */
KOVA_API int32_t KOVA_CALL KOVA_Server_CreateNewKey(const char* accountName, int32_t keyBits,
                                                    const char* expiryText, KeyBuffer* out) KOVA_NOEXCEPT;

/* Stores a user's public key (at most 256 bytes) under the account.
 * 0, 400, 404, 500. */
KOVA_API int32_t KOVA_CALL KOVA_Server_StoreUserKey(const char* accountName, const char* userName,
                                                    const KeyBuffer* userKey) KOVA_NOEXCEPT;

/* Removes the oldest key record of the user in the account. 0, 400, 404, 500. */
KOVA_API int32_t KOVA_CALL KOVA_Server_DeleteUserKey(const char* accountName,
                                                     const char* userName) KOVA_NOEXCEPT;

/* Signs the request with the account's key into its signature fields.
 * 0, 400, 403, 404, 500. */
KOVA_API int32_t KOVA_CALL KOVA_Server_RSA_Sign(ClientRequest* request) KOVA_NOEXCEPT;

/* Checks a client's signature of the request with the user's stored key.
 * Copies the signature into the request. 0, 400, 403, 404. */
KOVA_API int32_t KOVA_CALL KOVA_Server_RSA_CheckClientSignature(ClientRequest* request,
                                                                const SignatureBuffer* signature) KOVA_NOEXCEPT;

/* Days left of the account's key (and of the user's, when userName is not
 * null). 0, 400, 404, 500. */
KOVA_API int32_t KOVA_CALL KOVA_Server_GetExpirationDays(const char* accountName, const char* userName,
                                                         int32_t* serverDays, int32_t* userDays) KOVA_NOEXCEPT;

/* ---- Authenticator-specific module entry points (cdecl) -------------- */

/*
 * The listener of asmInit is an object whose first word points to its table
 * of virtual operations; asmInit calls the table's second entry with 0 and
 * the address of the description record. On 32-bit Windows the entry is a
 * member function of the host's class (thiscall: the listener in ECX, the
 * two arguments pushed right to left and removed by the callee); elsewhere
 * it is a plain function that takes the listener as its first argument.
 * The record stays valid until the library is unloaded; asmUninit empties it.
 */
typedef void(KOVA_MEMBER_CALL* AsmListenerOperation)(void* listener, int32_t reserved,
                                                     AsmJsonData* description);

/* Publishes the fixed authenticator description (426 characters), shows it
 * in a message box and hands it to the listener when there is one. 0. */
KOVA_API int32_t KOVA_CDECL asmInit(void* listener) KOVA_NOEXCEPT;
/* Shows the first input->length characters of input->text (at most 10 KiB;
 * the text needs no terminator). 0, or 1 when there is no input. Only the
 * first argument is read; callers may pass more. */
KOVA_API int32_t KOVA_CDECL asmProcess(const AsmJsonData* input) KOVA_NOEXCEPT;
/* Empties the description record and shows the description text (empty
 * before any asmInit). 0. */
KOVA_API int32_t KOVA_CDECL asmUninit(void) KOVA_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* KOVA_KOVA_H */
