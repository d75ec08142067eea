#pragma once

#include <functional>
#include <string>

#include "MatxNode.h"

// Runs `step` and returns the status it raised, or 0 when it raised none.
inline kzr_status RaisedStatus(const std::function<void()>& step)
{
    try {
        step();
    } catch (kzr_status status) {
        return status;
    }
    return KZR_SUCCESS;
}

// A MaterialX document around `body`, with the usual XML declaration.
inline std::string MatxDocument(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<materialx version=\"1.36\">\n" + body + "\n</materialx>\n";
}
