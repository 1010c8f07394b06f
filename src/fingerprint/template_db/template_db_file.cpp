// Reading and writing the template database file. The reader trusts nothing
// it reads: every count and length is bounded and checked against the bytes
// present before anything is allocated or copied.
#include "fingerprint/template_db/template_db_file.h"

#include <bit>
#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "common/codes.h"
#include "fingerprint/template_db/template_database.h"
#include "platform/platform.h"

namespace kova::fingerprint {
namespace {

// The header goes through LoadLe32 and StoreLe32, but the index is copied as raw memory, so it
// depends on the byte order of the machine.
static_assert(std::endian::native == std::endian::little, "index entries are stored as they are in memory");

constexpr uint8_t kMagic[3] = {'A', 'D', 'B'};
// Magic at 0, entry count at 3, sort mode at 7, lower threshold at 11 and upper threshold at 12: 3
// + 4 + 4 + 1 + 1 = 13.
constexpr uint32_t kHeaderLength = 13;
constexpr uint32_t kServerRecordExtra = 6;    // length byte, u32 id, terminating 0
constexpr uint32_t kFileServerNameLimit = 200;

// Points at string literals only, so nothing has to be freed and a returned pointer stays valid.
const char* lastError = "";

// Each 8-byte quarter of the key needs a nonzero byte; a key with bytes 8 to 15 all zero is
// refused even when the rest is set.
bool KeyAcceptedForSaving(const uint8_t* key) {
  for (int quarter = 0; quarter < 4; ++quarter) {
    bool nonZero = false;
    for (int i = 0; i < 8; ++i) nonZero |= key[quarter * 8 + i] != 0;
    if (!nonZero) return false;
  }
  return true;
}

// Empties the database as deleting every account does, keeping its storage
// ready for use; the generation moves on.
void EmptyDatabase() {
  (void)ClearDatabase();
  (void)EnsureCapacity(0);
  // Has to come last, because ClearDatabase sets the flag to 1.
  Tdb().dirty = 0;
}

int32_t Fail(const char* reason) {
  lastError = reason;
  return -1;
}

// The check covers the plaintext without its block padding. The offset moves past the two check
// bytes even when they do not match, but stays put when they are not there.
bool ReadCheck(const uint8_t* data, size_t size, size_t* offset, const uint8_t* plain, uint32_t length) {
  if (*offset > size || size - *offset < 2) return false;
  const uint16_t stored = LoadLe16(data + *offset);
  *offset += 2;
  return stored == TemplateCrc16(plain, length);
}

int32_t DecodeInto(const crypto::AesContext& aes, const uint8_t* data, size_t size, uint32_t* outCount) {
  TemplateDatabase& db = Tdb();
  size_t offset = 0;
  uint8_t header[kHeaderLength];
  if (DecryptChunk(aes, header, kHeaderLength, data, size, &offset) != 0) return Fail("short header");
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return Fail("wrong magic");
  const uint32_t count = LoadLe32(header + 3);
  uint32_t sortMode = LoadLe32(header + 7);
  // An unknown mode is not an error: it counts as unsorted, and the index is sorted at the end of
  // the load.
  if (sortMode > kByQualityByte) sortMode = kUnsorted;
  // Two handles per entry: more entries could never be held, and the index
  // alone must fit in what is left of the file.
  if (count > kMaxEntries) return Fail("entry count beyond the handle limit");
  const uint64_t indexLength = static_cast<uint64_t>(count) * sizeof(IndexEntry);
  // The 2 is the check value after the index. The subtraction cannot wrap, since the header chunk
  // was found to lie within the data.
  if (ChunkSize(indexLength) + 2 > size - offset) return Fail("short index");

  // An empty file needs no storage; the next enrolment creates it.
  const int32_t grown = EnsureCapacity(count);
  if (grown != 0 && count > 0) {
    lastError = "capacity";
    return grown;
  }
  if (db.capacity < count) {
    lastError = "capacity";
    return ToInt(FpCode::kNoMemory);
  }
  // The index is decrypted aside and checked before it replaces the one in the database. A file
  // without entries has no index chunk, yet its two check bytes are still read.
  if (count > 0) {
    std::vector<uint8_t> plain(indexLength);
    if (DecryptChunk(aes, plain.data(), static_cast<uint32_t>(indexLength), data, size, &offset) != 0) {
      return Fail("short index");
    }
    if (!ReadCheck(data, size, &offset, plain.data(), static_cast<uint32_t>(indexLength))) return Fail("index check");
    std::memcpy(db.index.data(), plain.data(), indexLength);
  } else if (!ReadCheck(data, size, &offset, nullptr, 0)) {
    return Fail("index check");
  }

  // Every slot 0 .. count - 1 must belong to exactly one entry.
  std::vector<int32_t> positionOfSlot(count, -1);
  for (uint32_t p = 0; p < count; ++p) {
    const uint32_t slot = db.index[p].slot;
    // With count entries, all slots below count and none repeated, no slot can be left out. Slots
    // 2, 0, 1 at positions 0, 1, 2 give positionOfSlot 1, 2, 0.
    if (slot >= count || positionOfSlot[slot] >= 0) return Fail("slot without entry");
    positionOfSlot[slot] = static_cast<int32_t>(p);
  }
  db.count = count;
  db.sortMode = sortMode;
  db.lowerThreshold = header[11];
  db.upperThreshold = header[12];

  WipedBuffer record(kMaxEntryBytes);
  // Records follow each other in slot order, not in index order, so sorting the index does not
  // move them in the file.
  for (uint32_t s = 0; s < count; ++s) {
    const IndexEntry& entry = db.index[positionOfSlot[s]];
    const uint32_t length = EntryBytes(entry);
    // Three 16-bit lengths can add up to 196605, far beyond the buffer, so the sum is bounded
    // before decryption writes into it.
    if (length > kMaxEntryBytes) return Fail("record over 4000 bytes");
    if (DecryptChunk(aes, record.data(), length, data, size, &offset) != 0) return Fail("short record");
    if (!ReadCheck(data, size, &offset, record.data(), length)) return Fail("record check");
    // The parts lie back to back and only the index tells where they split: lengths 400, 900 and
    // 500 put the full template at 400 and the payload at 1300.
    const uint8_t* reduced = record.data();
    const uint8_t* full = reduced + entry.reducedLength;
    const uint8_t* payload = full + entry.fullLength;
    int32_t result = HandleSetBytes(reduced, entry.reducedLength, &db.reducedTemplates[s]);
    // The compact block is not in the file and is built again here. BuildCompactBlock is given no
    // template, so the import of the reduced one has to come right before it.
    if (result == 0) result = EngineImportTemplate(&db.reducedTemplates[s], 0);
    if (result == 0) result = BuildCompactBlock(&db.compactBlocks[s]);
    if (result == 0) result = HandleSetBytes(full, entry.fullLength, &db.fullTemplates[s]);
    // The index already holds the payload's length.
    if (result == 0) result = AssignPayload(s, payload, entry.payloadLength);
    if (result != 0) {
      lastError = "entry cannot be held";
      return result;
    }
  }

  // Stray bytes of 200 or more are skipped between server records; after the
  // last one they are bytes beyond the file's last chunk, and refused.
  bool strayBytes = false;
  while (offset < size) {
    const uint32_t length = data[offset++];
    // A value from 0 to 199 starts a server record, whose plaintext of at most 205 bytes fits the
    // buffer below.
    strayBytes = length >= kFileServerNameLimit;
    if (strayBytes) continue;
    uint8_t plain[kFileServerNameLimit + kServerRecordExtra];
    if (DecryptChunk(aes, plain, length + kServerRecordExtra, data, size, &offset) != 0) {
      return Fail("short server record");
    }
    // The length stands once in clear before the chunk and once inside it, and both must agree.
    if (plain[0] != length) return Fail("server record length");
    const uint32_t serverId = LoadLe32(plain + 1);
    // The first record of an id wins. Saving writes the newest name first, so this keeps the one
    // FindServer returned before the save.
    if (FindServer(serverId) != nullptr) continue;
    const std::string name(reinterpret_cast<const char*>(plain + 5), length);
    if (AddServer(serverId, name.c_str()) != 0) {
      lastError = "server name cannot be held";
      return ToInt(FpCode::kNoMemory);
    }
  }

  if (strayBytes) return Fail("bytes after the last chunk");

  RebuildPairLookup();
  MarkIndexChanged();
  *outCount = count;
  // Cleared before the sort on purpose of order: SortIndex sets the flag again, so a load that had
  // to sort leaves the database marked as changed.
  db.dirty = 0;
  if (db.sortMode == kUnsorted) SortIndex();
  return 0;
}

}  // namespace

const char* TemplateDbLastError() { return lastError; }

int32_t TemplateDbDecode(const uint8_t key[kTemplateKeyLength], const uint8_t* data, size_t size, uint32_t* count) {
  *count = 0;
  lastError = "";
  crypto::AesContext aes;
  // Every failure leaves the database empty, this one too.
  EmptyDatabase();
  if (crypto::AesSetKey(&aes, key, 256) != 1) return ToInt(FpCode::kBadArgument);
  const int32_t result = DecodeInto(aes, data, size, count);
  if (result != 0) {
    // Drops whatever DecodeInto had filled in before it failed, such as an index whose records did
    // not all load.
    EmptyDatabase();
    *count = 0;
  }
  return result;
}

int32_t TemplateDbLoad(const uint8_t key[kTemplateKeyLength], const std::string& path, uint32_t* count) {
  *count = 0;
  crypto::AesContext aes;
  if (crypto::AesSetKey(&aes, key, 256) != 1) {
    EmptyDatabase();
    return ToInt(FpCode::kBadArgument);
  }
  std::vector<uint8_t> content;
  // Other read results go on to the decoder, where a file with no content fails as a short header.
  const platform::FileRead read = platform::CurrentPlatform().ReadWholeFile(path, &content);
  if (read == platform::FileRead::kMissing || read == platform::FileRead::kUnreadable) {
    // Nothing of the database before the load is left, whatever the file.
    EmptyDatabase();
    return ToInt(FpCode::kFileOpen);
  }
  return TemplateDbDecode(key, content.data(), content.size(), count);
}

int32_t TemplateDbEncode(const uint8_t key[kTemplateKeyLength], std::vector<uint8_t>* file, ScanRandom random) {
  // Empty after a refused key, but a later failure can leave the chunks written so far, so the
  // content counts only when the result is 0.
  file->clear();
  if (!KeyAcceptedForSaving(key)) return ToInt(FpCode::kBadArgument);
  crypto::AesContext aes;
  if (crypto::AesSetKey(&aes, key, 256) != 1) return ToInt(FpCode::kBadArgument);
  (void)PrepareForSave(random);

  TemplateDatabase& db = Tdb();
  try {
    uint8_t header[kHeaderLength];
    std::memcpy(header, kMagic, sizeof kMagic);
    StoreLe32(header + 3, db.count);
    StoreLe32(header + 7, db.sortMode);
    header[11] = db.lowerThreshold;
    header[12] = db.upperThreshold;
    if (EncryptChunk(aes, header, kHeaderLength, file) != 0) return -1;

    const uint32_t indexLength = db.count * static_cast<uint32_t>(sizeof(IndexEntry));
    const uint8_t* index = reinterpret_cast<const uint8_t*>(db.index.data());
    // With no entries this appends nothing and only the check value follows, which is what the
    // reader expects.
    if (EncryptChunk(aes, index, indexLength, file) != 0) return -1;
    AppendLe16(file, TemplateCrc16(db.count > 0 ? index : nullptr, indexLength));

    std::vector<int32_t> positionOfSlot(db.count, -1);
    for (uint32_t p = 0; p < db.count; ++p) {
      // Out-of-range slots stop the save here; a repeated slot leaves another one at -1, which the
      // record loop catches.
      if (db.index[p].slot >= db.count) return -1;
      positionOfSlot[db.index[p].slot] = static_cast<int32_t>(p);
    }
    // One buffer of the largest record size, never reallocated, wiped at the end.
    WipedBuffer record(kMaxEntryBytes);
    for (uint32_t s = 0; s < db.count; ++s) {
      if (positionOfSlot[s] < 0) return -1;
      const IndexEntry& entry = db.index[positionOfSlot[s]];
      const TemplateHandle& reduced = db.reducedTemplates[s];
      const TemplateHandle& full = db.fullTemplates[s];
      const std::vector<uint8_t>& payload = db.payloads[s].bytes;
      // The reader splits a record by the index lengths alone, so a template or payload of another
      // size would shift every part after it.
      if (reduced.size != entry.reducedLength || full.size != entry.fullLength ||
          payload.size() != entry.payloadLength || EntryBytes(entry) > kMaxEntryBytes) {
        return -1;
      }
      const uint32_t length = EntryBytes(entry);
      if ((entry.reducedLength > 0 && HandleGetBytes(&reduced, record.data()) != 0) ||
          (entry.fullLength > 0 && HandleGetBytes(&full, record.data() + entry.reducedLength) != 0)) {
        return -1;
      }
      if (!payload.empty()) {
        std::memcpy(record.data() + entry.reducedLength + entry.fullLength, payload.data(), payload.size());
      }
      if (EncryptChunk(aes, record.data(), length, file) != 0) return -1;
      AppendLe16(file, TemplateCrc16(record.data(), length));
    }

    for (const ServerNameNode& node : db.serverNames) {
      // A length byte of 200 or more would be skipped as a stray byte on loading, and the chunk
      // after it misread.
      if (node.nameLength >= kFileServerNameLimit) continue;
      const uint32_t length = node.nameLength;
      // Zeroed, so the byte after the name is its terminator. A 5-character name makes 1 + 4 + 5 +
      // 1 = 11 bytes, stored as one 16-byte block after the clear length byte.
      uint8_t plain[kFileServerNameLimit + kServerRecordExtra] = {};
      plain[0] = static_cast<uint8_t>(length);
      StoreLe32(plain + 1, node.serverId);
      std::memcpy(plain + 5, node.name.data(), length);
      file->push_back(static_cast<uint8_t>(length));
      if (EncryptChunk(aes, plain, length + kServerRecordExtra, file) != 0) return -1;
    }
  } catch (const std::bad_alloc&) {
    return ToInt(FpCode::kNoMemory);
  }
  return 0;
}

int32_t TemplateDbSave(const uint8_t key[kTemplateKeyLength], const std::string& path, ScanRandom random) {
  std::vector<uint8_t> file;
  const int32_t encoded = TemplateDbEncode(key, &file, random);
  if (encoded != 0) return encoded;
  // The whole file is built in memory first, so a failed encoding does not touch the existing one.
  if (!platform::CurrentPlatform().ReplaceFile(path, file.data(), file.size())) return ToInt(FpCode::kFileOpen);
  // Reached only once the file has been replaced; after a failed write the changes still count as
  // unsaved.
  Tdb().dirty = 0;
  return 0;
}

}  // namespace kova::fingerprint
