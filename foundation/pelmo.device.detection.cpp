#include "foundation/pelmo.device.detection.h"

// The program runs on desktop systems only.
TDeviceType DetectDeviceType() { return dtDesktop; }
