/*
 * Maps type text to codes and codes to number counts, and searches a record's direct children in
 * document order. The three finders differ only in the predicate they hand to one shared linear
 * scan, and no state is kept between calls.
 */
#include "MatxNode.h"

int32_t MatxValueTypeCode(std::string_view typeText)
{
    struct Row
    {
        std::string_view text;
        MatxValueType code;
    };
    static constexpr Row kRows[] = {
        {"float", MATX_TYPE_FLOAT},       {"color2", MATX_TYPE_COLOR2},
        {"color3", MATX_TYPE_COLOR3},     {"color4", MATX_TYPE_COLOR4},
        {"BSDF", MATX_TYPE_BSDF},         {"surfaceshader", MATX_TYPE_SURFACESHADER},
        {"filename", MATX_TYPE_FILENAME}, {"vector2", MATX_TYPE_VECTOR2},
        {"vector3", MATX_TYPE_VECTOR3},   {"vector4", MATX_TYPE_VECTOR4},
        {"string", MATX_TYPE_STRING},
    };
    // The match is case-sensitive: "color3" gives 3, while "Color3" or empty text falls through to
    // 0.
    for (const Row& row : kRows)
        if (row.text == typeText)
            return row.code;
    return MATX_TYPE_NONE;
}

size_t MatxValueCount(int32_t valueType)
{
    switch (valueType) {
    case MATX_TYPE_FLOAT: return 1;
    case MATX_TYPE_COLOR2:
    case MATX_TYPE_VECTOR2: return 2;
    case MATX_TYPE_COLOR3:
    case MATX_TYPE_VECTOR3: return 3;
    case MATX_TYPE_COLOR4:
    case MATX_TYPE_VECTOR4: return 4;
    default: return 0;
    }
}

namespace {

template <typename Match>
nodeXPtr FindChild(const nodeX* parent, Match match)
{
    if (!parent)
        return nullptr;
    // With duplicates the earliest child wins; the returned pointer shares ownership of the
    // record.
    for (const nodeXPtr& child : parent->children)
        if (match(*child))
            return child;
    return nullptr;
}

} // namespace

nodeXPtr FindChildByTag(const nodeX* parent, std::string_view tag)
{
    return FindChild(parent, [&](const nodeX& c) { return c.tag == tag; });
}

// An empty `name` is compared like any other, so it finds the first child without a name.
nodeXPtr FindChildByName(const nodeX* parent, std::string_view name)
{
    return FindChild(parent, [&](const nodeX& c) { return c.name == name; });
}

nodeXPtr FindChildByTagAndName(const nodeX* parent, std::string_view tag, std::string_view name)
{
    return FindChild(parent, [&](const nodeX& c) { return c.tag == tag && c.name == name; });
}

void RaiseMatxStatus(kzr_status status)
{
    // Throws the bare status value, so a handler for std::exception does not catch it.
    throw status;
}
