// Includes only the bottom layers and the system.
#pragma once
#include <SDL2/SDL.h>
#include "core/services.h"
#include "platform/files.h"
// #include "app/commented_out.h" is no include
