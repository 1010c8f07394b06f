// The whole exchange in two processes with separate stores: this program is
// the relying server (the server exports, in process), kova_exchange_client
// the client host (the client exports of the shared library, the virtual
// scanner with synthetic fingers). It runs once with the native client and
// once with the win32 client under Wine, so the records and signed bytes are
// proven the same on both targets. OpenSSL checks every RSA user signature.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "api/signed_request.h"
#include "common/timestamp.h"
#include "kova/kova.h"
#include "platform/platform.h"
#include "support/store_sandbox.h"

// POSIX leaves this declaration to the program; ClientProcess copies the list for its child.
extern char** environ;

namespace kova::testing {
namespace {

// Differs from the key the client host opens its project with, so the two sides have only the
// exchanged records in common.
const uint8_t kServerProjectKey[16] = {7, 7, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

// Writes two lower-case digits a byte, high half first, so 0x2f becomes "2f". Given a record's
// address and size it yields the memory layout the client reads back.
std::string Hex(const void* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// Overwrites the record byte by byte, so Record must be a plain structure. The length must match
// exactly: a text for a record of another size is refused before anything is written.
template <typename Record>
bool FromHex(const std::string& text, Record* out) {
  if (text.size() != 2 * sizeof(Record)) return false;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
  for (size_t i = 0; i < sizeof(Record); ++i) bytes[i] = static_cast<uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
  return true;
}

// The client host, spoken to line by line.
class ClientProcess {
 public:
  // Starts the client with its standard input and output on two pipes. If a pipe cannot be made
  // the members keep their defaults, so spawned() is false and Ask() returns no words.
  ClientProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // File actions run in the order they were added, so the pipe ends are closed after their
    // copies are in place. A child that kept the write end of its own input would never see that
    // input end.
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The pointers lead into the strings of env, so env must be complete before they are taken;
    // adding to it later could move the strings.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The search through PATH lets a bare "wine" serve as the command. The call returns 0 on
    // success and an error number otherwise.
    spawned_ = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must let go of the child's ends. While it held the write end of the answer pipe,
    // reading would not reach end of file after the client exits.
    close(toChild[0]);
    close(fromChild[1]);
    in_ = fdopen(toChild[1], "w");
    out_ = fdopen(fromChild[0], "r");
  }
  ~ClientProcess() { Quit(); }
  bool spawned() const { return spawned_; }

  // Sends one command; the answer's words.
  std::vector<std::string> Ask(const std::string& line) {
    std::vector<std::string> words;
    if (in_ == nullptr || out_ == nullptr) return words;
    std::fprintf(in_, "%s\n", line.c_str());
    // The stream to the pipe is buffered; without the flush the client would wait for a command
    // while this side waits for its answer.
    std::fflush(in_);
    std::string answer;
    // An int, so that EOF stays distinct from a byte of 0xff.
    int c;
    while ((c = std::fgetc(out_)) != EOF && c != '\n') answer += static_cast<char>(c);
    // Splitting at white space gives the status and each record as separate words, and drops the
    // carriage return that a Windows program's text output puts before the newline.
    std::istringstream split(answer);
    for (std::string word; split >> word;) words.push_back(word);
    return words;
  }
  int Status(const std::string& line) {
    const std::vector<std::string> words = Ask(line);
    return words.empty() ? -1 : std::stoi(words[0]);
  }
  // Ends the input before waiting, since the client leaves its loop on "quit" or end of file and
  // waiting first could block both sides. Each member is reset once released, so the destructor
  // may run after an explicit call.
  void Quit() {
    if (in_ != nullptr) {
      std::fprintf(in_, "quit\n");
      std::fclose(in_);
      in_ = nullptr;
    }
    if (out_ != nullptr) {
      std::fclose(out_);
      out_ = nullptr;
    }
    if (spawned_) {
      int status = 0;
      waitpid(pid_, &status, 0);
      spawned_ = false;
    }
  }

 private:
  pid_t pid_ = 0;
  bool spawned_ = false;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

// An RSA user signature over the request's signed bytes, checked by OpenSSL.
bool OpenSslVerifies(const KeyBuffer& userKey, const ClientRequest& request, const SignatureBuffer& signature) {
  // d2i_PUBKEY moves the pointer it is given past what it parsed, so it gets a copy.
  const uint8_t* der = userKey.data;
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &der, userKey.length);
  if (key == nullptr) return false;
  uint8_t message[1024];
  uint32_t length = 0;
  // The message is rebuilt from the server's own request, not taken from the client, so a
  // signature over any other bytes fails.
  api::BuildSignedMessage(request, message, &length);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // Only 1 means success; these calls report failure as 0 or as a negative number, so a plain
  // truth test would accept errors.
  const bool ok = EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                  EVP_DigestVerify(context, signature.signature, signature.length, message, length) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return ok;
}

// Holds the server's side in this process and the settings for the client's side. Requests come
// from Request(), go to the client as hexadecimal text, and the answers are checked with the
// server exports and OpenSSL.
class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KOVAAuthenticator_OpenProject(sandbox_.projectName.c_str(), kServerProjectKey), KOVA_STATUS_OK);
    // The project name also marks the client's files: the Wine test deletes by it, so it must not
    // match another project's.
    clientProject_ = RandomHex(6, "x");
    clientRoot_ = sandbox_.root / "client";
  }

