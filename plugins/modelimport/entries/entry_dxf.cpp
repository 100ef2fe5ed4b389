// The ".dxf" plug of the model importer.
#include "plugins/modelimport/modelimport.h"
#include "plugins/plug_abi.h"

const ModelImportEntry modelimport_entry = {PLUG_FOURCC('.', 'd', 'x', 'f'), "DXF drawing", "Dessin DXF"};
