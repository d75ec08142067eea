/*
 * Turns an expression text into the state table of an AOV. set first empties the old expression,
 * then takes the text through a length check, translation and compilation, and a refusal at any of
 * these leaves the table empty. The id and the key are stored regardless of the outcome.
 */
#include "Core/AovInfo.h"

#include "Common/KeyHash.h"
#include "Common/LogWriter.h"
#include "Core/LpeParser.h"

#include <cstring>

namespace TarnelNext
{
AovInfo::AovInfo() : m_compiled(std::make_unique<Compiled>()) {}

AovInfo::~AovInfo() = default;

void AovInfo::clearExpression()
{
    std::memset(m_lpe, 0, sizeof m_lpe);
    m_compiled->m_states.clear();
    m_compiled->m_start = 0;
}

void AovInfo::set(uint32_t id, const char* lpe)
{
    m_id = id;
    // Regex::compile appends to the array, so old states must go first; otherwise they would count
    // towards the limit and shift the new indices.
    clearExpression();
    m_lpeKey = keyHash(lpe);
    if (!lpe)
        return;
    LogWriter& log = LogWriter::getInstance();
    if (strnlen(lpe, MAX_LPE_LENGTH) >= static_cast<size_t>(MAX_LPE_LENGTH))
    {
        log.print(LOG_ERROR, "light path expression longer than %d characters ignored\n", MAX_LPE_LENGTH - 1);
        return;
    }
    char translated[MAX_LPE_LENGTH];
    switch (LpeParser::translate(lpe, translated))
    {
    case LpeParser::Result::Ok: break;
    case LpeParser::Result::TooLong:
        log.print(LOG_ERROR, "light path expression \"%s\" ignored: its translation is longer than %d characters\n",
                  lpe, MAX_LPE_LENGTH - 1);
        return;
    case LpeParser::Result::Unterminated:
        log.print(LOG_ERROR, "light path expression \"%s\" ignored: a '<' or '[' is not closed\n", lpe);
        return;
    }
    // Copies no terminator: clearExpression has zeroed the buffer, and the length is below
    // MAX_LPE_LENGTH.
    std::memcpy(m_lpe, lpe, std::strlen(lpe));
    m_compiled->m_start = Regex::compile(translated, m_compiled->m_states, '_');
    if (m_compiled->m_states.getSize() > static_cast<uint64_t>(COMPILED_REG_SIZE))
    {
        log.print(LOG_ERROR, "light path expression \"%s\" ignored: %llu states, at most %d\n", lpe,
                  static_cast<unsigned long long>(m_compiled->m_states.getSize()), COMPILED_REG_SIZE);
        clearExpression();
    }
}
} // namespace TarnelNext
