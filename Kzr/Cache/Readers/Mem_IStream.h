#pragma once

#include <cstdint>

#include <OpenEXR/ImfIO.h>

// An OpenEXR input stream over an image file held in memory (not owned). A
// read past the end of the block copies nothing and throws, which ends the
// decoding as a failure.
class Mem_IStream final : public Imf::IStream
{
public:
    Mem_IStream(const char* data, uint64_t size);

    bool read(char c[], int n) override;
    uint64_t tellg() override;
    void seekg(uint64_t pos) override;
    void clear() override;

private:
    uint64_t m_position = 0;
    uint64_t m_size;
    const char* m_data;
};
