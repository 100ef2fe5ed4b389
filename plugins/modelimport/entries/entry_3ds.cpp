// The ".3ds" plug of the model importer.
#include "plugins/modelimport/modelimport.h"
#include "plugins/plug_abi.h"

const ModelImportEntry modelimport_entry = {PLUG_FOURCC('.', '3', 'd', 's'), "3DS model", "Modèle 3DS"};