  // What the client process gets: its own store, trace and scanner settings.
  std::vector<std::string> ClientEnvironment() const {
    // The XDG folders steer the store of the native client; under Wine the store is in the prefix
    // instead. WINEDEBUG=-all silences Wine's debug messages.
    return {"XDG_CONFIG_HOME=" + (clientRoot_ / "config").string(),
            "XDG_DATA_HOME=" + (clientRoot_ / "data").string(),
            "XDG_STATE_HOME=" + (clientRoot_ / "state").string(),
            "KOVA_TRACE_FILE=" + (clientRoot_ / "trace.txt").string(),
            "FXISOSCAN_CONFIG=no-settings-file.conf",
            "FXISOSCAN_CAPTURE_TIMEOUT_MS=300",
            "FXISOSCAN_UNPLUGGED=0",
            "WINEDEBUG=-all"};
  }

  // Builds a request for the operation, signed with the account's current server key. Signing
  // comes last, once every other field is filled.
  ClientRequest Request(uint8_t op, const char* account, const char* user, bool sign = true) {
    ClientRequest request{};
    request.op = op;
    ++counter_;
    // The counter makes each nonce differ from the ones before: for counter 1 the first bytes are
    // 32 and 73, for counter 2 they are 61 and 102. As 29 is odd, byte 0 repeats only after 256
    // requests.
    for (int i = 0; i < 16; ++i) request.nonce[i] = static_cast<uint8_t>(counter_ * 29 + i * 41 + 3);
    EXPECT_TRUE(FormatTimestamp(static_cast<int64_t>(std::time(nullptr)), request.timestamp));
    std::strcpy(request.accountName, account);
    std::strcpy(request.userName, user);
    if (sign) {
      EXPECT_EQ(KOVA_Server_RSA_Sign(&request), KOVA_STATUS_OK);
    }
    return request;
  }

  // Enrols user with finger; the server stores the key and checks the signature.
  KeyBuffer Enrol(ClientProcess& client, const KeyBuffer& accountKey, const char* account, const char* user,
                  int finger) {
    ClientRequest request = Request(KOVA_OP_CREATE_USER, account, user);
    // The source must be set before the command that scans. Enrolment uses impression 0, while
    // genuine verification starts at 1, so a match is not made against the very same image.
    EXPECT_EQ(client.Status("finger synthetic:" + std::to_string(finger) + "/0"), 0);
    const std::vector<std::string> answer =
        client.Ask("create " + Hex(&request, sizeof request) + " " + Hex(&accountKey, sizeof accountKey));
    KeyBuffer userKey{};
    SignatureBuffer signature{};
    EXPECT_EQ(answer.size(), 3u);
    // This function returns a value, so it cannot use ASSERT; it returns a zeroed key and the
    // caller checks HasFailure().
    if (answer.size() != 3) return userKey;
    EXPECT_EQ(answer[0], "0") << user;
    EXPECT_TRUE(FromHex(answer[1], &userKey) && FromHex(answer[2], &signature));
    // The key is stored first because the signature check takes only the request and the signature
    // and must find the user's key on the server.
    EXPECT_EQ(KOVA_Server_StoreUserKey(account, user, &userKey), KOVA_STATUS_OK);
    EXPECT_EQ(KOVA_Server_RSA_CheckClientSignature(&request, &signature), KOVA_STATUS_OK) << user;
    // A 1024-bit RSA signature has 1024 / 8 = 128 bytes. Shared-secret users answer with their
    // secret, which OpenSSL has no public key for.
    if (signature.length == 128) {
      EXPECT_TRUE(OpenSslVerifies(userKey, request, signature)) << user;
    }
    return userKey;
  }

