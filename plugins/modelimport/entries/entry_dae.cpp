// The ".dae" plug of the model importer.
#include "plugins/modelimport/modelimport.h"
#include "plugins/plug_abi.h"

const ModelImportEntry modelimport_entry = {PLUG_FOURCC('.', 'd', 'a', 'e'), "DAE model", "Modèle DAE"};
