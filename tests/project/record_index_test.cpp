// The record index answers every lookup as a linear walk in position order
// would, through any sequence of appends, replacements, removals, undos and
// direct writes followed by an invalidation.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "project/project_state.h"

namespace kova::project {
namespace {

// The same seed replays the same changes in the same build, so a failing step can be reached
// again. Each random choice is a plain remainder of the generator's output.
constexpr uint32_t kSeed = 20261224;

// The reference: the first record in position order.
int WalkServer(const ProjectState& s, const char* name) {
  for (uint32_t i = 0; i < s.serverKeyCount; ++i) {
    // A record with id -1 is passed over, so a name held first by such a record answers with the
    // next record of that name. 0 means not found; the ids given out in this test start at 1.
    if (s.serverKeys[i]->id != -1 && std::strcmp(s.serverKeys[i]->accountName, name) == 0) {
      return s.serverKeys[i]->id;
    }
  }
  return 0;
}

int WalkUser(const ProjectState& s, const char* name, int32_t serverKeyId) {
  for (uint32_t i = 0; i < s.userKeyCount; ++i) {
    const UserKeyRecord& r = *s.userKeys[i];
    if (r.serverKeyId == serverKeyId && std::strcmp(r.userName, name) == 0) return r.userId;
  }
  return 0;
}

// One more than the largest id in the account, not the number of its records: ids 1 and 5 give 6,
// and an account without records gives 1. The test for -1 comes before the conversion to unsigned,
// since -1 would become the largest value and the sum would wrap to 0.
uint32_t WalkNextUserId(const ProjectState& s, int32_t serverKeyId) {
  uint32_t largest = 0;
  for (uint32_t i = 0; i < s.userKeyCount; ++i) {
    const UserKeyRecord& r = *s.userKeys[i];
    if (r.serverKeyId == serverKeyId && r.userId != -1) largest = std::max(largest, static_cast<uint32_t>(r.userId));
  }
  return largest + 1;
}

TEST(RecordIndex, AgreesWithALinearWalkThroughRandomChanges) {
  std::mt19937 random(kSeed);
  SCOPED_TRACE(::testing::Message() << "seed " << kSeed);
  ProjectState state;
  // Four names over thousands of steps make duplicates frequent, which is where position order
  // decides the answer. The empty string is looked up like any other name.
  const char* names[] = {"ann", "bob", "cy", ""};
  int32_t nextServerId = 1;
  for (int step = 0; step < 4000; ++step) {
    const char* name = names[random() % 4];
    const int32_t account = 1 + static_cast<int32_t>(random() % 4);
    switch (random() % 7) {
      case 0: {  // a new account record (names may repeat: the oldest wins)
        ServerKeyRecord r;
        // An id of -1 leaves nextServerId alone, so all other ids stay unique and a replacement by
        // id has one target.
        r.id = random() % 9 == 0 ? -1 : nextServerId++;
        std::strcpy(r.accountName, name);
        r.keyLength = 1;
        ASSERT_EQ(state.AppendServerKeyRecord(r), 0);
        break;
      }
      case 1: {  // a record renamed in place, or the last one undone
        if (state.serverKeyCount == 0) break;
        // The copy keeps its id, so the replacement below changes nothing but the name.
        ServerKeyRecord r = *state.serverKeys[random() % state.serverKeyCount];
        if (random() % 2 == 0) {
          if (r.id == -1) break;
          std::strcpy(r.accountName, names[random() % 4]);
          ASSERT_EQ(state.ReplaceServerKeyRecord(r), 0);
        } else {
          ASSERT_EQ(state.UndoAppendServerKeyRecord(), 0);
        }
        break;
      }
      case 2:
      case 3: {  // a user record
        UserKeyRecord r;
        r.serverKeyId = random() % 10 == 0 ? -1 : account;
        uint32_t id = 0;
        ASSERT_EQ(state.NextUserId(static_cast<uint32_t>(account), &id), 0);
        // Checked before the append, while the table still matches the id just handed out.
        ASSERT_EQ(id, WalkNextUserId(state, account));
        // One record in ten takes an id from 0 to 4 instead, so two records of an account can
        // share an id and the largest id need not be the newest.
        r.userId = random() % 10 == 0 ? static_cast<int32_t>(random() % 5) : static_cast<int32_t>(id);
        std::strcpy(r.userName, name);
        ASSERT_EQ(state.AppendUserKeyRecord(r), 0);
        break;
      }
      case 4: {  // removal of the first record with these ids; sometimes put back
        if (state.userKeyCount == 0) break;
        UserKeyRecord r;
        // Where two records share both ids, the one removed can be an earlier one than the one
        // drawn. Putting r back may then change the name at that position, which the walk sees
        // just as the index must.
        ASSERT_EQ(state.GetUserKeyRecordAt(random() % state.userKeyCount, &r), 0);
        uint32_t position = 0;
        ASSERT_EQ(state.RemoveUserKeyRecord(r, &position), 0);
        if (random() % 3 == 0) {
          ASSERT_EQ(state.InsertUserKeyRecordAt(position, r), 0);
        }
        break;
      }
      case 5: {  // a direct write, as the store readers make
        if (state.userKeyCount == 0) break;
        // This write goes around the methods of the state, so the index has no notice of the new
        // name until it is invalidated. No lookup may come between the two.
        std::strcpy(state.userKeys[random() % state.userKeyCount]->userName, names[random() % 4]);
        state.InvalidateRecordIndex();
        break;
      }
      default: {
        ServerKeyRecord server;
        // Lookups come up in about one step of seven, so several changes of different kinds
        // usually pile up between two comparisons.
        const int serverFound = state.FindServerKeyRecord(name, &server) == 0 ? server.id : 0;
        ASSERT_EQ(serverFound, WalkServer(state, name)) << "step " << step;
        UserKeyRecord user;
        const int userFound =
            state.FindUserKeyRecord(name, static_cast<uint32_t>(account), &user) == 0 ? user.userId : 0;
        ASSERT_EQ(userFound, WalkUser(state, name, account)) << "step " << step;
        break;
      }
    }
  }
  // Guards against a run that stays near empty tables. Two cases in seven append a user and one
  // removes, with a third of the removals put back, so the table gains about 0.19 records a step,
  // or some 760 over 4000 steps.
  EXPECT_GT(state.userKeyCount, 500u);
}

TEST(RecordIndex, ARemovedNameIsFoundAgainAtItsNextRecord) {
  ProjectState state;
  for (int32_t id = 1; id <= 3; ++id) {
    UserKeyRecord r;
    r.serverKeyId = 7;
    r.userId = id;
    std::strcpy(r.userName, "ann");
    ASSERT_EQ(state.AppendUserKeyRecord(r), 0);
  }
  UserKeyRecord found;
  // Asking once before the removal means the answer 1 has already been given; an index that held
  // on to it would fail the next lookup.
  ASSERT_EQ(state.FindUserKeyRecord("ann", 7, &found), 0);
  ASSERT_EQ(found.userId, 1);
  ASSERT_EQ(state.RemoveUserKeyRecord(found), 0);
  ASSERT_EQ(state.FindUserKeyRecord("ann", 7, &found), 0);
  EXPECT_EQ(found.userId, 2);
  // A swapped-in state brings its own index along.
  ProjectState other;
  other.Swap(state);
  ASSERT_EQ(other.FindUserKeyRecord("ann", 7, &found), 0);
  EXPECT_EQ(found.userId, 2);
  // The swap left this state with the other's empty tables, so an index that stayed behind would
  // still find the name here.
  EXPECT_EQ(state.FindUserKeyRecord("ann", 7, &found), -1);
}

}  // namespace
}  // namespace kova::project
