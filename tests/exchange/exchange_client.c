/*
 * The client host of the end-to-end exchange: a program built on the public
 * header alone, linked against the library like any host, that runs the
 * client exports on records a relying server hands it. One command per line
 * on standard input, one answer per line on standard output; records travel
 * as hexadecimal bytes, exactly as laid out in memory, so a server on another
 * target reads them byte for byte.
 *
 *   open NAME                      -> STATUS
 *   finger SOURCE                  -> 0   (the virtual scanner's next image source)
 *   create REQ SERVERKEY [EXPIRY]  -> STATUS USERKEY SIGNATURE
 *   verify REQ                     -> STATUS SIGNATURE
 *   search REQ                     -> STATUS
 *   next                           -> STATUS NAME SIGNATURE   (NAME "-" when none)
 *   delete REQ                     -> STATUS
 *   deleteall                      -> STATUS
 *   count                          -> STATUS COUNT
 *   info INDEX                     -> STATUS USER ACCOUNT
 *   updateuser REQ                 -> STATUS USERKEY SIGNATURE
 *   updateserver REQ SIG NEWKEY    -> STATUS
 *   quit
 *
 * The library is loaded by its file name from the program's folder and its
 * exports are found under their plain names, as a host does.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kova/kova.h"

#if defined(_WIN32)
#include <windows.h>
static void* LoadKova(void) { return (void*)LoadLibraryA(KOVA_LIBRARY_FILE); }
static void* FindExport(void* lib, const char* name) { return (void*)GetProcAddress((HMODULE)lib, name); }
static void SetSource(const char* value) {
  char text[600];
  snprintf(text, sizeof text, "FXISOSCAN_SOURCE=%s", value);
  _putenv(text);
  SetEnvironmentVariableA("FXISOSCAN_SOURCE", value);
}
#else
#include <dlfcn.h>
#include <unistd.h>
static void* LoadKova(void) {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 64);
  if (n <= 0) return NULL;
  path[n] = '\0';
  char* slash = strrchr(path, '/');
  if (slash == NULL) return NULL;
  strcpy(slash + 1, KOVA_LIBRARY_FILE);
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static void* FindExport(void* lib, const char* name) { return dlsym(lib, name); }
static void SetSource(const char* value) { setenv("FXISOSCAN_SOURCE", value, 1); }
#endif

/* The exports this host calls. */
static int32_t(KOVA_CALL* OpenProject)(const char*, const uint8_t*);
static int32_t(KOVA_CALL* CreateUser)(const ClientRequest*, const char*, const char*, const KeyBuffer*, KeyBuffer*,
                                      SignatureBuffer*);
static int32_t(KOVA_CALL* IdentityVerification)(const ClientRequest*, const char*, SignatureBuffer*);
static int32_t(KOVA_CALL* GetNumAccounts)(uint32_t*);
static int32_t(KOVA_CALL* GetAccountInfo)(uint32_t, char*, int32_t, char*, int32_t, uint32_t*);
static int32_t(KOVA_CALL* StartSearch)(const ClientRequest*, const char*);
static int32_t(KOVA_CALL* SearchNext)(char*, int32_t, SignatureBuffer*);
static int32_t(KOVA_CALL* DeleteUser)(const ClientRequest*, const char*);
static int32_t(KOVA_CALL* DeleteAllUsers)(void);
static int32_t(KOVA_CALL* UpdateUserKey)(const ClientRequest*, const char*, const char*, KeyBuffer*,
                                         SignatureBuffer*);
static int32_t(KOVA_CALL* UpdateServerKey)(ClientRequest*, const char*, const SignatureBuffer*, const KeyBuffer*);

static int FindExports(void) {
  void* lib = LoadKova();
  if (lib == NULL) return 0;
#define KOVA_FIND(field, name) \
  if ((*(void**)&field = FindExport(lib, "KOVAAuthenticator_" name)) == NULL) return 0
  KOVA_FIND(OpenProject, "OpenProject");
  KOVA_FIND(CreateUser, "CreateUser");
  KOVA_FIND(IdentityVerification, "IdentityVerification");
  KOVA_FIND(GetNumAccounts, "GetNumAccounts");
  KOVA_FIND(GetAccountInfo, "GetAccountInfo");
  KOVA_FIND(StartSearch, "StartSearch");
  KOVA_FIND(SearchNext, "SearchNext");
  KOVA_FIND(DeleteUser, "DeleteUser");
  KOVA_FIND(DeleteAllUsers, "DeleteAllUsers");
  KOVA_FIND(UpdateUserKey, "UpdateUserKey");
  KOVA_FIND(UpdateServerKey, "UpdateServerKey");
#undef KOVA_FIND
  return 1;
}