  // Verifies user with impressions of finger until one is accepted; the
  // status of the last attempt and the impression that passed.
  int VerifyGenuine(ClientProcess& client, const char* account, const char* user, int finger,
                    const KeyBuffer* userKey, int* impression = nullptr) {
    // Starting at -1 makes the loop run at least once; it stops at the first accepted impression
    // or after four.
    int status = -1;
    for (int i = 1; i <= 4 && status != 0; ++i) {
      status = VerifyOnce(client, account, user, std::to_string(finger) + "/" + std::to_string(i), userKey);
      if (status == 0 && impression != nullptr) *impression = i;
    }
    return status;
  }
  int VerifyOnce(ClientProcess& client, const char* account, const char* user, const std::string& source,
                 const KeyBuffer* userKey) {
    // Each attempt gets a new request, so no nonce is sent twice.
    ClientRequest request = Request(KOVA_OP_IDENTITY_VERIFICATION, account, user);
    EXPECT_EQ(client.Status("finger synthetic:" + source), 0);
    const std::vector<std::string> answer = client.Ask("verify " + Hex(&request, sizeof request));
    SignatureBuffer signature{};
    // An answer without exactly a status and a whole signature record counts as -1. A refusal
    // still carries a record, but its signature is checked only on status 0.
    if (answer.size() != 2 || !FromHex(answer[1], &signature)) return -1;
    const int status = std::stoi(answer[0]);
    if (status == 0) {
      EXPECT_EQ(KOVA_Server_RSA_CheckClientSignature(&request, &signature), KOVA_STATUS_OK) << user;
      if (userKey != nullptr && signature.length == 128) {
        EXPECT_TRUE(OpenSslVerifies(*userKey, request, signature)) << user;
      }
    }
    return status;
  }

  void RunExchange(const std::vector<std::string>& clientCommand);

  StoreSandbox sandbox_;
  std::string clientProject_;
  std::filesystem::path clientRoot_;
  int counter_ = 0;
};

