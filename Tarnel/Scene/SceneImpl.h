#pragma once

// The working object of one scene-stream read: the translator from the
// identities stored in the stream to the nodes re-created from it, and the
// table that turns a record's (kind, subtype) into a new, empty node of the
// right class, ready for that class's deserialize.
#include <cstdint>

#include <Notify/PointerTranslator.h>
#include <Serialization/SerializableNode.h>

namespace Tarnel
{
class SceneImpl : public PointerTranslator
{
public:
    // Node records with creators: shapes (and heterogeneous volumes),
    // lights and the camera. The material and texture system records are
    // read by the scene reader itself.
    enum RecordKind : uint32_t
    {
        KIND_SHAPE = 0,
        KIND_LIGHT = 1,
        KIND_CAMERA = 2,
    };

    using CreateFunc = SerializableNode* (*)();
    struct Pair
    {
        uint32_t m_kind;
        uint32_t m_subtype;
        CreateFunc m_create;
    };

    // The creator of (kind, subtype), or null when there is none.
    static CreateFunc find(uint32_t kind, uint32_t subtype);
    // A new node of the record's class with a reference count of 0 (the
    // caller is its only owner), or null when there is no creator.
    static SerializableNode* create(uint32_t kind, uint32_t subtype);

    static SerializableNode* createShapePolygon();
    static SerializableNode* createShapeCurve();
    static SerializableNode* createShapeInstance();
    static SerializableNode* createHeteroVolume();
    static SerializableNode* createLightPoint();
    static SerializableNode* createLightSpot();
    static SerializableNode* createLightDirectional();
    static SerializableNode* createLightMesh();
    static SerializableNode* createLightIbl();
    static SerializableNode* createLightGonio();
    static SerializableNode* createLightSky();
    static SerializableNode* createCamera();
};
} // namespace Tarnel
