// The ".fbx" plug of the model importer.
#include "plugins/modelimport/modelimport.h"
#include "plugins/plug_abi.h"

const ModelImportEntry modelimport_entry = {PLUG_FOURCC('.', 'f', 'b', 'x'), "FBX model", "Modèle FBX"};
