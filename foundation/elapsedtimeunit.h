#pragma once
#include <QString>
#include "foundation/datetimeunit.h"

// The two-unit duration text ("01 d 02 h", " 07 s"); "0 s" for an empty text when ShowZero.
QString ElapsedTimeText(TDateTime Span, bool ShowZero);
