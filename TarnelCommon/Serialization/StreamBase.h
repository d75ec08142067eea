#pragma once

// Abstract byte stream for serialization: values are written as their
// in-memory bytes, in call order, without framing of their own.
namespace Tarnel
{
class StreamBase
{
public:
    virtual ~StreamBase() = default;

    // Back to position 0.
    virtual void reset() = 0;
    // Appends the bytes at the current position.
    virtual void write(const void* data, unsigned long long bytes) = 0;
    // Copies the next bytes into data and advances.
    virtual void read(void* data, unsigned long long bytes) = 0;
    // Advances the read position without copying; a stream that cannot skip
    // keeps this default, which does nothing.
    virtual void skip(unsigned long long) {}
    // Bytes written, or the read position.
    virtual unsigned long long getSize() const = 0;
    // Bytes a reader can still read; a stream that does not know keeps this
    // default, the largest value.
    virtual unsigned long long getRemaining() const { return ~0ull; }
    // A new stream of the same kind at position 0.
    virtual StreamBase* clone() const = 0;
};
} // namespace Tarnel
