#pragma once

// MaterialX documents the loading tests read.

#include <string>

// `body` as the elements of a version 1.38 document.
inline std::string Document(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n" + body + "\n</materialx>\n";
}

// A constant feeding an inversion that a surface wraps, and a displacement.
inline const char* const kGraph = R"(
  <constant name="c" type="float"><input name="value" type="float" value="0.5"/></constant>
  <invert name="inv" type="color3">
    <input name="amount" type="color3" value="1, 0.5 0.25"/>
    <input name="in" type="color3" nodename="c"/>
  </invert>
  <surface name="surf" type="surfaceshader"><input name="bsdf" type="BSDF" nodename="inv"/></surface>
  <displacement name="disp" type="vector3"><input name="displacement" type="float" value="0.1"/></displacement>
  <output name="out" type="surfaceshader" nodename="surf"/>
)";