static const uint8_t kProjectKey[16] = {0x4b, 0x6f, 0x76, 0x61, 0x20, 0x65, 0x78, 0x63,
                                        0x68, 0x61, 0x6e, 0x67, 0x65, 0x20, 0x31, 0x32};

static int FromHex(const char* text, void* out, size_t size) {
  uint8_t* bytes = (uint8_t*)out;
  if (text == NULL || strlen(text) != 2 * size) return 0;
  for (size_t i = 0; i < size; ++i) {
    unsigned value = 0;
    if (sscanf(text + 2 * i, "%2x", &value) != 1) return 0;
    bytes[i] = (uint8_t)value;
  }
  return 1;
}

static void PutHex(const void* data, size_t size) {
  const uint8_t* bytes = (const uint8_t*)data;
  putchar(' ');
  for (size_t i = 0; i < size; ++i) printf("%02x", bytes[i]);
}

int main(void) {
  static char line[8192];
  if (!FindExports()) {
    printf("no-library\n");
    return 1;
  }
  while (fgets(line, sizeof line, stdin) != NULL) {
    char* command = strtok(line, " \r\n");
    char* a = strtok(NULL, " \r\n");
    char* b = strtok(NULL, " \r\n");
    char* c = strtok(NULL, " \r\n");
    ClientRequest request;
    KeyBuffer key;
    KeyBuffer userKey;
    SignatureBuffer signature;
    memset(&userKey, 0, sizeof userKey);
    memset(&signature, 0, sizeof signature);
    if (command == NULL) continue;
    if (strcmp(command, "quit") == 0) break;
    if (strcmp(command, "open") == 0) {
      printf("%d", (int)OpenProject(a, kProjectKey));
    } else if (strcmp(command, "finger") == 0) {
      SetSource(a != NULL ? a : "files:");
      printf("0");
    } else if (strcmp(command, "count") == 0) {
      uint32_t count = 0;
      const int32_t status = GetNumAccounts(&count);
      printf("%d %u", (int)status, (unsigned)count);
    } else if (strcmp(command, "info") == 0) {
      char user[65] = "";
      char account[256] = "";
      uint32_t length = 0;
      const int32_t status =
          GetAccountInfo((uint32_t)atoi(a != NULL ? a : "0"), user, 65, account, 256, &length);
      printf("%d %s %s", (int)status, user[0] ? user : "-", account[0] ? account : "-");
    } else if (strcmp(command, "deleteall") == 0) {
      printf("%d", (int)DeleteAllUsers());
    } else if (strcmp(command, "next") == 0) {
      char user[65] = "";
      const int32_t status = SearchNext(user, 65, &signature);
      printf("%d %s", (int)status, user[0] ? user : "-");
      PutHex(&signature, sizeof signature);
    } else if (!FromHex(a, &request, sizeof request)) {
      printf("bad-record");
    } else if (strcmp(command, "create") == 0) {
      const int32_t status = FromHex(b, &key, sizeof key)
                                 ? CreateUser(&request, "exchange", c, &key, &userKey, &signature)
                                 : -1;
      printf("%d", (int)status);
      PutHex(&userKey, sizeof userKey);
      PutHex(&signature, sizeof signature);
    } else if (strcmp(command, "verify") == 0) {
      printf("%d", (int)IdentityVerification(&request, NULL, &signature));
      PutHex(&signature, sizeof signature);
    } else if (strcmp(command, "search") == 0) {
      printf("%d", (int)StartSearch(&request, NULL));
    } else if (strcmp(command, "delete") == 0) {
      printf("%d", (int)DeleteUser(&request, NULL));
    } else if (strcmp(command, "updateuser") == 0) {
      printf("%d", (int)UpdateUserKey(&request, NULL, NULL, &userKey, &signature));
      PutHex(&userKey, sizeof userKey);
      PutHex(&signature, sizeof signature);
    } else if (strcmp(command, "updateserver") == 0) {
      const int ok = FromHex(b, &signature, sizeof signature) && FromHex(c, &key, sizeof key);
      printf("%d", ok ? (int)UpdateServerKey(&request, NULL, &signature, &key) : -1);
    } else {
      printf("unknown");
    }
    putchar('\n');
    fflush(stdout);
  }
  return 0;
}
