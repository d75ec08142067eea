#pragma once

// Helpers of the execution engine's tests: descriptors in one line, and the
// message of an action that must raise a given code.
#include <interface/Exception.h>

#include <Ferrow.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

inline fwx_image_desc Desc(uint32_t width, uint32_t height, uint32_t components, uint32_t type,
                           uint32_t rowPitch = 0)
{
    fwx_image_desc desc = {};
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.row_pitch = rowPitch;
    desc.num_components = components;
    desc.type = type;
    return desc;
}

// Runs `action`, which must raise `code`; the message it raised with. The
// last error text must then begin with that message and " at ".
template <class Action>
std::string RaisedMessage(int code, Action action)
{
    try {
        action();
    } catch (const fwx::Exception& e) {
        EXPECT_EQ(e.code, code) << e.message;
        EXPECT_EQ(fwx::Exception::LastErrorMessage().rfind(e.message + " at ", 0), 0u);
        return e.message;
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}
