// The joins a combined kernel cannot run as the filters would run on their
// own. A joined filter becomes one function that computes a pixel of its
// output from its first pass, and a filter with a joined input runs only
// its first pass; every join where that would give another image than the
// filters run one after the other is refused before anything is launched.
#include "engine/Filter.h"

#include "engine/KernelCode.h"
#include "interface/Exception.h"

#include <Ferrow.h>

#include <cstdint>
#include <string>

namespace fwx
{
namespace
{
unsigned long FilterAddress(const Filter* filter)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(filter));
}

// An argument of a float list: the combined program declares arguments
// one name each, so the list's elements would not be declared.
const KernelVariable* UndeclarableArgument(const FilterPass& pass)
{
    for (const KernelVariable& argument : pass.GetCode().arguments)
        if (argument.type.find("FLOAT_ARRAY") != std::string::npos)
            return &argument;
    return nullptr;
}

// An image input of a joined kernel without the define of its format:
// inside another kernel an image list's elements take the list's new name,
// while the defines of their formats keep the names of the list's own
// elements, so such an image cannot be read.
const KernelVariable* UnnamedImage(const KernelCode& code)
{
    for (const KernelVariable& argument : code.arguments) {
        if (argument.type.find("srcBufferType") == std::string::npos)
            continue;
        const std::string format = argument.name + "_COMP_TYPE";
        bool found = false;
        for (const auto& define : code.defines)
            found = found || define.first == format;
        if (!found)
            return &argument;
    }
    return nullptr;
}
} // namespace

void Filter::CheckCanJoinAsInput() const
{
    if (!(joinRoles & kJoinsAsInput))
        FWX_RAISE(FWX_ERROR_INVALID_FILTER,
                  "Joined filter 0x%lx of type %u cannot run inside another filter's kernel", FilterAddress(this),
                  m_type);
    if (m_passes.size() > 1)
        FWX_RAISE(FWX_ERROR_INVALID_FILTER,
                  "Joined filter 0x%lx has %zu passes; only a filter of one pass can be joined", FilterAddress(this),
                  m_passes.size());
}

void Filter::CheckCanReceiveJoin() const
{
    if (!(joinRoles & kJoinsAsReceiver))
        FWX_RAISE(FWX_ERROR_INVALID_FILTER, "Filter 0x%lx of type %u cannot take a joined filter as input",
                  FilterAddress(this), m_type);
}

void Filter::CheckJoinedInput() const
{
    // A joined filter's pre-execution callbacks do not run, so a filter
    // whose passes they build has none until it has run on its own.
    if (m_passes.empty())
        FWX_RAISE(FWX_ERROR_INVALID_FILTER, "Joined filter 0x%lx has no pass to run", FilterAddress(this));
    CheckCanJoinAsInput();
    const FilterPass& pass = *m_passes.front();
    if (const KernelVariable* argument = UndeclarableArgument(pass))
        FWX_RAISE(FWX_ERROR_INVALID_FILTER,
                  "Joined filter 0x%lx takes the float list %s, which a joined kernel cannot declare",
                  FilterAddress(this), argument->name.c_str());
}

KernelCode Filter::JoinedCode(int depth) const
{
    CheckJoinedInput();
    KernelCode code = m_passes.front()->GetKernelCode(depth);
    if (const KernelVariable* image = UnnamedImage(code))
        FWX_RAISE(FWX_ERROR_INVALID_FILTER,
                  "Joined filter 0x%lx reads the image %s, which a joined kernel cannot name", FilterAddress(this),
                  image->name.c_str());
    return code;
}

void Filter::CheckJoinedReceiver() const
{
    CheckCanReceiveJoin();
    size_t enabled = 0;
    bool laterEnabled = false;
    for (size_t i = 0; i < m_passes.size(); ++i) {
        if (!m_passes[i]->enabled)
            continue;
        ++enabled;
        laterEnabled = laterEnabled || i > 0;
    }
    if (laterEnabled)
        FWX_RAISE(FWX_ERROR_INVALID_FILTER,
                  "Filter 0x%lx runs %zu passes; with a joined input only its first pass would run",
                  FilterAddress(this), enabled);
    if (m_passes.empty())
        return;
    if (const KernelVariable* argument = UndeclarableArgument(*m_passes.front()))
        FWX_RAISE(FWX_ERROR_INVALID_FILTER,
                  "Filter 0x%lx takes the float list %s, which a joined kernel cannot declare", FilterAddress(this),
                  argument->name.c_str());
}
} // namespace fwx
