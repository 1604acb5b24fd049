#pragma once
#include <QString>

// The program's version as "major.minor.release.build"; "?" when none is known.
QString GetAppVersion();
