// The material table under the name the scene code includes; everything is in material_table.h.
#pragma once

#include "materials/material_table.h"
