// The ".ply" plug of the model importer.
#include "plugins/modelimport/modelimport.h"
#include "plugins/plug_abi.h"

const ModelImportEntry modelimport_entry = {PLUG_FOURCC('.', 'p', 'l', 'y'), "PLY model", "Modèle PLY"};
