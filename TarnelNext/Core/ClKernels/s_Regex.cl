#pragma once
#line 2 "s_Regex.cl"
// s_Regex: Light path expression automaton.
// A nondeterministic automaton simulated with two state lists of at most
// STACK_SIZE entries; split states are followed through a private stack of
// the same size, and a walk that fills it stops there (the states found so
// far are kept). States are not de-duplicated.
#ifndef TNN_S_REGEX_CL
#define TNN_S_REGEX_CL

#define STACK_SIZE 32

// Appends idx, and the states its splits lead to, to list (n entries).
TN_INLINE void addState(GLOBAL const State* states, int idx, int* list, int* n)
{
    if (idx == INVALID_IDX) return;
    int stack[STACK_SIZE];
    int top = 0;
    stack[top++] = idx;
    while (top > 0 && top < STACK_SIZE)
    {
        const int s = stack[--top];
        const State st = states[s];
        if (st.m_state == STATE_SPLIT)
        {
            stack[top++] = st.m_next0;
            stack[top++] = st.m_next1; // explored first
        }
        else if (*n < STACK_SIZE)
            list[(*n)++] = s;
    }
}

// The states reached from list (n entries) by consuming key.
TN_INLINE int internalStep(GLOBAL const State* states, int key, const int* list, int n, int* listOut)
{
    int m = 0;
    for (int i = 0; i < n; ++i)
    {
        const State st = states[list[i]];
        if (st.m_state == key || st.m_state == STATE_ANY) addState(states, st.m_next0, listOut, &m);
    }
    return m;
}

TN_INLINE int initializeList(GLOBAL const State* states, int start, int* list)
{
    int n = 0;
    addState(states, start, list, &n);
    return n;
}

// Whether the zero-terminated events match the automaton from start: in
// full (a terminal state is reached at the end) or partially (some state
// is still alive).
TN_INLINE bool match(GLOBAL const State* states, int start, const u8* events, bool doPartial)
{
    int a[STACK_SIZE], b[STACK_SIZE];
    int* list = a;
    int* next = b;
    int n = initializeList(states, start, list);
    for (int i = 0; i < MAX_LPE_STATES && events[i] != 0; ++i)
    {
        n = internalStep(states, (int)events[i], list, n, next);
        int* t = list;
        list = next;
        next = t;
    }
    if (n == 0) return false;
    if (doPartial) return true;
    for (int i = 0; i < n; ++i)
        if (states[list[i]].m_state == STATE_TERMINAL) return true;
    return false;
}

#endif
