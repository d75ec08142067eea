// LpeTypes: Light path expression records.
// The event alphabet, one event string of a path (LpePath), a path's set of
// strings, a deposited record (LpePathData), one automaton state (State,
// the layout of the host compiler's) and one compiled expression as an
// integrator program sees it (FiltersAovs).
#ifndef TNN_LPE_TYPES_CL
#define TNN_LPE_TYPES_CL

typedef enum LpeEvent
{
    LPE_C = 'C',   // the camera, first event of every string
    LPE_R = 'R',   // reflection
    LPE_T = 'T',   // transmission that is not transparent
    LPE_D = 'D',   // diffuse
    LPE_G = 'G',   // glossy
    LPE_L = 'L',   // the light at the end of the path
    LPE_NON = 'x', // the empty label after C and after L
    LPE_V = 'V',
    LPE_O = 'O',
} LpeEvent;

#ifndef CPU_IMPLEMENTATION
// The host declares these in its own headers (limits, the automaton state).
#define MAX_LPE_STATES 32
#define MAX_LPE_PER_SAMPLE 16
#define COMPILED_REG_SIZE 64
#define STATE_TERMINAL 256
#define STATE_SPLIT 257
#define STATE_ANY 258
#define INVALID_IDX (-1)

typedef struct State
{
    int m_state; // a byte value, or STATE_TERMINAL, STATE_SPLIT, STATE_ANY
    int m_next0; // successor, or INVALID_IDX
    int m_next1; // second successor of a split
    int m_padd;
} State;
#endif

// One event string with its throughput (48 bytes).
typedef struct LpePath
{
    u8 m_n;                  // number of events
    u8 m_e[MAX_LPE_STATES];  // events; zero-terminated once closed
    u8 m_pad[3];
    float m_throuputx, m_throuputy, m_throuputz;
} LpePath;

// The strings of one path at one depth (772 bytes).
typedef struct LpePathSet
{
    int m_n;
    LpePath m_lpePath[MAX_LPE_PER_SAMPLE];
} LpePathSet;

// One deposited record (52 bytes): a closed string, its throughput and the
// pixel it belongs to.
typedef struct LpePathData
{
    u8 m_n;
    u8 m_e[MAX_LPE_STATES];
    u8 m_pad[3];
    float m_throughputx, m_throughputy, m_throughputz;
    u32 m_localIdx;
} LpePathData;

// One compiled expression (1032 bytes).
typedef struct FiltersAovs
{
    State compiledRegex[COMPILED_REG_SIZE];
    int startIdx;
    int m_n;
} FiltersAovs;

#endif
