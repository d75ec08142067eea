/*
 * Creates or empties a file the caller must close.
 */
#include "Fopen_Unicode.h"

FILE* Fopen_Unicode(const std::string& path)
{
    // Binary mode keeps newlines untranslated.
    return std::fopen(path.c_str(), "wb");
}
