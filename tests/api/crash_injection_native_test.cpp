// A process killed with SIGKILL at a random moment of a run of server
// changes loses none that it had acknowledged: a child stores and deletes
// user keys in a loop and tells the parent through a pipe what it is about
// to do ("I+name", "I-name") and when the export answered 0 ("A"); the parent
// kills it a random time after its first acknowledged change and checks that the store opens and holds
// exactly the acknowledged changes (the one change in flight may go either
// way), and that the next open clears the temporary files a kill left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/open_project.h"
#include "kova/kova.h"
#include "open_project_support.h"
#include "project/project_state.h"
#include "support/store_sandbox.h"

namespace kova::testing {
namespace {

constexpr uint32_t kSeed = 17;
constexpr int kRounds = 50;
const uint8_t kKey[16] = {0x6b, 0x69, 0x6c, 0x6c};

void Say(int fd, const std::string& line) {
  const std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
}

// The child: opens the project and changes it until it is killed.
[[noreturn]] void RunChild(const std::string& project, int round, int fd) {
  FakeServices::Install();
  if (KOVAAuthenticator_OpenProject(project.c_str(), kKey) != 0) _exit(2);
  Say(fd, "R");
  std::mt19937 random(kSeed + static_cast<uint32_t>(round));
  std::vector<std::string> stored;
  KeyBuffer key{};
  key.length = 32;
  for (int i = 0;; ++i) {
    if (!stored.empty() && random() % 4 == 0) {
      const std::string name = stored.back();
      stored.pop_back();
      Say(fd, "I-" + name);
      if (KOVA_Server_DeleteUserKey("bank", name.c_str()) != 0) _exit(4);
    } else {
      const std::string name = "r" + std::to_string(round) + "u" + std::to_string(i);
      std::memset(key.data, i & 0xff, 32);
      Say(fd, "I+" + name);
      if (KOVA_Server_StoreUserKey("bank", name.c_str(), &key) != 0) _exit(4);
      stored.push_back(name);
    }
    Say(fd, "A");
  }
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

TEST(CrashInjection, ASigkilledProcessLosesNoAcknowledgedChange) {
  StoreSandbox sandbox;
  ResetProjectForTesting();
  FakeServices::Install();
  ASSERT_EQ(KOVAAuthenticator_OpenProject(sandbox.projectName.c_str(), kKey), 0);
  KeyBuffer account{};
  ASSERT_EQ(KOVA_Server_CreateNewKey("bank", KOVA_KEY_SHARED_SECRET, nullptr, &account), 0);
  ResetProjectForTesting();

  std::mt19937 random(kSeed);
  std::map<std::string, bool> expected;  // name -> present
  size_t acknowledged = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      RunChild(sandbox.projectName, round, pipeFds[1]);
    }
    close(pipeFds[1]);
    // The delay counts from the child's first acknowledged change, so a
    // loaded machine (a slow flush) still leaves something to judge.
    std::string log;
    bool opened = false;
    char c;
    while (log.find("\nA\n") == std::string::npos && read(pipeFds[0], &c, 1) == 1) log += c;
    if (log.rfind("R\n", 0) == 0) {
      opened = true;
      log.erase(0, 2);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    kill(child, SIGKILL);
    log += ReadAll(pipeFds[0]);
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(opened && WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);

    // Replay the log: acknowledged changes are certain, the last intent open.
    std::string inFlight;
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find('\n', start);
      if (end == std::string::npos) break;  // a line cut by the kill is no claim
      const std::string line = log.substr(start, end - start);
      start = end + 1;
      if (line == "A") {
        ASSERT_FALSE(inFlight.empty());
        expected[inFlight.substr(2)] = inFlight[1] == '+';
        ++acknowledged;
        inFlight.clear();
      } else {
        inFlight = line;
      }
    }

    project::ProjectState stored;
    ASSERT_EQ(stored.LoadStore(sandbox.projectName.c_str(), kKey), 0) << "the store must open after the kill";
    project::ServerKeyRecord bank;
    ASSERT_EQ(stored.FindServerKeyRecord("bank", &bank), 0);
    for (const auto& [name, present] : expected) {
      if (!inFlight.empty() && inFlight.substr(2) == name) continue;
      project::UserKeyRecord user;
      const bool found = stored.FindUserKeyRecord(name.c_str(), static_cast<uint32_t>(bank.id), &user) == 0;
      ASSERT_EQ(found, present) << name << (present ? " was acknowledged as stored" : " was acknowledged as deleted");
    }
    // The change in flight is taken as it ended up.
    if (!inFlight.empty()) {
      project::UserKeyRecord user;
      expected[inFlight.substr(2)] =
          stored.FindUserKeyRecord(inFlight.substr(2).c_str(), static_cast<uint32_t>(bank.id), &user) == 0;
    }
  }
  // What the last kill left beside the store goes with the next open.
  ASSERT_EQ(KOVAAuthenticator_OpenProject(sandbox.projectName.c_str(), kKey), 0);
  for (const std::string& file : sandbox.StoreFileNames()) {
    EXPECT_EQ(file.find(".tmp-"), std::string::npos) << file;
  }
  RecordProperty("acknowledged", static_cast<int>(acknowledged));
  EXPECT_GE(acknowledged, static_cast<size_t>(kRounds));
  ResetProjectForTesting();
  api::SetOpenProjectServicesForTesting(nullptr);
}

}  // namespace
}  // namespace kova::testing
