#pragma once

// The call tracer of the C interface in its off form: tracing is off for the
// whole process, so the tracer opens no file, takes no lock and writes
// nothing. Every interface entry still goes through it in the order the
// replayable trace needs (Tracer(), lock, the records behind Enabled(),
// unlock on every path out), so the project writer slots in behind these
// operations without touching an entry.
#include <fstream>
#include <ostream>

namespace Trace
{
class Tracer
{
public:
    // True while tracing is on; the off form answers false for the life of
    // the process.
    static bool Enabled() { return false; }

    // Held for the whole of one traced call while tracing is on; nothing
    // is taken while it is off.
    void lock() {}
    void unlock() {}
    void Flush() {}

    // The streams of the current replay source and of the variables header.
    // Never opened while tracing is off: writes to them are dropped.
    std::ostream& GetSourceStream() { return m_sourceFile; }
    std::ostream& GetHeaderStream() { return m_headerFile; }

private:
    std::ofstream m_sourceFile;
    std::ofstream m_headerFile;
};
} // namespace Trace

// The process-wide tracer, made on first use.
Trace::Tracer* Tracer();
