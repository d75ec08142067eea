#pragma once
#line 2 "s_Regex.cl"
// s_Regex: Light path expression automaton.
