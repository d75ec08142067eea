/*
 * Chains reduction passes over the input image until a single result is left in the shared buffer,
 * where AttachReducedResult lets a later pass read it. Launch sizes, offsets and the number of
 * levels are fixed from the input size at the time of the call, so the chain must be built again
 * when that size changes.
 */
#include "catalogue/Reduction.h"

#include "catalogue/ImageParametersGenerator.h"
#include "catalogue/ProgramPass.h"
#include "interface/Exception.h"

#include <Ferrow.h>

#include <limits>

namespace fwx::catalogue
{
namespace
{
constexpr uint64_t kGroup = 256;
constexpr uint64_t kElementBytes = 16;

// Division rounded up. The shift by 8 stands for division by kGroup and must change with it: 257
// gives 512 >> 8 = 2.
uint64_t Groups(uint64_t count) { return (count + kGroup - 1) >> 8; }
} // namespace

ReductionShape ShapeOf(uint64_t pixels)
{
    ReductionShape shape{Groups(pixels), 0};
    uint64_t m = pixels;
    // Tests at the end, so even a single pixel gets one level. For 1920 x 1080, 2073600 elements
    // shrink to 8100, 32 and 1: three levels.
    do {
        m = Groups(m);
        ++shape.levels;
    } while (m > 1);
    return shape;
}

void AddReductionLevels(Filter& filter, ReduceOperation operation)
{
    const uint2 size = filter.SrcBufferSize()->GetValue<uint2>();
    const uint64_t n = uint64_t(size[0]) * size[1];
    // Launch sizes and element counts are stored in 32 bits below, so a larger count would be cut
    // off.
    if (n > std::numeric_limits<uint32_t>::max())
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Image of %llu pixels is too large to reduce",
                  static_cast<unsigned long long>(n));
    const ReductionShape shape = ShapeOf(n);
    const uint64_t perGroup = operation == ReduceOperation::MinMax ? 2 : 1;
    // Region B follows region A, which holds the largest level (the first).
    const uint64_t regionElements = shape.firstGroups * perGroup;
    // A single level reads the image and writes region A, so it needs no second region.
    const uint64_t regions = shape.levels > 1 ? 2 : 1;
    filter.ResizeSharedBuffer(size_t(regions * regionElements * kElementBytes));

    const unsigned outputChannels = operation == ReduceOperation::Max ? 1 : 4;
    uint64_t m = n;
    unsigned readOffset = 0;
    for (unsigned level = 0; level < shape.levels; ++level) {
        auto launch = filter.AddHiddenParameter({uint32_t(m), 1});
        auto pass = AddProgramPass(filter, "Reduce", "ReduceKernel", launch, FilterPass::GROUP_DIM_1D);
        pass->groupSize[0] = uint32_t(kGroup);
        pass->groupSize[1] = 1;
        if (level == 0) {
            pass->AttachExternalParameter(filter.SrcBuffer());
        } else {
            pass->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 4);
            pass->AttachDefine(new ImageParametersGenerator(launch, 4, pass.get(), "srcBuffer"));
        }
        const uint64_t next = Groups(m);
        auto out = filter.AddHiddenParameter({uint32_t(next), 1});
        pass->AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, outputChannels);
        pass->AttachDefine(new ImageParametersGenerator(out, 4, pass.get(), "dstBuffer"));
        // The last level writes region A; the ones before alternate back.
        const unsigned writeOffset = (shape.levels - 1 - level) % 2 == 0 ? 0u : unsigned(regionElements);
        // Offsets count elements, not bytes. With three levels and 8100 first groups of a sum, the
        // writes start at 0, 8100 and 0, and each later level reads where the one before wrote.
        pass->AttachConst(readOffset);
        pass->AttachConst(writeOffset);
        switch (operation) {
        case ReduceOperation::Sum: break;
        case ReduceOperation::Max: pass->AddDefine("REDUCE_OPERATION=REDUCE_OPERATION_MAX"); break;
        case ReduceOperation::MinMax:
            pass->AddDefine("REDUCE_OPERATION=REDUCE_OPERATION_MINMAX");
            // The first level reads plain pixels, the later ones the minimum and maximum pairs
            // left by the level before.
            if (level == 0)
                pass->AddDefine("FIRST_PASS");
            break;
        }
        readOffset = writeOffset;
        m = next;
    }
}

void AttachReducedResult(Filter& filter, FilterPass& pass, const char* name, unsigned elements)
{
    auto size = filter.AddHiddenParameter({elements, 1});
    pass.AttachSharedBuffer(FWX_COMPONENT_TYPE_FLOAT32, 4);
    pass.AttachDefine(new ImageParametersGenerator(size, 4, &pass, name));
}
} // namespace fwx::catalogue
