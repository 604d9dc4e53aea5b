/*
 * Chooses the platform at every call, so a new override takes effect at once.
 */
#include "platform/Platform.h"

namespace mero {
namespace {
Platform* g_override = nullptr;
}  // namespace

Platform& CurrentPlatform() { return g_override ? *g_override : DefaultPlatform(); }

// Stores the pointer without owning it: `platform` must outlive its use here.
void SetCurrentPlatform(Platform* platform) { g_override = platform; }

}  // namespace mero
