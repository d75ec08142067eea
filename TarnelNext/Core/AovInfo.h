#pragma once

// TarnelNext::AovInfo: the engine's description of one frame buffer bound as
// an AOV: its channel and, for the light-path-expression channel, the
// expression text and the automaton compiled from it (a table of 16-byte
// states that the integrators match recorded paths against).
#include "Common/Regex.h"
#include "Core/LpeConstants.h"

#include <Base/Array.h>

#include <cstdint>
#include <memory>

namespace TarnelNext
{
class AovInfo
{
public:
    // The automaton of the expression: its states and where matching starts.
    struct Compiled
    {
        Tarnel::Array<State, 128> m_states;
        int32_t m_start = 0;
    };

    AovInfo();
    ~AovInfo();
    AovInfo(const AovInfo&) = delete;
    AovInfo& operator=(const AovInfo&) = delete;

    // Sets the channel and the expression; a null lpe clears text and table.
    // An expression over 127 characters, one whose translation does not fit
    // 127 characters, one with an unterminated '<' or '[', and one whose
    // automaton has more than COMPILED_REG_SIZE states leave an empty table
    // and text and write a log line; a syntax error of the translated text
    // leaves an empty table silently.
    void set(uint32_t id, const char* lpe);

    uint32_t getId() const { return m_id; }
    const char* getLpe() const { return m_lpe; }
    // The key hash of the text last given to set (0 for none or empty),
    // also when the text was refused.
    uint32_t getLpeKey() const { return m_lpeKey; }
    const State* getCompiled() const { return m_compiled->m_states.getPtr(); }
    uint64_t getCompiledSize() const { return m_compiled->m_states.getSize(); }
    int32_t getCompiledStart() const { return m_compiled->m_start; }

private:
    void clearExpression();

    uint32_t m_id = 0;
    char m_lpe[MAX_LPE_LENGTH] = {};
    std::unique_ptr<Compiled> m_compiled;
    uint32_t m_lpeKey = 0;
};
} // namespace TarnelNext
