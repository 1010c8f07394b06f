// StartSearch and SearchNext: one captured finger, then the matching users
// of one account one by one, each answered with the search request signed by
// that user's key.
#include "api/client_checks.h"
#include "api/client_operations.h"

namespace kova::api {

int32_t searchServerKeyId = -1;
ClientRequest searchRequest{};

}  // namespace kova::api
