#pragma once

// The compiled programs of one kernel, one entry per device of the OpenCL
// context that built or will use them: a byte length per entry, kept
// contiguous so that the OpenCL layer can pass it as the array of program
// sizes, and the bytes of each entry.

#include <cstdint>
#include <vector>

namespace QND {

class Binaries
{
public:
    // `count` entries, each of length 0 and without bytes.
    explicit Binaries(uint64_t count = 0);

    uint64_t Count() const { return m_lengths.size(); }
    // Writable: the OpenCL layer fills it with the program sizes.
    std::vector<uint64_t>& GetLengths() { return m_lengths; }

    // Entry `i` below Count(), else std::out_of_range.
    uint64_t GetLength(uint64_t i) const { return m_lengths.at(i); }
    // Sets the length without touching the bytes.
    void SetLength(uint64_t i, uint64_t length) { m_lengths.at(i) = length; }

    // For each entry, its bytes resized to its length (new bytes zero,
    // existing ones kept) and the address of the first, or null for an
    // empty entry. Valid until the set changes, moves or dies.
    std::vector<unsigned char*> GetAddresses() const;

private:
    std::vector<uint64_t> m_lengths;
    // Sized by GetAddresses, which the OpenCL layer calls on a set it only
    // reads otherwise.
    mutable std::vector<std::vector<unsigned char>> m_data;
};

} // namespace QND
