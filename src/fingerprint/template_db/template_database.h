// The template database: every enrolled finger of the open project, per
// entry a full template, a reduced template, a compact block, an index entry
// and an opaque payload (the user's key blob), plus the names of the servers
// the entries belong to. One process-wide instance, unguarded: callers
// serialise every fingerprint operation and save.
//
// Entries live in slots 0 .. count - 1; the index lists them by position and
// names each one's slot. Sorting reorders positions only; removal moves
// slots down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "crypto/secure_wipe.h"
#include "fingerprint/engine_adapter/compact_minutiae.h"
#include "fingerprint/engine_adapter/engine_adapter.h"
#include "fingerprint/capture/probe.h"

namespace kova::fingerprint {

// Stored as is in the template database file (little-endian).
struct IndexEntry {
  uint32_t userId;
  uint32_t serverId;
  uint8_t enrolmentQuality;  // raised capture quality at enrolment
  uint8_t qualityByte;       // of the latest templates
  uint8_t imageStat;         // of the latest templates
  uint8_t reserved0;
  uint32_t slot;
  uint16_t fullLength;
  uint16_t reducedLength;
  uint16_t payloadLength;
  uint8_t adaptationBudget;  // 30 at enrolment, 10 used per adaptation
  uint8_t reserved1;
};
static_assert(sizeof(IndexEntry) == 24);
static_assert(offsetof(IndexEntry, userId) == 0);
static_assert(offsetof(IndexEntry, serverId) == 4);
static_assert(offsetof(IndexEntry, enrolmentQuality) == 8);
static_assert(offsetof(IndexEntry, qualityByte) == 9);
static_assert(offsetof(IndexEntry, imageStat) == 10);
static_assert(offsetof(IndexEntry, reserved0) == 11);
static_assert(offsetof(IndexEntry, slot) == 12);
static_assert(offsetof(IndexEntry, fullLength) == 16);
static_assert(offsetof(IndexEntry, reducedLength) == 18);
static_assert(offsetof(IndexEntry, payloadLength) == 20);
static_assert(offsetof(IndexEntry, adaptationBudget) == 22);
static_assert(offsetof(IndexEntry, reserved1) == 23);

struct ServerNameNode {
  uint32_t serverId;
  uint32_t nameLength;
  std::string name;
};

enum SortMode : uint32_t { kUnsorted = 0, kByImageStat = 1, kByQualityByte = 2 };

inline constexpr uint32_t kMaxEntryBytes = 4000;      // reduced + full template + payload
inline constexpr uint32_t kMaxServerNameLength = 199;  // the file keeps names below 200
inline constexpr uint32_t kMaxEntries = (kMaxHandles - 2) / 2;  // two handles each, two for the probe
inline constexpr uint8_t kInitialAdaptationBudget = 30;
inline constexpr uint8_t kDefaultActiveThreshold = 44;

struct Payload {
  std::vector<uint8_t> bytes;
};

// Payloads and the records that carry them hold the serial form of user
// keys, private parts included: their bytes are wiped before the memory goes
// back to the allocator.
inline void WipeBytes(std::vector<uint8_t>& bytes) { crypto::SecureWipe(bytes.data(), bytes.size()); }
// A zeroed buffer of fixed size that is wiped on every way out of its scope.
struct WipedBuffer {
  explicit WipedBuffer(size_t size) : bytes(size, 0) {}
  ~WipedBuffer() { WipeBytes(bytes); }
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;
  uint8_t* data() { return bytes.data(); }
  std::vector<uint8_t> bytes;
};

struct TemplateDatabase {
  Probe probe{};
  bool probeCreated = false;
  std::vector<TemplateHandle> fullTemplates;     // by slot
  std::vector<TemplateHandle> reducedTemplates;  // by slot
  std::vector<CompactMinutiae> compactBlocks;    // by slot
  std::vector<IndexEntry> index;                 // by position; size = capacity
  std::vector<Payload> payloads;                 // by slot
  uint32_t sortMode = kUnsorted;
  uint32_t dirty = 0;
  uint32_t capacity = 0;
  uint32_t count = 0;

  uint32_t searchServerId = 0;
  int32_t searchLow = 0;
  int32_t searchHigh = 0;
  int32_t searchDirection = 0;
  // Changes whenever the probe is replaced or the index changes; a search
  // remembers the value of its start and ends once it differs.
  uint64_t generation = 0;
  uint64_t searchGeneration = 0;

  uint8_t activeThreshold = kDefaultActiveThreshold;
  uint8_t lowerThreshold = 0;
  uint8_t upperThreshold = 0;
  std::list<ServerNameNode> serverNames;  // newest first

  // (user id, server id) -> position of the first entry holding the pair.
  std::unordered_map<uint64_t, uint32_t> positionOfPair;
};

// The process-wide instance.
TemplateDatabase& Tdb();

// Grows every array to n entries (n = 0 means 10; n below the capacity does
// nothing). Creates the probe on first use. 1 when memory runs out or n is
// beyond kMaxEntries, else the result of creating handles.
int32_t EnsureCapacity(uint32_t n);
// The growth step from a full database of this capacity; AddEntry stops it
// at kMaxEntries.
uint32_t NextCapacity(uint32_t capacity);
// The first position holding both ids, or -1. Constant time.
int32_t FindEntry(uint32_t userId, uint32_t serverId);
// Appends an entry built from the probe's full template (see AddEntry in
// template_database_entries.cpp). 0 or a code.
int32_t AddEntry(uint32_t userId, uint32_t serverId);
// -1 for a position not below count.
int32_t RemoveEntry(int32_t position);
// Stores a copy as the slot's payload and its length in the slot's index
// entry. 1 when memory runs out or length does not fit 16 bits; 18 for a
// slot not in use.
int32_t SetPayload(uint32_t slot, const uint8_t* bytes, uint32_t length);
void ReleasePayload(uint32_t slot);
// Stores a copy as the slot's payload and leaves the index alone (the load,
// whose index already holds the length). 1 when memory runs out.
int32_t AssignPayload(uint32_t slot, const uint8_t* bytes, uint32_t length);
// Position of the entry with that slot, or -1 (lengths then 0).
int32_t EntryLengths(uint32_t slot, uint32_t* full, uint32_t* reduced, uint32_t* payload);
// Bytes an entry would hold: reduced + full + payload.
uint32_t EntryBytes(const IndexEntry& entry);

// Server names: the prompt shown by the scanner for a server's captures.
const ServerNameNode* FindServer(uint32_t serverId);
// A null name fails (-1); names are kept to their first 199 characters.
int32_t AddServer(uint32_t serverId, const char* name);

// Sorts by image statistic when it is spread, else by quality byte; only
// when unsorted.
void SortIndex();
// Which mode SortIndex would choose for these entries.
uint32_t ChooseSortMode(const IndexEntry* entries, uint32_t count);

// Empties the database (delete all accounts): 0, or the last non-zero result
// of releasing a handle.
int32_t FingerprintClear();
// The same without starting the engine: releases every handle and payload
// and resets the database to its initial state (dirty 1).
int32_t ClearDatabase();
int32_t TemplateDbIsDirty(uint32_t* dirty);

// Internal helpers shared by the database's own files.
void RebuildPairLookup();
void MarkIndexChanged();  // index order or content changed
void MarkProbeReplaced();
inline uint64_t PairKey(uint32_t userId, uint32_t serverId) {
  return (static_cast<uint64_t>(serverId) << 32) | userId;
}

}  // namespace kova::fingerprint
