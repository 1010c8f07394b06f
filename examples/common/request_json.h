// The library's records as JSON, the form in which the relying server and
// the agent exchange them (docs/http-api.md):
//   request   {"op": 2, "nonce": hex(16), "timestamp": "...", "accountName": "...",
//              "userName": "...", "signature": hex(up to 128)}
//   key       {"data": hex(up to 1024), "expiry": "..."}
//   signature hex(up to 128)
// Decoding checks every field against the record's size, so text from the
// network never overruns a fixed field; it says what was wrong in error.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "kova/kova.h"

namespace kova::example {

nlohmann::json RequestToJson(const ClientRequest& request);
bool RequestFromJson(const nlohmann::json& json, ClientRequest* request, std::string* error);

nlohmann::json KeyToJson(const KeyBuffer& key);
bool KeyFromJson(const nlohmann::json& json, KeyBuffer* key, std::string* error);

std::string SignatureToHex(const SignatureBuffer& signature);
bool SignatureFromHex(const nlohmann::json& json, SignatureBuffer* signature, std::string* error);

// Copies text into a fixed field of size bytes with its terminator; false
// when it does not fit or holds a NUL.
bool CopyText(const std::string& text, char* field, size_t size);

}  // namespace kova::example
