// Reading MTL text: the materials handed on, their slots, map options and
// texture look-ups.
#include "MeshIo/MtlReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <Math/VectorMath.h>

using namespace Tarnel;

namespace
{
// Records the materials and look-ups; textures are stand-in addresses that
// the reader only stores.
class MrTarget : public MtlReaderTarget
{
public:
    // Logs each request with its load flag before answering, so failed look-ups are recorded too.
    // A name missing from known gives null.
    const TextureBase* findTexture(const std::string& name, bool load) override
    {
        lookups.push_back(name + (load ? " load" : " find"));
        const auto it = known.find(name);
        return it == known.end() ? nullptr : reinterpret_cast<const TextureBase*>(&tokens[it->second]);
    }
    // Stores a copy, which the tests can inspect after the reader is gone. A deque does not move
    // its elements as it grows.
    void addMaterial(Material& material) override { materials.emplace_back(material); }

    const TextureBase* token(int i) const { return reinterpret_cast<const TextureBase*>(&tokens[i]); }

    // Maps a file name to an index into tokens, so values must be 0 to 3.
    std::map<std::string, int> known;
    std::vector<std::string> lookups;
    std::deque<Material> materials;
    alignas(16) char tokens[4] = {};
};

// Feeds the text line by line without the line ends. finish() is needed because no further newmtl
// follows to hand on the last material.
void mrRead(MrTarget& target, const std::string& text)
{
    MtlReader reader(target);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        reader.readLine(line);
    reader.finish();
}
} // namespace

