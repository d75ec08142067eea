#line 2 "Math.cl"
// Integer helpers of the device programs.
#ifndef TNN_MATH_CL
#define TNN_MATH_CL

// Whole groups of `per` that hold n items.
INLINE uint divUp(uint n, uint per) { return (n + per - 1u) / per; }

// Reads a global word that other work-groups write, past any cached copy.
INLINE int atomicLoad(volatile GLOBAL int* p) { return atomic_add(p, 0); }

#endif
