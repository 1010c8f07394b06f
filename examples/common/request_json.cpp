/*
 * Converts the library's fixed-size records to JSON and back. Encoding bounds each text by its
 * field and writes a byte count outside the field as empty data. Decoding clears the record,
 * passes the members through TextField and HexField, and copies the byte fields in only after the
 * checks have passed. Text fields are filled along the way, so a record is complete only when the
 * function returned true.
 */
#include "common/request_json.h"

#include <cstring>
#include <vector>

#include "common/hex.h"

namespace kova::example {
namespace {

using nlohmann::json;

// strnlen stops at the field's end, so a field filled to its last byte without a terminator is
// still read within bounds.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

bool TextField(const json& object, const char* name, char* field, size_t size, std::string* error) {
  auto it = object.find(name);
  // The type is tested before get, which would throw on a number or null; a missing member and a
  // wrong type thus end in the same message.
  if (it == object.end() || !it->is_string() || !CopyText(it->get<std::string>(), field, size)) {
    *error = std::string("\"") + name + "\" must be a text of at most " + std::to_string(size - 1) +
             " characters";
    return false;
  }
  return true;
}

// maxBytes counts decoded bytes, so 16 allows 32 digits. Shorter and even empty text passes: a
// caller that needs an exact or minimum length must check it afterwards.
bool HexField(const json& object, const char* name, size_t maxBytes, std::vector<uint8_t>* bytes,
              std::string* error) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string() || !FromHex(it->get<std::string>(), maxBytes, bytes)) {
    *error = std::string("\"") + name + "\" must be hexadecimal text of at most " + std::to_string(maxBytes) +
             " bytes";
    return false;
  }
  return true;
}

}  // namespace

bool CopyText(const std::string& text, char* field, size_t size) {
  // The >= keeps one byte for the terminator: a field of 8 takes 7 characters. A NUL inside the
  // text would make it end early when read back as a C string.
  if (text.size() >= size || text.find('\0') != std::string::npos) return false;
  // Clearing the whole field provides the terminator and leaves no earlier bytes behind a shorter
  // text.
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size());
  return true;
}

json RequestToJson(const ClientRequest& request) {
  uint32_t length = request.signatureLength <= sizeof request.signature ? request.signatureLength : 0;
  return json{{"op", request.op},
              {"nonce", ToHex(request.nonce, sizeof request.nonce)},
              {"timestamp", FieldText(request.timestamp, sizeof request.timestamp)},
              {"accountName", FieldText(request.accountName, sizeof request.accountName)},
              {"userName", FieldText(request.userName, sizeof request.userName)},
              {"signature", ToHex(request.signature, length)}};
}

bool RequestFromJson(const json& object, ClientRequest* request, std::string* error) {
  *request = ClientRequest{};
  if (!object.is_object()) {
    *error = "the request must be an object";
    return false;
  }
  auto op = object.find("op");
  // The value is compared at 64 bits before it is narrowed, so 256 is refused instead of becoming
  // 0. A fraction or a quoted number fails the type test.
  if (op == object.end() || !op->is_number_integer() || op->get<int64_t>() < 0 || op->get<int64_t>() > 255) {
    *error = "\"op\" must be an operation code";
    return false;
  }
  request->op = static_cast<uint8_t>(op->get<int64_t>());
  std::vector<uint8_t> nonce, signature;
  if (!HexField(object, "nonce", sizeof request->nonce, &nonce, error) ||
      !HexField(object, "signature", sizeof request->signature, &signature, error) ||
      !TextField(object, "timestamp", request->timestamp, sizeof request->timestamp, error) ||
      !TextField(object, "accountName", request->accountName, sizeof request->accountName, error) ||
      !TextField(object, "userName", request->userName, sizeof request->userName, error)) {
    return false;
  }
  // HexField let a shorter nonce through; without this test it would be padded with the zeros of
  // the cleared record.
  if (nonce.size() != sizeof request->nonce) {
    *error = "\"nonce\" must be 16 bytes";
    return false;
  }
  std::memcpy(request->nonce, nonce.data(), nonce.size());
  std::memcpy(request->signature, signature.data(), signature.size());
  request->signatureLength = static_cast<uint32_t>(signature.size());
  return true;
}

json KeyToJson(const KeyBuffer& key) {
  // length is signed, so both ends are tested. The cast keeps the comparison signed as well:
  // against a plain sizeof a negative length would turn into a huge unsigned number.
  int32_t length = key.length >= 0 && key.length <= static_cast<int32_t>(sizeof key.data) ? key.length : 0;
  return json{{"data", ToHex(key.data, static_cast<size_t>(length))},
              {"expiry", FieldText(key.expiry, sizeof key.expiry)}};
}

bool KeyFromJson(const json& object, KeyBuffer* key, std::string* error) {
  *key = KeyBuffer{};
  if (!object.is_object()) {
    *error = "a key must be an object";
    return false;
  }
  std::vector<uint8_t> data;
  if (!HexField(object, "data", sizeof key->data, &data, error) ||
      !TextField(object, "expiry", key->expiry, sizeof key->expiry, error)) {
    return false;
  }
  std::memcpy(key->data, data.data(), data.size());
  key->length = static_cast<int32_t>(data.size());
  return true;
}

std::string SignatureToHex(const SignatureBuffer& signature) {
  uint32_t length = signature.length <= sizeof signature.signature ? signature.length : 0;
  return ToHex(signature.signature, length);
}

bool SignatureFromHex(const json& value, SignatureBuffer* signature, std::string* error) {
  *signature = SignatureBuffer{};
  std::vector<uint8_t> bytes;
  // An empty signature is refused here, whereas the signature member of a request may be empty.
  if (!value.is_string() || !FromHex(value.get<std::string>(), sizeof signature->signature, &bytes) ||
      bytes.empty()) {
    *error = "a signature must be hexadecimal text of 1 to 128 bytes";
    return false;
  }
  std::memcpy(signature->signature, bytes.data(), bytes.size());
  signature->length = static_cast<uint32_t>(bytes.size());
  return true;
}

}  // namespace kova::example
