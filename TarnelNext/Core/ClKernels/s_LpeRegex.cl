#pragma once
#line 2 "s_LpeRegex.cl"
// s_LpeRegex: Light path expression matching kernels.
