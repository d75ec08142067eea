// The scene graph as the core library and the render engines use it: the
// instantiation of the node and graph templates, and the value types of
// properties. Include this header (or ObrinSG.h, which adds the graph and the
// schema) rather than naming the templates directly, so that every library
// uses exactly the same types.
#pragma once

#include "HashMap.h"
#include "Node.h"
#include "NodeTypes.h"
#include "PropertySet.h"

#include <KaltorTypes.h>
#include <Math/matrix.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The owner of a graph and of its nodes; the graph only stores the pointer.
class KzrContext;
// Values held by shared pointer in context and object properties.
class ObRendererEncalps;
class ObImageCache;
class ObPropertyFactory;

namespace ObrinSG {
template <typename NodeTypeT, typename KeyT, typename PropertySetT, typename OwnerT, typename FactoryT>
class SceneGraph;
}

using SGKey = uint32_t;
using SGPropertySet = ObrinSG::PropertySet<SGKey>;
using SGNode = ObrinSG::Node<NodeTypes, SGKey, SGPropertySet, KzrContext>;
using SGraph = ObrinSG::SceneGraph<NodeTypes, SGKey, SGPropertySet, KzrContext, ObPropertyFactory>;

// Property value types. Every library reads and writes properties with these
// exact types; a value of another type (say `unsigned long long` for a
// 64-bit count) has another type id and is refused.
using SGUInt = uint32_t;
using SGInt = int32_t;
using SGUInt64 = uint64_t;
using SGInt64 = int64_t;
using SGString = std::string;
using SGConstPtr = const void*;
using SGPtr = void*;
using SGFloatPtr = float*;
using SGIntPtr = int*;

// Shared arrays: freed with array deletion when the last holder goes. Make
// them with std::make_shared<T[]>(count) or std::shared_ptr<T[]>(new T[count]).
using SGByteArray = std::shared_ptr<unsigned char[]>;
using SGFloatArray = std::shared_ptr<float[]>;
using SGIntArray = std::shared_ptr<int[]>;

using SGRendererHolder = std::shared_ptr<ObRendererEncalps>;
using SGraphPtr = std::shared_ptr<SGraph>;
using SGImageCachePtr = std::shared_ptr<ObImageCache>;

using SGUIntVector = std::vector<uint32_t>;
using SGNodeVector = std::vector<SGNode*>;
using SGMatrixVector = std::vector<Kaltor::matrix>;
// A set of node references (a scene's object lists, a light's portals):
// adding, finding and removing one take the same time however many it holds.
// Its own order of iteration follows the hash of the addresses; whoever
// reports or walks the members in order takes them from SGNodesInAddressOrder.
using SGNodeSet = ObrinSG::FlatHashSet<SGNode*>;
using SGMaterialNodeTypeSet = std::set<kzr_material_node_type>;
using SGNodeList = std::list<SGNode*>;

// The members of a node set in ascending address order.
inline SGNodeVector SGNodesInAddressOrder(const SGNodeSet& set)
{
    SGNodeVector nodes(set.begin(), set.end());
    std::sort(nodes.begin(), nodes.end(), std::less<SGNode*>());
    return nodes;
}
using SGUIntNodeMap = ObrinSG::FlatHashMap<uint32_t, SGNode*>;
using SGIntFloatMap = ObrinSG::FlatHashMap<int32_t, float>;
using SGAovNodeMap = ObrinSG::FlatHashMap<kzr_aov, SGNode*>;
using SGRendererMap = std::map<int, std::shared_ptr<ObRendererEncalps>>;