// One long scenario in which each stage works on the store the earlier ones left, so the order of
// the stages matters.
void Exchange::RunExchange(const std::vector<std::string>& clientCommand) {
  ClientProcess client(clientCommand, ClientEnvironment());
  ASSERT_TRUE(client.spawned());
  ASSERT_EQ(client.Status("open " + clientProject_), 0);

  // Enrolment of two users of one RSA account.
  KeyBuffer bank{};
  ASSERT_EQ(KOVA_Server_CreateNewKey("bank", KOVA_KEY_RSA_1024, nullptr, &bank), KOVA_STATUS_OK);
  KeyBuffer alice = Enrol(client, bank, "bank", "alice", 11);
  const KeyBuffer bob = Enrol(client, bank, "bank", "bob", 12);
  // Enrol() reports failures without stopping the test, so the run ends here when a user is
  // missing.
  ASSERT_FALSE(HasFailure());

  // Each verifies with another impression; an impostor finger does not.
  int aliceImpression = 0;
  // Keeps the impression that passed, so that the search and the re-keying below scan an image
  // already known to match.
  EXPECT_EQ(VerifyGenuine(client, "bank", "alice", 11, &alice, &aliceImpression), 0);
  EXPECT_EQ(VerifyGenuine(client, "bank", "bob", 12, &bob), 0);
  EXPECT_EQ(VerifyOnce(client, "bank", "alice", "13/0", nullptr), KOVA_STATUS_NOT_FOUND);

  // A search with alice's finger names alice, signed with her key.
  ClientRequest search = Request(KOVA_OP_START_SEARCH, "bank", "");
  EXPECT_EQ(client.Status("finger synthetic:11/" + std::to_string(aliceImpression)), 0);
  EXPECT_EQ(client.Status("search " + Hex(&search, sizeof search)), 0);
  std::vector<std::string> named;
  for (;;) {
    const std::vector<std::string> answer = client.Ask("next");
    ASSERT_EQ(answer.size(), 3u);
    // Each "next" names one match; the first status other than 0 ends the list and has to be 404.
    if (answer[0] != "0") {
      EXPECT_EQ(answer[0], "404");
      break;
    }
    named.push_back(answer[1]);
    SignatureBuffer signature{};
    ASSERT_TRUE(FromHex(answer[2], &signature));
    // The signature covers the search request itself and is checked with the key of whichever user
    // was named.
    EXPECT_TRUE(OpenSslVerifies(answer[1] == "alice" ? alice : bob, search, signature)) << answer[1];
  }
  EXPECT_EQ(named, std::vector<std::string>{"alice"});

  // A shared-secret account: the signature is the user's secret.
  KeyBuffer club{};
  ASSERT_EQ(KOVA_Server_CreateNewKey("club", KOVA_KEY_SHARED_SECRET, nullptr, &club), KOVA_STATUS_OK);
  const KeyBuffer carol = Enrol(client, club, "club", "carol", 14);
  EXPECT_EQ(carol.length, 32);
  // With no key passed, OpenSSL is left out and the server's own check decides.
  EXPECT_EQ(VerifyGenuine(client, "club", "carol", 14, nullptr), 0);

  // Re-keying the user: the server stores the new public part.
  ClientRequest rekey = Request(KOVA_OP_UPDATE_USER_KEY, "bank", "alice");
  EXPECT_EQ(client.Status("finger synthetic:11/" + std::to_string(aliceImpression)), 0);
  std::vector<std::string> answer = client.Ask("updateuser " + Hex(&rekey, sizeof rekey));
  ASSERT_EQ(answer.size(), 3u);
  ASSERT_EQ(answer[0], "0");
  KeyBuffer newAlice{};
  SignatureBuffer rekeySignature{};
  ASSERT_TRUE(FromHex(answer[1], &newAlice) && FromHex(answer[2], &rekeySignature));
  EXPECT_TRUE(OpenSslVerifies(newAlice, rekey, rekeySignature));
  // The old key must fail on the same signature, which proves that the pair was really replaced.
  EXPECT_FALSE(OpenSslVerifies(alice, rekey, rekeySignature));
  // The old key is removed before the new one is stored under the same names.
  ASSERT_EQ(KOVA_Server_DeleteUserKey("bank", "alice"), KOVA_STATUS_OK);
  ASSERT_EQ(KOVA_Server_StoreUserKey("bank", "alice", &newAlice), KOVA_STATUS_OK);
  alice = newAlice;
  EXPECT_EQ(VerifyGenuine(client, "bank", "alice", 11, &alice), 0);

  // Re-keying the server: the request carries both signatures; afterwards a
  // request signed with the old key is refused.
  ClientRequest oldKeyRequest = Request(KOVA_OP_IDENTITY_VERIFICATION, "bank", "bob");
  ClientRequest serverRekey = Request(KOVA_OP_UPDATE_SERVER_KEY, "bank", "");
  KeyBuffer newBank{};
  ASSERT_EQ(KOVA_Server_CreateNewKey("bank", KOVA_KEY_RSA_1024, nullptr, &newBank), KOVA_STATUS_OK);
  // The copy has the same fields as serverRekey but is signed with the new key. The original keeps
  // the old signature, and the new one travels beside it in a SignatureBuffer.
  ClientRequest second = serverRekey;
  ASSERT_EQ(KOVA_Server_RSA_Sign(&second), KOVA_STATUS_OK);
  SignatureBuffer newKeySignature{};
  std::memcpy(newKeySignature.signature, second.signature, 128);
  newKeySignature.length = second.signatureLength;
  EXPECT_EQ(client.Status("updateserver " + Hex(&serverRekey, sizeof serverRekey) + " " +
                          Hex(&newKeySignature, sizeof newKeySignature) + " " + Hex(&newBank, sizeof newBank)),
            0);
  EXPECT_EQ(client.Status("finger synthetic:12/1"), 0);
  EXPECT_EQ(client.Status("verify " + Hex(&oldKeyRequest, sizeof oldKeyRequest)), KOVA_STATUS_REFUSED);
  EXPECT_EQ(VerifyGenuine(client, "bank", "bob", 12, &bob), 0);

  // Deleting one user, then a new client process finds the store as left.
  ClientRequest remove = Request(KOVA_OP_DELETE_USER, "bank", "bob");
  EXPECT_EQ(client.Status("delete " + Hex(&remove, sizeof remove)), 0);
  // Waits for the first client to exit, so that the second process opens a store nobody else is
  // writing.
  client.Quit();

  ClientProcess again(clientCommand, ClientEnvironment());
  ASSERT_TRUE(again.spawned());
  ASSERT_EQ(again.Status("open " + clientProject_), 0);
  // Three users were enrolled and bob was deleted, which leaves alice and carol.
  EXPECT_EQ(again.Ask("count"), (std::vector<std::string>{"0", "2"}));
  EXPECT_EQ(again.Ask("info 0"), (std::vector<std::string>{"0", "alice", "bank"}));
  EXPECT_EQ(VerifyGenuine(again, "bank", "alice", 11, &alice), 0);
  EXPECT_EQ(VerifyOnce(again, "bank", "bob", "12/1", nullptr), KOVA_STATUS_NOT_FOUND);
  EXPECT_EQ(again.Status("deleteall"), 0);
  EXPECT_EQ(again.Ask("count"), (std::vector<std::string>{"0", "0"}));
}

