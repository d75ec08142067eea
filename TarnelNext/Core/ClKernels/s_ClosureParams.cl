#pragma once
#line 2 "s_ClosureParams.cl"
// s_ClosureParams: Closure record.
