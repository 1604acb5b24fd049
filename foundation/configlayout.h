#pragma once
// The two layouts of pelmo.ini, as the device and the organisation server tell them apart.
#include "foundation/pelmoenums.h"

class TIniDocument;

// [FACILITIES] or [Options] make the new layout; otherwise [Audit Configuration]
// or [HCP Types] the legacy one; a document with none of them counts as new.
TConfigFormat ConfigFormatOf(const TIniDocument &ini);
