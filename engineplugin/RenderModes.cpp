#include "engineplugin/RenderModes.h"

#include <array>

#include <Kaltor.h>
#include <ObException.h>

namespace Tarnel
{
namespace
{
// Indexed by the core mode; 0 has no stage.
constexpr std::array<uint32_t, 11> kRenderStages = {
    0, 0xFFFF, 0x100, 0xFF, 6, 5, 2, 3, 4, 0x10000, 0x102,
};
} // namespace

uint32_t ObrinRenderToTarnelRenderMode(uint32_t mode, SGNode* node)
{
    if (mode == 0 || mode >= kRenderStages.size())
        KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "invalid KZR value", node);
    return kRenderStages[mode];
}
} // namespace Tarnel
