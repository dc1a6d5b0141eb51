#include "CQELCrypto/qel_voice.h"
