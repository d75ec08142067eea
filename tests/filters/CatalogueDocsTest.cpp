// The catalogue table of docs/filters.md is the library's own: every built
// type with its user parameters (name, type, default, range) as the
// builders declare them, built on a host device (no kernels run). A change
// of a type or a parameter fails here until the page says the same; the
// failure prints the table as it must read.

#include <gtest/gtest.h>

#include "RecordingDevice.h"

#include <catalogue/Catalogue.h>
#include <engine/Context.h>
#include <engine/Filter.h>
#include <engine/FilterParameter.h>
#include <tools/StringUtils.h>

#include <Ferrow.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>

namespace {

const char kTableStart[] = "<!-- catalogue table:";
const char kTableEnd[] = "<!-- end of catalogue table -->";

std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// A value as the table writes it: numbers plain, vectors in parentheses,
// texts quoted, objects and lists by kind.
std::string Format(const fwx::ParameterValue& value)
{
    return std::visit(
        [](const auto& held) -> std::string {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return "none";
            else if constexpr (std::is_same_v<T, float>)
                return Number(held);
            else if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t>)
                return std::to_string(held);
            else if constexpr (std::is_same_v<T, std::string>)
                return "\"" + held + "\"";
            else if constexpr (std::is_same_v<T, fwx::Object*>)
                return "none";
            else if constexpr (std::is_same_v<T, fwx::FloatList> || std::is_same_v<T, fwx::UintList> ||
                               std::is_same_v<T, fwx::IntList> || std::is_same_v<T, fwx::ObjectList>)
                return held.empty() ? "empty" : std::to_string(held.size()) + " values";
            else {
                std::string text = "(";
                for (size_t i = 0; i < held.size(); ++i) {
                    if constexpr (std::is_same_v<typename T::value_type, float>)
                        text += (i ? ", " : "") + Number(held[i]);
                    else
                        text += (i ? ", " : "") + std::to_string(held[i]);
                }
                return text + ")";
            }
        },
        value.Variant());
}

// The type as the table names it: f, u, i with a count for vectors; text,
// image, floats, unsigned list, signed list, images.
std::string TypeName(uint32_t type)
{
    static const char* const kKinds[] = {"f", "u", "i"};
    static const char* const kCounts[] = {"", "2", "3", "4", "8", "16"};
    if (type < 18)
        return std::string(kKinds[type / 6]) + kCounts[type % 6];
    static const char* const kOthers[] = {"image", "text", "floats", "unsigned list", "signed list", "images"};
    return type < 24 ? kOthers[type - 18] : "?";
}

std::string Row(fwx::Context& context, unsigned type)
{
    fwx::Filter filter(&context, type);
    std::string name = StringUtils::ToFilterType(type);
    std::string row =
        "| " + std::to_string(type) + " | " + (name.rfind("FWX_", 0) == 0 ? "`" + name + "`" : "(a test filter)") + " | ";
    bool first = true;
    for (const std::shared_ptr<fwx::FilterParameter>& parameter : filter.GetUserParameters()) {
        if (parameter->name == "srcBuffer" || parameter->name == "dstBuffer")
            continue;
        row += (first ? "" : "; ") + ("`" + parameter->name + "` ") + TypeName(parameter->type) + " " +
               Format(parameter->Value());
        if (parameter->hasRange)
            row += " [" + Format(parameter->Min()) + " .. " + Format(parameter->Max()) + "]";
        first = false;
    }
    return row + (first ? "none |" : " |");
}

TEST(FerrowCatalogueDocs, ThePagesTableIsTheLibrarysCatalogue)
{
    std::ifstream page(std::string(FILTERS_DOC_PAGE));
    ASSERT_TRUE(page) << FILTERS_DOC_PAGE;
    std::map<unsigned, std::string> documented;
    std::string line;
    bool inTable = false;
    while (std::getline(page, line)) {
        if (line.rfind(kTableStart, 0) == 0)
            inTable = true;
        else if (line == kTableEnd)
            inTable = false;
        else if (inTable && line.size() > 2 && line[0] == '|' && std::isdigit(static_cast<unsigned char>(line[2])))
            documented[unsigned(std::stoul(line.substr(2)))] = line;
    }

    RecordingDevice* device = new RecordingDevice();
    fwx::Context context(device, nullptr, 0);
    std::ostringstream expected;
    expected << "| type | name | parameters: name, type, default [range] |\n|---|---|---|\n";
    bool same = true;
    unsigned built = 0;
    for (unsigned type = 0; type < fwx::catalogue::kTypeCount; ++type) {
        if (!fwx::catalogue::IsBuilt(type))
            continue;
        ++built;
        std::string row;
        try {
            row = Row(context, type);
        } catch (...) {
            // The learned filters load another library when they are made;
            // without it here, their rows stand as the page has them.
            const bool learned = type == FWX_CUSTOM_AI_MODEL || type == FWX_IMAGE_FILTER_AI_DENOISE ||
                                 type == FWX_IMAGE_FILTER_AI_UPSCALE || type == FWX_IMAGE_FILTER_OPENIMAGE_DENOISE;
            EXPECT_TRUE(learned) << "type " << type << " cannot be built on the host device";
            row = documented.count(type) ? documented[type] : "| " + std::to_string(type) + " | (not built here) |";
        }
        expected << row << "\n";
        if (documented[type] != row) {
            ADD_FAILURE() << "type " << type << ": the page says\n  " << documented[type] << "\nthe library\n  " << row;
            same = false;
        }
    }
    EXPECT_EQ(built, 59u);
    EXPECT_EQ(documented.size(), built) << "the page lists types the library does not build";
    if (!same)
        std::printf("The table of docs/filters.md as it must read:\n%s", expected.str().c_str());
}

} // namespace
