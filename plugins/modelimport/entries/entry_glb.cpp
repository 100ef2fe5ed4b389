// The ".glb" plug of the model importer.
#include "plugins/modelimport/modelimport.h"
#include "plugins/plug_abi.h"

const ModelImportEntry modelimport_entry = {PLUG_FOURCC('.', 'g', 'l', 'b'), "GLB model", "Modèle GLB"};