TEST(MtlReader, MaterialsAndTheirValues)
{
    MrTarget t;
    mrRead(t, "# two materials\n"
              "newmtl a\nKd 1 0 0\nKa 0.1 0.2\nd 0.5\nNs 50\nNi 1.5\nKs 0.5\n"
              "SigmaS 1 2 3\nSigmaA 4\nVolEmission 5 6 7\nVolG 0.3 0 0\nillum 2\n"
              "newmtl b\nKd 0 1 0\nd\nNi nothing\nKe 2 2 2\n");
    // The first newmtl must not hand on an empty material before it, so two statements give
    // exactly two.
    ASSERT_EQ(t.materials.size(), 2u);
    const Material& a = t.materials[0];
    const Material& b = t.materials[1];
    EXPECT_STREQ(a.getName(), "a");
    EXPECT_STREQ(b.getName(), "b");
    EXPECT_EQ(a.m_kd.m_kind, ParamSlot::KIND_CONSTANT);
    EXPECT_EQ(a.m_kd.m_value, (float4{1, 0, 0, 1}));
    EXPECT_EQ(b.m_kd.m_kind, ParamSlot::KIND_CONSTANT);
    EXPECT_EQ(b.m_kd.m_value, (float4{0, 1, 0, 1}));
    EXPECT_EQ(a.m_ks.m_value, (float4{0.5f, 0, 0, 1})); // missing values start from 0
    // Ka fills this field with w = 0, whereas the colour slots get w = 1.
    EXPECT_EQ(a.m_ambientType, (float4{0.1f, 0.2f, 0, 0}));
    EXPECT_EQ(a.m_d, 0.5f);
    // One d statement sets both the plain number and all four components of the slot.
    EXPECT_EQ(a.m_dSlot.m_value, (float4{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(a.m_ns.m_value, (float4{50, 50, 50, 50}));
    EXPECT_EQ(a.m_ni, 1.5f);
    EXPECT_EQ(a.m_volume.m_sigmaS, (float4{1, 2, 3, 0}));
    EXPECT_EQ(a.m_volume.m_sigmaA, (float4{4, 0, 0, 0}));
    EXPECT_EQ(a.m_volume.m_emission, (float4{5, 6, 7, 0}));
    EXPECT_EQ(a.m_volume.m_g, (float4{0.3f, 0, 0, 0}));
    // Statements without a readable number leave their fields alone, and a
    // new material starts from the defaults.
    EXPECT_EQ(b.m_d, 1.f);
    EXPECT_EQ(b.m_ni, 1.f);
    EXPECT_EQ(b.m_ks.m_value, (float4{0, 0, 0, 0}));
    EXPECT_EQ(b.m_ke.m_value, (float4{2, 2, 2, 1}));
    EXPECT_EQ(b.m_volume.m_sigmaS, (float4{0, 0, 0, 0}));

    // An empty library still yields one material, not yet started.
    MrTarget empty;
    // Only finish() runs here, so the material comes from that call alone.
    mrRead(empty, "");
    ASSERT_EQ(empty.materials.size(), 1u);
    EXPECT_STREQ(empty.materials[0].getName(), " ");
    EXPECT_EQ(empty.materials[0].m_kd.m_kind, ParamSlot::KIND_CONSTANT);
    EXPECT_EQ(empty.materials[0].m_d, 1.f);
}

TEST(MtlReader, TextureMapsAndTheirSlots)
{
    MrTarget t;
    t.known["tex.png"] = 0;
    t.known["bump.png"] = 1;
    // Kd after map_Kd sets the slot's value but keeps its texture. For the bump slot the unknown
    // new.png changes nothing, and bump.png then fills it.
    mrRead(t, "newmtl a\nmap_Kd tex.png\nKd 0.5 0.5 0.5\nmap_Ks missing.png\nKs 0.2 0.2 0.2\n"
              "map_Bump new.png\nbump bump.png\nmap_Ka -s\nmap_d cut.png\n"
              "newmtl b\nmap_Bump new.png\nmap_Kd missing.png\nmap_Kd tex.png\n");
    ASSERT_EQ(t.materials.size(), 2u);
    const Material& a = t.materials[0];
    EXPECT_EQ(a.m_kd.m_kind, ParamSlot::KIND_TEXTURE);
    EXPECT_EQ(a.m_kd.texture(), t.token(0));
    EXPECT_EQ(a.m_kd.m_value, (float4{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(a.m_ks.m_kind, ParamSlot::KIND_PATH); // named, not loaded
    EXPECT_STREQ(a.m_ks.m_path, "missing.png");
    EXPECT_EQ(a.m_ks.m_value, (float4{0.2f, 0.2f, 0.2f, 1}));
    EXPECT_EQ(a.m_bump.m_kind, ParamSlot::KIND_TEXTURE);
    EXPECT_EQ(a.m_bump.texture(), t.token(1));
    EXPECT_EQ(a.m_ka.m_kind, ParamSlot::KIND_CONSTANT); // no options: "-s" is a file
    EXPECT_EQ(a.m_ka.m_value.w, 1.f);
    EXPECT_EQ(a.m_dSlot.m_kind, ParamSlot::KIND_PATH);
    EXPECT_STREQ(a.m_dSlot.m_path, "cut.png");
    const Material& b = t.materials[1];
    // An unknown bump file is not kept as a path, unlike one named by map_Kd, map_Ks or map_d.
    EXPECT_EQ(b.m_bump.m_kind, ParamSlot::KIND_CONSTANT);
    EXPECT_EQ(b.m_bump.m_value, (float4{0, 0, 0, 1}));
    // The later map_Kd replaces the path left by missing.png.
    EXPECT_EQ(b.m_kd.texture(), t.token(0));

    // Which statements may load their file.
    const std::vector<std::string> lookups = {"tex.png load", "missing.png load", "new.png find", "bump.png find",
                                              "-s load",      "cut.png find",     "new.png find", "missing.png load",
                                              "tex.png load"};
    // Order counts as well. Bump and d maps only ask for textures already there; the Kd, Ks and Ka
    // maps may load.
    EXPECT_EQ(t.lookups, lookups);
}

TEST(MtlReader, MapOptions)
{
    // Numbers are read until a word is not a plain number, and that word is the file. So "-s 2 -o
    // 1 tex.png" names "-o", and "-s -1 1 tex.png" names "-1" and leaves the values at 0. With six
    // numbers the first four are kept and the rest skipped. "-bm" and its number are passed over
    // without a modifier.
    struct Case
    {
        const char* args;
        int32_t kind; // of the first modifier (3: none)
        float4 values;
        // Null means that no file name is left, so no look-up may happen; the modifier is stored
        // all the same.
        const char* file;
    } cases[] = {
        {"-s 2 2 1 tex.png", 0, {2, 2, 1, 0}, "tex.png"},
        {"-o 0.5 0 tex.png", 1, {0.5f, 0, 0, 0}, "tex.png"},
        {"-s 2 -o 1 tex.png", 0, {2, 0, 0, 0}, "-o"},
        {"-bm 0.5 tex.png", 3, {0, 0, 0, 0}, "tex.png"},
        {"-s -1 1 tex.png", 0, {0, 0, 0, 0}, "-1"},
        {"-s 1 2 3 4 5 6 tex.png", 0, {1, 2, 3, 4}, "tex.png"},
        {"-o 1", 1, {1, 0, 0, 0}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args);
        // Both statements must treat options alike, so each case runs on both slots with a fresh
        // target.
        for (const char* key : {"map_Kd", "map_Ks"})
        {
            MrTarget t;
            mrRead(t, std::string("newmtl m\n") + key + " " + c.args + "\n");
            const ParamSlot& slot = std::strcmp(key, "map_Kd") == 0 ? t.materials[0].m_kd : t.materials[0].m_ks;
            EXPECT_EQ(slot.m_sub[0].m_kind, c.kind);
            EXPECT_EQ(slot.m_sub[0].m_value, c.values);
            EXPECT_EQ(slot.m_sub[1].m_kind, ParamSlot::KIND_NONE);
            const std::vector<std::string> lookups =
                c.file ? std::vector<std::string>{std::string(c.file) + " load"} : std::vector<std::string>{};
            EXPECT_EQ(t.lookups, lookups);
        }
    }

    // Four modifiers per slot: a fifth option is dropped.
    MrTarget t;
    // Modifiers add up over repeated statements for one slot: the scales 1 to 4 fill m_sub[0] to
    // m_sub[3], and 5 must not overwrite any of them.
    std::string text = "newmtl m\n";
    for (int i = 1; i <= 5; ++i)
        text += "map_Kd -s " + std::to_string(i) + " tex.png\n";
    mrRead(t, text);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t.materials[0].m_kd.m_sub[i].m_value.x, float(i + 1));
}

TEST(MtlReader, LongNamesAndLinesStayBounded)
{
    MrTarget t;
    // kPathSize includes the terminating NUL, so this is the longest name that fits; the next one
    // is a single character too long.
    const std::string fits(ParamSlot::kPathSize - 1, 'f');
    const std::string tooLong(ParamSlot::kPathSize, 'f');
    std::string text = "newmtl " + std::string(100000, 'n') + "\nmap_Kd " + fits + "\nmap_Ks " + tooLong +
                       "\nmap_d " + std::string(200000, 'd') + "\nNi 2\n";
    // Gives read() a FILE* over the string's own buffer, so text must stay unchanged until
    // fclose().
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(file, nullptr);
    // read() hands on the last material itself; no finish() call is needed here.
    MtlReader(t).read(file);
    std::fclose(file);
    ASSERT_EQ(t.materials.size(), 1u);
    const Material& m = t.materials[0];
    EXPECT_EQ(m.m_kd.m_kind, ParamSlot::KIND_PATH);
    EXPECT_EQ(std::string(m.m_kd.m_path), fits);
    EXPECT_EQ(m.m_ks.m_kind, ParamSlot::KIND_CONSTANT); // never cut into another name
    EXPECT_EQ(m.m_dSlot.m_kind, ParamSlot::KIND_CONSTANT);
    // This statement follows the 200000-character name, so it shows that reading goes on correctly
    // at the next line.
    EXPECT_EQ(m.m_ni, 2.f);

    // A name with a NUL byte names no file: nothing is looked up or stored.
    MrTarget nul;
    // The explicit length of 35 (9 + 16 + 10 bytes) is needed because a string built from the
    // literal alone would end at the first NUL.
    mrRead(nul, std::string("newmtl n\nmap_Kd \0tex.png\nmap_d a\0b\n", 35));
    EXPECT_EQ(nul.materials[0].m_kd.m_kind, ParamSlot::KIND_CONSTANT);
    EXPECT_EQ(nul.materials[0].m_dSlot.m_kind, ParamSlot::KIND_CONSTANT);
    EXPECT_TRUE(nul.lookups.empty());
}
