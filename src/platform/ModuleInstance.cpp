#include "platform/ModuleInstance.h"

namespace mero {
namespace {

void* g_savedInstance = nullptr;
void* g_currentInstance = nullptr;
std::int32_t g_useCount = 0;

}  // namespace

void ModuleInitialise(void* instance) {
  if (g_useCount == 0) {
    g_savedInstance = instance;
    // The desktop common libraries' table and common-code initialisation
    // belong to libraries this module does not need; nothing to call.
  }
  g_currentInstance = g_savedInstance;
  ++g_useCount;
}

void ModuleExit() { --g_useCount; }

void* CurrentInstance() { return g_currentInstance; }

std::int32_t ModuleUseCount() { return g_useCount; }

}  // namespace mero
