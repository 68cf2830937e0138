#include "velmora/config/app_settings.h"
