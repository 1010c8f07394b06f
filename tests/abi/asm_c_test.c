/* The ASM entry points as a host calls them: the library loaded by name, the
 * exports called as cdecl functions, and a listener object made in C with a
 * hand-made table of operations whose second entry is a member function
 * (thiscall on 32-bit Windows). A wrong entry, a wrong convention or a
 * stack left unbalanced fails the test. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "c_check.h"
#include "kova/kova.h"
#include "library_loader.h"

typedef int32_t(KOVA_CDECL* AsmInitFn)(void*);
typedef int32_t(KOVA_CDECL* AsmProcessFn)(const AsmJsonData*);
typedef int32_t(KOVA_CDECL* AsmUninitFn)(void);


/* ---- The listener ------------------------------------------------------- */

typedef struct Listener {
  const AsmListenerOperation* table; /* first word: the table of operations */
  uint32_t marker;
} Listener;

static struct {
  int calls;
  int wrongEntryCalls;
  void* self;
  int32_t reserved;
  AsmJsonData* description;
  int32_t lengthAtCall;
  size_t textLengthAtCall;
  int textStartsRight;
} seen;

static void KOVA_MEMBER_CALL WrongEntry(void* self, int32_t reserved, AsmJsonData* description) {
  (void)self;
  (void)reserved;
  (void)description;
  ++seen.wrongEntryCalls;
}

/* self arrives in ECX on 32-bit Windows: a caller that pushed the listener
 * instead shifts both arguments by one word and leaves ECX arbitrary. */
static void KOVA_MEMBER_CALL ListenerEntry(void* self, int32_t reserved, AsmJsonData* description) {
  ++seen.calls;
  seen.self = self;
  seen.reserved = reserved;
  seen.description = description;
  if (description != NULL && description->text != NULL) {
    seen.lengthAtCall = description->length;
    seen.textLengthAtCall = strlen(description->text);
    seen.textStartsRight = strncmp(description->text, "{authenticatorIndex=\"1\", ", 25) == 0;
  }
}

static const AsmListenerOperation kTable[4] = {WrongEntry, ListenerEntry, WrongEntry, WrongEntry};

/* ---- Calls with the stack measured ------------------------------------- */

#if defined(_WIN32) && !defined(_WIN64)
/* Pushes count 32-bit arguments right to left, calls fn with ECX and EDX
 * poisoned and stores in *stackDelta how far the stack pointer ended from
 * where the caller's own removal of the arguments leaves it: 0 for a cdecl
 * callee that preserved the stack, 4 * count for one that removed its
 * arguments itself. Returns fn's result. */
int32_t CallCdeclMeasured(void* fn, const uint32_t* args, int32_t count, int32_t* stackDelta);
__asm__(
    ".text\n"
    ".globl _CallCdeclMeasured\n"
    "_CallCdeclMeasured:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl %esp, %ebx\n" /* callee-saved: the stack pointer before the arguments */
    "  movl 12(%ebp), %esi\n"
    "  movl 16(%ebp), %edi\n"
    "1:\n"
    "  testl %edi, %edi\n"
    "  jz 2f\n"
    "  decl %edi\n"
    "  pushl (%esi,%edi,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl $0x5A5A5A5A, %ecx\n"
    "  movl $0x5A5A5A5A, %edx\n"
    "  call *8(%ebp)\n"
    "  movl 16(%ebp), %ecx\n"
    "  leal (%esp,%ecx,4), %ecx\n"
    "  subl %ebx, %ecx\n"
    "  movl 20(%ebp), %edx\n"
    "  movl %ecx, (%edx)\n"
    "  movl %ebx, %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

static int32_t Call(void* fn, const uint32_t* args, int32_t count) {
  int32_t delta = -1;
  int32_t result = CallCdeclMeasured(fn, args, count, &delta);
  CHECK(delta == 0);
  return result;
}
#define ARG(p) ((uint32_t)(uintptr_t)(p))
#endif

static int32_t CallInit(AsmInitFn init, void* listener) {
#if defined(_WIN32) && !defined(_WIN64)
  uint32_t args[1] = {ARG(listener)};
  return Call((void*)init, args, 1);
#else
  return init(listener);
#endif
}

/* Hosts may pass more arguments than the one asmProcess reads. */
static int32_t CallProcessWithExtraArguments(AsmProcessFn process, const AsmJsonData* input) {
#if defined(_WIN32) && !defined(_WIN64)
  uint32_t args[3] = {ARG(input), 0x11111111u, 0x22222222u};
  return Call((void*)process, args, 3);
#else
  return process(input);
#endif
}

static int32_t CallUninit(AsmUninitFn uninit) {
#if defined(_WIN32) && !defined(_WIN64)
  return Call((void*)uninit, NULL, 0);
#else
  return uninit();
#endif
}

int main(void) {
  LibraryHandle lib = OpenLibrary(KOVA_LIBRARY_FILE);
  AsmInitFn init;
  AsmProcessFn process;
  AsmUninitFn uninit;
  Listener listener = {kTable, 0x4C495354u};
  char text[] = "{\"op\":1} and more";
  AsmJsonData input = {8, text};

  if (!lib) {
    printf("cannot load %s\n", KOVA_LIBRARY_FILE);
    return 1;
  }
  init = (AsmInitFn)FindExport(lib, "asmInit");
  process = (AsmProcessFn)FindExport(lib, "asmProcess");
  uninit = (AsmUninitFn)FindExport(lib, "asmUninit");
  if (!init || !process || !uninit) {
    printf("missing ASM export\n");
    return 1;
  }

  /* A freshly loaded library: nothing published yet. */
  CHECK(CallUninit(uninit) == 0);

  CHECK(CallInit(init, NULL) == 0);
  CHECK(seen.calls == 0);

  CHECK(CallInit(init, &listener) == 0);
  CHECK(seen.calls == 1);
  CHECK(seen.wrongEntryCalls == 0);
  CHECK(seen.self == &listener);
  CHECK(seen.reserved == 0);
  CHECK(seen.description != NULL);
  CHECK(seen.lengthAtCall == 426);
  CHECK(seen.textLengthAtCall == 426);
  CHECK(seen.textStartsRight);
  CHECK(listener.marker == 0x4C495354u && listener.table == kTable);

  CHECK(CallProcessWithExtraArguments(process, &input) == 0);
  CHECK(CallProcessWithExtraArguments(process, NULL) == 1);

  /* The listener was handed the module's own record: asmUninit empties it. */
  CHECK(CallUninit(uninit) == 0);
  if (seen.description != NULL) {
    CHECK(seen.description->length == 0);
    CHECK(seen.description->text == NULL);
  }

  return CheckSummary();
}
