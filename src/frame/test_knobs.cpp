// The one set of test-only knobs, constant-initialised to the defaults.
#include "frame/test_knobs.h"

constinit test_knobs g_knobs;

void
reset_test_knobs()
{
    g_knobs = test_knobs{};
}
