#include "trace/Tracer.h"

Trace::Tracer* Tracer()
{
    static Trace::Tracer tracer;
    return &tracer;
}
