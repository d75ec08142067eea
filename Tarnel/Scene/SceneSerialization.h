#pragma once

// The binary scene stream: a sequence of records, each a 24-byte header
// (kind, subtype, identity, key 0xC0FE, version) followed by the payload the
// object writes itself. A stream is outside input: the reader bounds every
// read by the stream, and a wrong key, an unknown record, a version that
// differs from the start record's or a cut-off stream fails with engine
// error 4 after removing every node the read had added, so no node is left
// holding an untranslated address.
#include <cstdint>

namespace Tarnel
{
class PointerTranslator;
class Scene;
class StreamBase;
struct Option;

class SceneSerialization
{
public:
    static constexpr uint32_t HASH_KEY = 0xC0FE;
    static constexpr uint32_t VERSION = 13;
    static constexpr uint64_t kHeaderBytes = 24;
    static constexpr uint64_t kOptionBlockBytes = 564;

    enum RecordKind : uint16_t
    {
        RECORD_SHAPE = 0,
        RECORD_LIGHT = 1,
        RECORD_CAMERA = 2,
        RECORD_MATERIAL_SYSTEM = 3,
        RECORD_TEXTURE_SYSTEM = 4,
        RECORD_ENVIRONMENT = 5,
        RECORD_START = 7,
        RECORD_END = 8,
        RECORD_OPTIONS = 9,
    };
    // Shape-record subtype of a heterogeneous volume.
    static constexpr uint16_t kHeteroVolumeSubtype = 4;

    // Writes the scene's records; without options no option record.
    static void serialize(const Scene* scene, const Option* options, StreamBase& stream);
    // Reads records into scene, adding the re-created nodes; a non-null
    // options receives the option record's fields.
    static void deserialize(Scene& scene, Option* options, StreamBase& stream);
    // Re-links the stored pointers of the scene's shapes, lights, material
    // system and volumes: for a scene whose every member was just read (the
    // reader itself links only the nodes it created, so that members a scene
    // already had keep their live pointers).
    static void fixPointer(Scene& scene, const PointerTranslator* translator);
};
} // namespace Tarnel
