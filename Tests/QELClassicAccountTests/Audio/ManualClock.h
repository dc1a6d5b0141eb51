#pragma once

#include "../../Support/ManualClock.h"
