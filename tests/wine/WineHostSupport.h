// What the Windows test hosts share: loading MEROcn20.dll by name and finding
// its six entry points, as the HotSync Manager does, and printing the HotSync
// log our HSLOG20.dll kept, one "log|activity|text" line per entry.
#pragma once

#include <cstdint>
#include <cstdio>

#include "conduit/ConduitApi.h"
#include "hslog20/Hslog20.h"
#include "platform/win32/WinApi.h"

namespace mero::winehost {

struct Conduit {
  HMODULE module = nullptr;
  OpenConduitFn openConduit = nullptr;
  GetConduitNameFn getConduitName = nullptr;
  GetConduitVersionFn getConduitVersion = nullptr;
  GetConduitInfoFn getConduitInfo = nullptr;
  ConfigureConduitFn configureConduit = nullptr;
  CfgConduitFn cfgConduit = nullptr;
};

template <typename Fn>
void Resolve(HMODULE module, const char* name, Fn* fn) {
  *fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  std::printf("export|%s|%s\n", name, *fn ? "found" : "missing");
}

/// Loads the conduit and prints a line for the load and for each entry point;
/// false unless all six were found.
inline bool LoadConduit(Conduit* conduit) {
  conduit->module = LoadLibraryA("MEROcn20.dll");
  std::printf("load|MEROcn20.dll|%s\n", conduit->module ? "loaded" : "failed");
  if (!conduit->module) return false;
  Resolve(conduit->module, "OpenConduit", &conduit->openConduit);
  Resolve(conduit->module, "GetConduitName", &conduit->getConduitName);
  Resolve(conduit->module, "GetConduitVersion", &conduit->getConduitVersion);
  Resolve(conduit->module, "GetConduitInfo", &conduit->getConduitInfo);
  Resolve(conduit->module, "ConfigureConduit", &conduit->configureConduit);
  Resolve(conduit->module, "CfgConduit", &conduit->cfgConduit);
  return conduit->openConduit && conduit->getConduitName && conduit->getConduitVersion &&
         conduit->getConduitInfo && conduit->configureConduit && conduit->cfgConduit;
}

inline void PrintLog() {
  const std::int32_t count = Hslog20EntryCount();
  for (std::int32_t index = 0; index < count; ++index) {
    std::int32_t activity = 0;
    const char* text = Hslog20EntryAt(index, &activity);
    std::printf("log|%d|%s\n", static_cast<int>(activity), text ? text : "<null>");
  }
}

}  // namespace mero::winehost
