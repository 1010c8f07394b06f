/* Loads the library by its file name, as a host would, and finds its exports
 * under their plain names. */
#ifndef KOVA_TESTS_ABI_LIBRARY_LOADER_H
#define KOVA_TESTS_ABI_LIBRARY_LOADER_H

#include <stdio.h>

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE LibraryHandle;
static LibraryHandle OpenLibrary(const char* name) { return LoadLibraryA(name); }
static void* FindExport(LibraryHandle lib, const char* name) { return (void*)GetProcAddress(lib, name); }
#else
#include <dlfcn.h>
typedef void* LibraryHandle;
static LibraryHandle OpenLibrary(const char* name) {
  char path[4096];
  snprintf(path, sizeof path, "./%s", name);
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static void* FindExport(LibraryHandle lib, const char* name) { return dlsym(lib, name); }
#endif

#endif /* KOVA_TESTS_ABI_LIBRARY_LOADER_H */
