// A platform that forwards to the real one and injects faults into chosen
// calls: a write that fails, a process that dies between writing the
// temporary file and the rename, a file that is there but cannot be read.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kova::testing {

class FaultPlatform : public platform::PlatformWrapper {
 public:
  FaultPlatform() : PlatformWrapper(&platform::CurrentPlatform()) { previous_ = platform::SetPlatformForTesting(this); }
  ~FaultPlatform() override { platform::SetPlatformForTesting(previous_); }

  // The ReplaceFile call with this index (0 = the next one) fails without
  // touching its file.
  int failWriteAt = -1;
  // The ReplaceFile call with this index writes its temporary file and then
  // the "process dies": the call and everything after it fail.
  int crashBeforeRenameAt = -1;
  // The ReplaceFile call with this index puts its file in place and then
  // fails, as when the folder cannot be synced after the rename.
  int failAfterReplaceAt = -1;
  // ReadWholeFile of a path ending in this suffix reports a file that cannot
  // be read (a sharing violation).
  std::string unreadableSuffix;
  // Protect fails (the data protection refuses).
  bool failProtect = false;
  // CreateFolder fails (the store folder cannot be made).
  bool failCreateFolder = false;

  bool crashed = false;
  int replaceCalls = 0;
  std::vector<std::string> replacedPaths;

  bool Protect(const uint8_t* d, size_t n, const uint8_t e[16], std::vector<uint8_t>* b) override {
    if (crashed || failProtect) return false;
    return PlatformWrapper::Protect(d, n, e, b);
  }

  bool CreateFolder(const std::string& p) override {
    if (crashed || failCreateFolder) return false;
    return PlatformWrapper::CreateFolder(p);
  }

  platform::FileRead ReadWholeFile(const std::string& p, std::vector<uint8_t>* c) override {
    if (!unreadableSuffix.empty() && p.size() >= unreadableSuffix.size() &&
        p.compare(p.size() - unreadableSuffix.size(), unreadableSuffix.size(), unreadableSuffix) == 0) {
      return platform::FileRead::kUnreadable;
    }
    return PlatformWrapper::ReadWholeFile(p, c);
  }

  bool ReplaceFile(const std::string& p, const uint8_t* d, size_t n) override {
    int index = replaceCalls++;
    if (crashed) return false;
    if (index == failWriteAt) return false;
    if (index == crashBeforeRenameAt) {
      // What a dying process leaves: the complete temporary file beside the
      // target, never renamed.
      std::FILE* file = std::fopen((p + ".tmp-crashed").c_str(), "wb");
      if (file != nullptr) {
        std::fwrite(d, 1, n, file);
        std::fclose(file);
      }
      crashed = true;
      return false;
    }
    replacedPaths.push_back(p);
    bool replaced = PlatformWrapper::ReplaceFile(p, d, n);
    return replaced && index != failAfterReplaceAt;
  }

  bool MoveAside(const std::string& p, std::string* n) override {
    if (crashed) return false;
    return PlatformWrapper::MoveAside(p, n);
  }

  bool MoveBack(const std::string& f, const std::string& t) override {
    if (crashed) return false;
    return PlatformWrapper::MoveBack(f, t);
  }

  bool RemoveFile(const std::string& p) override {
    if (crashed) return false;
    return PlatformWrapper::RemoveFile(p);
  }

 private:
  platform::Platform* previous_ = nullptr;
};

}  // namespace kova::testing
