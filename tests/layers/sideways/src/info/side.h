#include "xmp/xmp.h"
