// Server names: the prompt the scanner shows for a server's captures.
#include <cstring>
#include <new>

#include "fingerprint/template_db/template_database.h"

namespace kova::fingerprint {

const ServerNameNode* FindServer(uint32_t serverId) {
  for (const ServerNameNode& node : Tdb().serverNames) {
    if (node.serverId == serverId) return &node;
  }
  return nullptr;
}

int32_t AddServer(uint32_t serverId, const char* name) {
  if (name == nullptr) return -1;
  // The file keeps only names shorter than 200 characters; a longer one
  // would vanish at the next load, and with it every verification of the
  // server's users.
  const uint32_t length = static_cast<uint32_t>(strnlen(name, kMaxServerNameLength));
  try {
    Tdb().serverNames.push_front(ServerNameNode{serverId, length, std::string(name, length)});
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

}  // namespace kova::fingerprint
