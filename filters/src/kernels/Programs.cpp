/*
 * Looks up embedded OpenCL programs by name in a list that is built on the first call and kept
 * from then on.
 */
#include "kernels/Programs.h"

#include <string>
#include <vector>

namespace cl
{
namespace
{
struct Entry
{
    std::string name;
    // An array of one, so that it can be handed out as a pointer to texts.
    const char* text[1];
};

// Built once, on first use, from the generated table.
const std::vector<Entry>& Entries()
{
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> list;
        list.reserve(kEmbeddedSourceCount);
        for (size_t i = 0; i < kEmbeddedSourceCount; ++i)
        {
            std::string name = kEmbeddedSources[i].m_name;
            // "common.cl" becomes "common"; a bare ".cl" would keep its name.
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".cl") == 0)
                name.resize(name.size() - 3);
            list.push_back(Entry{std::move(name), {kEmbeddedSources[i].m_text}});
        }
        return list;
    }();
    return entries;
}
} // namespace

const char** Program(std::string_view name)
{
    // The list never changes after it is built, so the returned pointers stay valid.
    for (const Entry& entry : Entries())
        if (entry.name == name)
            return const_cast<const char**>(entry.text);
    return nullptr;
}
} // namespace cl
