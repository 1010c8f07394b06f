/* A host linked against the import library (kova.lib), not loading the
 * library by name: the compiler decorates its references to the stdcall
 * exports (_KOVAAuthenticator_DeleteUser@8) while the library exports plain
 * names, so the program links and starts only when the import library maps
 * one onto the other. Each call's status shows that it reached its own export
 * with its arguments in place. Compiled as C, for 32-bit Windows. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "c_check.h"
#include "kova/kova.h"


static void ClientExports(void) {
  uint8_t first[16] = {0};
  uint8_t second[16] = {0};
  CHECK(KOVAAuthenticator_GetTrueRandom(first) == KOVA_STATUS_OK);
  CHECK(KOVAAuthenticator_GetTrueRandom(second) == KOVA_STATUS_OK);
  CHECK(memcmp(first, second, sizeof first) != 0);
  CHECK(KOVAAuthenticator_GetTrueRandom(NULL) == KOVA_STATUS_BAD_REQUEST);
  /* Refused before any store is opened. */
  CHECK(KOVAAuthenticator_DeleteUser(NULL, NULL) == KOVA_STATUS_BAD_REQUEST);
}

static void ServerExports(void) {
  int32_t serverDays = -1;
  int32_t userDays = -1;
  CHECK(KOVA_Server_GetExpirationDays(NULL, NULL, &serverDays, &userDays) == KOVA_STATUS_BAD_REQUEST);
  /* A user name without room for its days: the fourth argument arrived. */
  CHECK(KOVA_Server_GetExpirationDays("bank", "alice", &serverDays, NULL) == KOVA_STATUS_BAD_REQUEST);
  /* Well-formed, but no account of that name in the (empty) store. */
  CHECK(KOVA_Server_GetExpirationDays("bank", NULL, &serverDays, NULL) == KOVA_STATUS_NOT_FOUND);
  CHECK(serverDays == -1 && userDays == -1);
}

static void AsmExports(void) {
  char text[] = "{\"op\":1}";
  AsmJsonData input = {8, text};
  CHECK(asmProcess(&input) == 0);
  CHECK(asmProcess(NULL) == 1);
  CHECK(asmUninit() == 0);
}

int main(void) {
  ClientExports();
  ServerExports();
  AsmExports();
  return CheckSummary();
}
