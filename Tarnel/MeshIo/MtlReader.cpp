/*
 * Turns the lines of a material library into materials, one open at a time. Each line's first word
 * selects the field or texture slot that the remaining words fill, and unknown keywords are
 * ignored. A "newmtl" line hands the previous material to the target and opens the next; finish
 * hands over the last one, so it has to follow the final line. Map statements pass through readMap
 * for their options and then setTexture, which stores a texture, a bare name or nothing.
 */
#include "MeshIo/MtlReader.h"

#include <cstring>

#include <Base/LogWriter.h>
#include <Util/ParseNumber.h>

#include "MeshIo/TextFileLines.h"

namespace Tarnel
{
namespace
{
constexpr const char* kDelimiters = " \t\r\n\f\v";

bool nextFloat(LineWords& words, float& value)
{
    std::string_view word;
    if (!words.next(word))
        return false;
    const char* p = word.data();
    return parseNumber(p, p + word.size(), value);
}

// Up to three values into x, y and z; a missing one keeps its field.
void readXyz(LineWords& words, float4& v)
{
    for (float* field : {&v.x, &v.y, &v.z})
        if (!nextFloat(words, *field))
            return;
}

// A colour statement: the values start from 0, w is 1.
float4 readColour(LineWords& words)
{
    // Starting from zero keeps a short statement from mixing with the earlier colour: "Kd 0.5"
    // gives (0.5, 0, 0, 1).
    float4 c{0.f, 0.f, 0.f, 1.f};
    readXyz(words, c);
    return c;
}

bool startsWithDigit(std::string_view word)
{
    return !word.empty() && word[0] >= '0' && word[0] <= '9';
}
} // namespace

MtlReader::MtlReader(MtlReaderTarget& target) : m_target(target)
{
    // A material is open from the start, so readLine and finish can use it without a check.
    m_material.emplace(kUnstartedName, BRDF_DEFAULT);
}

void MtlReader::read(std::FILE* file)
{
    readTextFile(file, kMaxLine, *this);
}

void MtlReader::startMaterial(std::string_view name)
{
    // Only the placeholder name begins with a space: the space is a delimiter, so a name taken
    // from a line cannot, and an empty name counts as started too. The first "newmtl" therefore
    // names the material already open, which keeps any statements read before it.
    if (m_material->getName()[0] != ' ')
    {
        m_target.addMaterial(*m_material);
        // Built afresh so that no colour or map of the finished block carries over into the next.
        m_material.emplace(kUnstartedName, BRDF_DEFAULT);
    }
    m_material->setName(std::string(name).c_str());
}

void MtlReader::finish()
{
    m_target.addMaterial(*m_material);
    // Leaves the reader in its initial state, ready for another library.
    m_material.emplace(kUnstartedName, BRDF_DEFAULT);
}

void MtlReader::readLine(std::string_view line)
{
    LineWords words(line, kDelimiters);
    std::string_view key;
    if (!words.next(key))
        return;
    Material& m = *m_material;
    float a = 0.f;
    if (key == "newmtl")
    {
        std::string_view name;
        startMaterial(words.next(name) ? name : std::string_view());
    }
    else if (key == "Ka")
        readXyz(words, m.m_ambientType);
    else if (key == "Kd")
        m.m_kd.setValue(readColour(words));
    else if (key == "Ks")
        m.m_ks.setValue(readColour(words));
    else if (key == "Ke")
        m.m_ke.setValue(readColour(words));
    else if (key == "d")
    {
        // The dissolve is kept twice, as a plain number and as a slot value that map_d can add a
        // texture to; without a readable number both stay as they were.
        if (nextFloat(words, a))
        {
            m.m_d = a;
            m.m_dSlot.setValue({a, a, a, a});
        }
    }
    else if (key == "Ns")
    {
        if (nextFloat(words, a))
            m.m_ns.setValue({a, a, a, a});
    }
    else if (key == "Ni")
        nextFloat(words, m.m_ni);
    else if (key == "SigmaS")
        readXyz(words, m.m_volume.m_sigmaS);
    else if (key == "SigmaA")
        readXyz(words, m.m_volume.m_sigmaA);
    else if (key == "VolEmission")
        readXyz(words, m.m_volume.m_emission);
    else if (key == "VolG")
        readXyz(words, m.m_volume.m_g);
    else if (key == "map_Kd")
        readMap(words, m.m_kd, true, TextureRule::LoadAndKeepName);
    else if (key == "map_Ks")
        readMap(words, m.m_ks, true, TextureRule::LoadAndKeepName);
    else if (key == "map_Ka")
        readMap(words, m.m_ka, false, TextureRule::Load);
    else if (key == "map_Bump" || key == "bump")
        readMap(words, m.m_bump, false, TextureRule::LookUpOnly);
    else if (key == "map_d")
        readMap(words, m.m_dSlot, false, TextureRule::KeepName);
}

void MtlReader::readMap(LineWords& words, ParamSlot& slot, bool options, TextureRule rule)
{
    std::string_view word;
    if (!words.next(word))
        return;
    if (options && word[0] == '-')
    {
        // One option per statement: -s (scale) or -o (offset) with up to four
        // values; other options are read and dropped. The first word that is
        // not a number is the file name.
        const char letter = word.size() > 1 ? word[1] : '\0';
        // For "-s 2 3 1 wood.png" the kind is 0, the values become (2, 3, 1, 0) and the loop stops
        // with "wood.png" in word.
        const int32_t kind = letter == 's' ? 0 : letter == 'o' ? 1 : -1;
        float4 values{0.f, 0.f, 0.f, 0.f};
        float* fields[4] = {&values.x, &values.y, &values.z, &values.w};
        int count = 0;
        bool file = false;
        while (words.next(word))
        {
            if (!startsWithDigit(word))
            {
                file = true;
                break;
            }
            // Numbers past the fourth are still consumed, so that the search for the file name
            // goes on behind them.
            if (count < 4)
            {
                const char* p = word.data();
                parseNumber(p, p + word.size(), *fields[count]);
            }
            ++count;
        }
        // The option takes the first free sub-entry and is dropped when none is free. It is stored
        // before the check for a file name, so a statement with only an option still records it
        // and leaves the slot's texture alone.
        if (kind >= 0)
            for (ParamSlot::SubEntry& sub : slot.m_sub)
                if (sub.m_kind == ParamSlot::KIND_NONE)
                {
                    sub.m_kind = kind;
                    sub.m_value = values;
                    break;
                }
        if (!file)
            return;
    }
    setTexture(slot, word, rule);
}

void MtlReader::setTexture(ParamSlot& slot, std::string_view file, TextureRule rule)
{
    // The rule splits into two independent choices: whether the target may load a texture it does
    // not hold, and whether the slot keeps the name when no texture is found. LookUpOnly does
    // neither.
    const bool load = rule == TextureRule::LoadAndKeepName || rule == TextureRule::Load;
    const bool keepName = rule == TextureRule::LoadAndKeepName || rule == TextureRule::KeepName;
    const std::string name(file);
    // A name with a NUL byte names no file.
    const bool usable = name.find('\0') == std::string::npos;
    if (const TextureBase* texture = usable ? m_target.findTexture(name, load) : nullptr)
        slot.setTexture(texture);
    else if (keepName && usable && name.size() < ParamSlot::kPathSize)
    {
        // The size test above is strict, so after the clearing at least one zero byte follows the
        // name and ends the string.
        std::memset(slot.m_path, 0, sizeof slot.m_path);
        std::memcpy(slot.m_path, name.data(), name.size());
        slot.m_kind = ParamSlot::KIND_PATH;
    }
    else
    {
        // A name that does not fit the slot is not cut into another name.
        if (keepName && usable)
            LogWriter::getInstance().print(LOG_ERROR, "texture name too long (%.64s...)\n", name.c_str());
        slot.setTexture(nullptr);
    }
    // Runs after all three branches, so a slot whose fourth lane is still 0 gets 1 even when no
    // texture was found.
    if (slot.m_value.w == 0.f)
        slot.m_value.w = 1.f;
}
} // namespace Tarnel
