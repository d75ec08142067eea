#pragma once

// Shared set-up of the light and data-object tests: the context on test engine
// A, with readers of the engine's change log and a recorder of change
// notifications.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <ChangeRecords.h>
#include "../EngineAContextTest.h"

// Values the setters refuse.
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

class ObjectTest : public EngineAContextTest
{
protected:
    // Sets the last error to a marker, to see whether a call touches it.
    void MarkLastError() { Get<SGString>(ctx, KZR_CONTEXT_LAST_ERROR_MESSAGE) = "marker"; }

    // Property-changed lines of the engine's log for `key`.
    int ChangesOf(uint32_t key)
    {
        char mark[32];
        std::snprintf(mark, sizeof mark, " key=0x%X ", key);
        int count = 0;
        for (const std::string& line : engineA.Log()) {
            if (line.find(" PropertyChanged ") != std::string::npos && line.find(mark) != std::string::npos)
                ++count;
        }
        return count;
    }

    // Every property-changed notification from now on, with a copy of the
    // list-change record where one is passed.
    struct Change
    {
        SGNode* node;
        uint32_t key;
        bool hasRecord;
        NodeListChange record;
    };

    void RecordChanges()
    {
        SGraph::Callback callback;
        callback.onProperty = [this](SGNode* node, const uint32_t& key, void* data) {
            if (node->type == NodeTypes::Context)
                return; // last-error texts
            Change change{node, key, data != nullptr, {}};
            if (data)
                std::memcpy(&change.record, data, sizeof change.record);
            changes.push_back(change);
        };
        Graph()->propertyChangedCallbacks.push_back(callback);
    }

    std::vector<Change> changes;
};

// Raw bytes of a value, for comparing query answers.
template <class T>
std::vector<unsigned char> BytesOf(const T& value)
{
    std::vector<unsigned char> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}
