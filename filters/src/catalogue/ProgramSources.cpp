/*
 * Builds passes from the programs embedded in the library and the checks that run ahead of them.
 * Passes go through AddProgramPass, which joins path, sources and launch size; the InOut variants
 * then attach input and output, so callers append their own arguments from the third on. Sizes and
 * counts are tested in pre-execution callbacks, because they can change between runs.
 */
#include "catalogue/ProgramSources.h"

#include "engine/Context.h"
#include "engine/Filter.h"
#include "engine/Image.h"
#include "interface/Exception.h"
#include "kernels/Programs.h"

#include <Ferrow.h>

namespace fwx::catalogue
{
FilterPass::Sources ProgramSources(const char* name)
{
    const char** common = cl::common();
    const char** program = cl::Program(name);
    if (!common || !program)
        FWX_RAISE(FWX_ERROR_INTERNAL_ERROR, "Program %s is not embedded", name);
    // Each entry is an array of strings with its length, here one. The common header goes first,
    // since the program text may rely on it.
    return {{common, 1}, {program, 1}};
}

std::string ProgramPath(const Context& context, const char* name) { return context.GetKernelsPath() + name; }

std::shared_ptr<FilterPass> AddProgramPass(Filter& filter, const char* program, const char* kernel,
                                           std::shared_ptr<FilterParameter> size, FilterPass::GroupDim dim)
{
    return filter.AddPass(ProgramPath(*filter.GetContext(), program), kernel, ProgramSources(program),
                          std::move(size), dim);
}

std::shared_ptr<FilterPass> InOutPass(Filter& filter, const char* program, const char* kernel)
{
    auto pass = AddProgramPass(filter, program, kernel, filter.DstBufferSize());
    pass->AttachExternalParameter(filter.SrcBuffer());
    pass->AttachExternalParameter(filter.DstBuffer());
    return pass;
}

std::shared_ptr<FilterPass> InOutSpanPass(Filter& filter, const char* program, const char* kernel,
                                          std::function<PixelSpan()> span)
{
    // Only a placeholder: the callback below sets the real launch size once the output size and
    // span() are known.
    auto launch = std::make_shared<FilterParameter>("", uint2{0, 0}, "");
    auto pass = AddProgramPass(filter, program, kernel, launch);
    pass->AttachExternalParameter(filter.SrcBuffer());
    pass->AttachExternalParameter(filter.DstBuffer());
    // The callback keeps filter and pass as plain pointers, so both must outlive it.
    Filter* f = &filter;
    FilterPass* p = pass.get();
    filter.AddPreExecCallback(new CustomCallback([f, p, launch, span = std::move(span)] {
        const PixelSpan s = span();
        const uint2 size = f->DstBufferSize()->GetValue<uint2>();
        // Rounds up so that a partial span at the border still gets a work-item: 1001 pixels at 4
        // columns give 1004 / 4 = 251. The 64-bit sum cannot wrap; columns and rows must not be
        // zero.
        launch->SetValue(uint2{uint32_t((uint64_t(size[0]) + s.columns - 1) / s.columns),
                               uint32_t((uint64_t(size[1]) + s.rows - 1) / s.rows)});
        p->groupSize[0] = s.group[0];
        p->groupSize[1] = s.group[1];
    }));
    return pass;
}

void CheckOperandSize(const char* what, const Image* operand, const Image* output)
{
    // An unset image passes, which lets optional operands stay empty.
    if (!operand || !output)
        return;
    const fwx_image_desc& a = operand->GetDesc();
    const fwx_image_desc& b = output->GetDesc();
    if (a.width != b.width || a.height != b.height)
        FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "Operand %s is %ux%u, the output %ux%u", what, a.width, a.height,
                  b.width, b.height);
}

void CheckOperandLists(Filter& filter, const std::shared_ptr<FilterParameter>& inputs,
                       const std::shared_ptr<FilterParameter>& count, const std::shared_ptr<FilterParameter>& weights,
                       const char* weightsName)
{
    // The filter is held by reference and weightsName as a bare pointer, so both must stay valid
    // as long as the callback can run.
    filter.AddPreExecCallback(new CustomCallback([&filter, inputs, count, weights, weightsName] {
        const ObjectList* list = inputs->Value().Get<ObjectList>();
        for (Object* object : *list)
            if (object && object->kind == Object::Kind::Image)
                CheckOperandSize("inputs", static_cast<Image*>(object), filter.DstBuffer()->GetImage());
        const uint32_t n = count->GetValue<uint32_t>();
        if (n > kMaxListImages)
            return;
        if (list->size() < n)
            FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "inputsNum is %u, but %zu inputs are set", n, list->size());
        if (weights && weights->Value().Get<FloatList>()->size() < n)
            FWX_RAISE(FWX_ERROR_INVALID_PARAMETER, "inputsNum is %u, but %zu %s are set", n,
                      weights->Value().Get<FloatList>()->size(), weightsName);
    }));
}
} // namespace fwx::catalogue