std::string ProgramFolder() {
  char folder[4096];
  // readlink does not terminate its result, so one byte is kept free for the zero.
  const ssize_t n = readlink("/proc/self/exe", folder, sizeof folder - 1);
  if (n <= 0) return ".";
  folder[n] = '\0';
  return std::filesystem::path(folder).parent_path().string();
}

TEST_F(Exchange, NativeClient) { RunExchange({ProgramFolder() + "/kova_exchange_client"}); }

TEST_F(Exchange, Win32ClientUnderWine) {
  const std::filesystem::path client = std::filesystem::path(KOVA_WIN32_BIN_DIR) / "kova_exchange_client.exe";
  // The shell command returns 0 only when wine is found on PATH, so a machine without it skips the
  // test.
  if (!std::filesystem::exists(client) || std::system("command -v wine >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no win32 build or no Wine";
  }
  RunExchange({"wine", client.string()});
  // The Windows store lives in the Wine prefix's roaming folder: remove it.
  const char* prefix = std::getenv("WINEPREFIX");
  const std::filesystem::path users =
      std::filesystem::path(prefix != nullptr ? prefix : std::string(std::getenv("HOME")) + "/.wine") / "drive_c/users";
  // A failed ASSERT in RunExchange returns only from that function, so this removal still runs.
  // With an error code given, a folder that cannot be opened yields an empty loop, which covers
  // users without a store.
  std::error_code error;
  for (const auto& user : std::filesystem::directory_iterator(users, error)) {
    const std::filesystem::path store = user.path() / "AppData/Roaming/KOVA";
    for (const auto& file : std::filesystem::directory_iterator(store, error)) {
      // rfind at position 0 tests for a prefix. The dot ends the project name, so a project whose
      // name merely begins the same way keeps its files.
      if (file.path().filename().string().rfind(clientProject_ + ".", 0) == 0) std::filesystem::remove(file.path(), error);
    }
  }
}

}  // namespace
}  // namespace kova::testing
