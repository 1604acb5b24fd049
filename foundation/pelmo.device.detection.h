/*
 * Declares DetectDeviceType; its definition returns dtDesktop on every call.
 */
#pragma once
#include "foundation/pelmoenums.h"

TDeviceType DetectDeviceType();
