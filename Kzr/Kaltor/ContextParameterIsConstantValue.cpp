#include "ContextParameterIsConstantValue.h"

bool ContextParameterIsConstantValue(kzr_context_info key)
{
    switch (key) {
    case KZR_CONTEXT_MATERIAL_STACK_SIZE:
    case KZR_CONTEXT_CPU_THREAD_LIMIT:
    case KZR_CONTEXT_LAST_ERROR_MESSAGE:
    case KZR_CONTEXT_API_VERSION:
    case KZR_CONTEXT_API_VERSION_MINOR:
    case KZR_CONTEXT_SAMPLER_TYPE:
    case KZR_CONTEXT_ACTIVE_PIXEL_COUNT:
    case KZR_CONTEXT_PLUGIN_VERSION:
    // Unique ids are given once, at creation, and never rewritten.
    case KZR_OBJECT_UNIQUE_ID:
        return true;
    default:
        break;
    }
    // Device names: GPU0-GPU3, CPU, GPU4-GPU7, then GPU8-GPU15.
    if (key >= KZR_CONTEXT_GPU0_NAME && key <= KZR_CONTEXT_GPU7_NAME)
        return true;
    if (key >= KZR_CONTEXT_GPU8_NAME && key <= KZR_CONTEXT_GPU15_NAME)
        return true;
    // The fifteen lists of created objects.
    return key >= KZR_CONTEXT_LIST_CREATED_CAMERAS && key <= KZR_CONTEXT_LIST_CREATED_LUT;
}
