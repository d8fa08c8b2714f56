// Placeholder until the panel lands; keeps the bundle layout real.
#include "platform/runtime/class.h"
