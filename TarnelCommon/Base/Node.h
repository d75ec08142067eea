#pragma once

// Base of every engine object that the front end addresses by handle.
#include "Base/ReferencedObject.h"

#include <atomic>
#include <cstdint>

namespace Tarnel
{
class Node : public ReferencedObject
{
public:
    static constexpr int kNameSize = 256;
    static constexpr const char* kNameLengthError = "NAME_LENGTH_ERROR";

    // Takes the next id from s_nodeCount; the name is set when one is given.
    Node();
    explicit Node(const char* name);
    // A copy is a new node: it takes a fresh id and keeps kind and name.
    Node(const Node& o);
    Node& operator=(const Node& o);
    ~Node() override = default;

    // Base: nothing to compile, returns 0.
    virtual int compile() { return 0; }
    virtual bool needCompile() const { return true; }

    // Copies the name with its terminator when it fits the 256-byte field; a
    // longer name is stored as "NAME_LENGTH_ERROR"; null leaves it empty.
    void setName(const char* name);
    const char* getName() const { return m_name; }

    int32_t getType() const { return m_type; }
    void setType(int32_t type) { m_type = type; }
    int32_t getId() const { return m_id; }

    // Ids of nodes: each construction takes the current value and increments it.
    static std::atomic<int32_t> s_nodeCount;

    int32_t m_type = 0;
    int32_t m_id = 0;
    char m_name[kNameSize] = {};
};
} // namespace Tarnel
